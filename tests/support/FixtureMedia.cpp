/*
 * Makes the fixture videos and the thumbnail with ffmpeg and describes them as JSON for the site's
 * catalogue. The first call of shared() constructs the single instance, whose constructor runs
 * generate() and blocks until the ffmpeg processes have ended or run out of time. The argument
 * builders decide what the files contain, and catalogueSection() states sizes and times that must
 * be kept in step with them. A failure ends up in m_errorString, which isValid() goes by.
 */
#include "FixtureMedia.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// Applies to each wait, not to the whole set. The three jobs are waited for one after another, so
// the worst case is about 180 s.
static constexpr int ffmpegTimeoutMs = 60'000;

// Input 0 is the picture and input 1 the sound. The maps "0:v", "1:a" and the filter's "[0:v]" in
// the callers depend on this order.
static QStringList lavfiInputs(const QString &size, int frequency)
{
    const QString seconds = QString::number(FixtureMedia::durationSeconds);
    return {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=%1:rate=25:duration=%2"_s.arg(size, seconds),
            u"-f"_s, u"lavfi"_s, u"-i"_s,
            u"sine=frequency=%1:sample_rate=44100:duration=%2"_s.arg(frequency).arg(seconds)};
}

static QStringList progressiveArguments(const QString &folder)
{
    // The 640x360 given here is repeated in catalogueSection() and in progressiveHeight; change
    // them together. At 25 frames a second, a key frame interval of 25 is one second.
    return QStringList{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-nostdin"_s, u"-y"_s}
        + lavfiInputs(u"640x360"_s, 440)
        + QStringList{u"-map"_s, u"0:v"_s, u"-map"_s, u"1:a"_s,
                      u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s,
                      // A key frame every second, so that chapter splitting cuts cleanly.
                      u"-g"_s, u"25"_s, u"-keyint_min"_s, u"25"_s, u"-sc_threshold"_s, u"0"_s,
                      u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"64k"_s,
                      // moov first: the sized stream appends a box after the media data.
                      u"-movflags"_s, u"+faststart"_s, folder + u"/progressive.mp4"_s};
}

static QStringList dashArguments(const QString &folder)
{
    // The picture is split so that a single run encodes both sizes, 192x144 at 100k and 320x240 at
    // 200k; the heights have to match dashHeights. An interval of 50 frames at 25 a second gives a
    // key frame every 2 s, equal to the segment length. Without a timeline the manifest describes
    // segments by one fixed duration, so they should not drift from it.
    return QStringList{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-nostdin"_s, u"-y"_s}
        + lavfiInputs(u"320x240"_s, 660)
        + QStringList{u"-filter_complex"_s,
                      u"[0:v]split=2[a][b];[a]scale=192:144,setsar=1[v0];[b]setsar=1[v1]"_s,
                      u"-map"_s, u"[v0]"_s, u"-map"_s, u"[v1]"_s, u"-map"_s, u"1:a"_s,
                      u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s,
                      // Segments and chapters both fall on two-second boundaries.
                      u"-g"_s, u"50"_s, u"-keyint_min"_s, u"50"_s, u"-sc_threshold"_s, u"0"_s,
                      u"-b:v:0"_s, u"100k"_s, u"-b:v:1"_s, u"200k"_s,
                      u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"64k"_s,
                      u"-f"_s, u"dash"_s, u"-seg_duration"_s, u"2"_s,
                      u"-use_template"_s, u"1"_s, u"-use_timeline"_s, u"0"_s,
                      u"-adaptation_sets"_s, u"id=0,streams=v id=1,streams=a"_s,
                      folder + u"/dash/manifest.mpd"_s};
}

static QStringList thumbnailArguments(const QString &folder)
{
    // This source has no duration and would run on for ever; taking one frame is what ends the
    // process.
    return {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-nostdin"_s, u"-y"_s,
            u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x180:rate=1"_s,
            u"-frames:v"_s, u"1"_s, folder + u"/thumb.jpg"_s};
}

// Turns the outcome of one started process into a message, empty on success. Blocks until the
// process has ended.
static QString failureOf(QProcess &process, const QString &what)
{
    if (!process.waitForStarted())
        return u"ffmpeg could not be started to make the %1: %2"_s.arg(what, process.errorString());
    if (!process.waitForFinished(ffmpegTimeoutMs)) {
        // The second wait collects the killed process, so it is gone before its QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished();
        return u"ffmpeg did not make the %1 within %2 s"_s.arg(what).arg(ffmpegTimeoutMs / 1000);
    }
    // The exit status comes first because the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return u"ffmpeg failed to make the %1 (exit code %2): %3"_s.arg(
            what, QString::number(process.exitCode()),
            QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    }
    return {};
}

const FixtureMedia &FixtureMedia::shared()
{
    // A function-local static: threads that call at the same time wait for the one construction,
    // and its temporary folder is removed at exit.
    static const FixtureMedia media;
    return media;
}

FixtureMedia::FixtureMedia()
{
    m_errorString = generate();
}

QStringList FixtureMedia::chapterTitles()
{
    return {u"Opening"_s, u"Middle"_s, u"Ending"_s};
}

QJsonObject FixtureMedia::catalogueSection() const
{
    QJsonArray chapters;
    const QStringList titles = chapterTitles();
    // Divided as floating point: 6 s over 3 titles gives 2.0, so the chapters run 0 to 2, 2 to 4
    // and 4 to 6 without gaps.
    const double length = double(durationSeconds) / double(titles.size());
    for (qsizetype i = 0; i < titles.size(); ++i) {
        chapters.append(QJsonObject{{u"start_time"_s, double(i) * length},
                                    {u"end_time"_s, double(i + 1) * length},
                                    {u"title"_s, titles.at(i)}});
    }
    // m_progressiveBytes is still 0 here if generating the media failed.
    return {{u"progressiveBytes"_s, m_progressiveBytes},
            {u"progressiveWidth"_s, 640},
            {u"progressiveHeight"_s, progressiveHeight},
            {u"duration"_s, durationSeconds},
            {u"chapters"_s, chapters}};
}

QString FixtureMedia::generate()
{
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    if (ffmpeg.isEmpty())
        return u"ffmpeg was not found on PATH; the fixture site makes its media with it"_s;
    if (!m_dir.isValid())
        return u"cannot make a temporary folder for the fixture media: %1"_s.arg(m_dir.errorString());
    const QString folder = m_dir.path();
    if (!QDir(folder).mkpath(u"dash"_s))
        return u"cannot make %1/dash"_s.arg(folder);

    // The three files are independent: make them side by side.
    const std::vector<std::pair<QString, QStringList>> jobs{
        {u"progressive video"_s, progressiveArguments(folder)},
        {u"DASH video"_s, dashArguments(folder)},
        {u"thumbnail"_s, thumbnailArguments(folder)},
    };
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const auto &job : jobs) {
        auto process = std::make_unique<QProcess>();
        // Together with -nostdin this keeps ffmpeg from waiting for or reading key commands.
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(ffmpeg, job.second);
        processes.push_back(std::move(process));
    }
    QString failure;
    // All processes are waited for even after one has failed, so none is still writing into the
    // folder when this returns. The first reason, in the order of the jobs, is the one kept.
    for (size_t i = 0; i < jobs.size(); ++i) {
        const QString reason = failureOf(*processes.at(i), jobs.at(i).first);
        if (failure.isEmpty())
            failure = reason;
    }
    if (!failure.isEmpty())
        return failure;
    // Read after the waits, when the file has its final size.
    m_progressiveBytes = QFileInfo(folder + u"/progressive.mp4"_s).size();
    return {};
}
