// Crash soak: the real application on the loopback fixture site, with watched channels whose
// new videos download slowly, killed outright (SIGKILL) at random moments and launched again.
// After every kill it looks at what the crash left; at the end it prints
//   records lost                  records seen once and gone later, and videos marked seen
//                                 that never got a record (aim: 0)
//   records marked interrupted    of the records unfinished at a kill, how many the next
//                                 launches marked interrupted, or completed from a file yt-dlp
//                                 had reported before the kill (aim: all)
//   orphaned children after 1 s   descendants of the killed application still running 1 s
//                                 after the kill (aim: 0)
//   truncated final files         files in the output folders, under a final name, that are
//                                 not the whole video (aim: 0)
//   bytes left in the cache       in the downloads' temporary folders after the last launch
//                                 has started up and quit (aim: 0)
//
// Usage: crash_soak [rounds (20)] [seed]. Runs in a temporary home; needs yt-dlp, ffmpeg and
// python3, and the application built beside it.

#include "FixtureSite.h"
#include "data/AppDatabase.h"
#include "data/DownloadRepository.h"
#include "data/WatchedChannelRepository.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

constexpr int channelCount = 3;
constexpr int newVideosPerRound = 2;
constexpr qint64 videoBytes = 1'200'000;
constexpr qint64 videoBytesPerSecond = 250'000; // about 5 s per download

QTextStream out(stdout);

struct Process
{
    qint64 pid = 0;
    QByteArray startTime; // with the pid, tells a process from a later one with its number
};

// Field 22 of /proc/<pid>/stat (start time) and field 4 (parent), after the command name.
std::optional<std::pair<qint64, QByteArray>> parentAndStart(qint64 pid, char *state = nullptr)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    if (state)
        *state = fields.at(0).at(0);
    return std::pair{fields.at(1).toLongLong(), fields.at(19)};
}

QList<Process> descendantsOf(qint64 root)
{
    QHash<qint64, QList<Process>> children;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        if (const auto info = parentAndStart(pid))
            children[info->first].append({pid, info->second});
    }
    QList<Process> found;
    QList<qint64> next{root};
    while (!next.isEmpty()) {
        for (const Process &child : children.value(next.takeFirst())) {
            found.append(child);
            next.append(child.pid);
        }
    }
    return found;
}

bool stillRunning(const Process &process)
{
    char state = '?';
    const auto info = parentAndStart(process.pid, &state);
    return info && info->second == process.startTime && state != 'Z';
}

// Keeps the event loop turning meanwhile: the fixture server's output must be read.
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 bytesUnder(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += it.nextFileInfo().size();
    return total;
}

class Soak final
{
public:
    explicit Soak(quint32 seed) : m_random(seed) {}

    bool prepare()
    {
        if (!m_site.start()) {
            out << "fixture site: " << m_site.errorString() << Qt::endl;
            return false;
        }
        for (const QString &name : {u"data"_s, u"config"_s, u"cache"_s, u"runtime"_s, u"out"_s})
            QDir().mkpath(m_home.filePath(name));
        QFile::setPermissions(m_home.filePath(u"runtime"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment(); // PYTHONPATH: the site
        m_environment.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        m_environment.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        m_environment.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u"cache"_s));
        m_environment.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
        m_environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);

        QDir().mkpath(appData());
        const WatchedChannelRepository channels(AppDatabase(database()).dbQueue());
        for (int channel = 0; channel < channelCount; ++channel) {
            const QString name = u"soak%1"_s.arg(channel);
            if (!m_site.setChannel(name, name, {}))
                return false;
            channels.insert(m_site.channelUrl(name), name,
                            m_home.filePath(u"out/%1"_s.arg(name)), u"mp4"_s);
        }
        return true;
    }

    void round(int number)
    {
        addNewVideos(number);
        makeChannelsDue();
        QProcess app;
        launch(app);
        wait(int(m_random.bounded(800, 12000)));

        const QList<Process> children = descendantsOf(app.processId());
        app.kill();
        app.waitForFinished();
        wait(1000);
        for (const Process &child : children) {
            if (stillRunning(child)) {
                ++m_orphans;
                ::kill(pid_t(child.pid), SIGKILL); // the next round starts clean
            }
        }
        inspectRecords();
        out << "round " << number << ": " << children.size() << " children, "
            << m_unfinished.size() << " unfinished so far" << Qt::endl;
    }

    void finish()
    {
        // One more launch with nothing to download: it reconciles the records and starts up
        // as usual; then it quits the ordinary way.
        stopWatching();
        QProcess app;
        launch(app);
        wait(4000);
        app.terminate();
        app.waitForFinished(10000);
        inspectRecords();

        int interrupted = 0;
        int completedAtStart = 0;
        const DownloadRepository downloads(AppDatabase(database()).dbQueue());
        for (const Download &download : downloads.list()) {
            if (!m_unfinished.contains(download.id.value_or(-1)))
                continue;
            if (download.status == DownloadStatus::error
                && download.errorMessage == DownloadRepository::interruptedErrorMessage)
                ++interrupted;
            // A kill after yt-dlp reported the file: the next start placed it.
            else if (download.status == DownloadStatus::completed && download.outputPath
                     && QFileInfo::exists(*download.outputPath))
                ++completedAtStart;
        }
        const int truncated = truncatedFiles();
        out << "records lost: " << m_lost.size() + seenWithoutRecord() << Qt::endl;
        out << "records marked interrupted: " << interrupted << " of " << m_unfinished.size()
            << " (completed at the next start from a file already reported: " << completedAtStart
            << ")" << Qt::endl;
        out << "orphaned children after 1 s: " << m_orphans << Qt::endl;
        out << "truncated final files: " << truncated << Qt::endl;
        const QString cache = m_home.filePath(u"cache/wex-downloader"_s);
        out << "bytes left in the cache: " << bytesUnder(cache) << " (in "
            << QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() << " folders)"
            << Qt::endl;
    }

private:
    QString appData() const { return m_home.filePath(u"data/org.reelhold.Reelhold"_s); }
    QString database() const { return appData() + u"/wex-downloader.db"_s; }

    void launch(QProcess &app)
    {
        app.setProcessEnvironment(m_environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setStandardOutputFile(QProcess::nullDevice());
        app.start(QStringLiteral(REELHOLD_BINARY), {});
        app.waitForStarted();
    }

    void addNewVideos(int round)
    {
        for (int channel = 0; channel < channelCount; ++channel) {
            for (int index = 0; index < newVideosPerRound; ++index) {
                const QString id = u"r%1c%2v%3"_s.arg(round).arg(channel).arg(index);
                // Every other video is merged from two formats by ffmpeg, a helper of yt-dlp's
                // own that the crash must not leave behind either.
                FixtureVideo video;
                video.title = id;
                video.sizedBytes = index % 2 == 0 ? videoBytes : 0;
                video.bytesPerSecond = videoBytesPerSecond;
                if (!m_site.setVideo(id, video)
                    || !m_site.prependToChannel(u"soak%1"_s.arg(channel), {id, id}))
                    out << "could not add " << id << Qt::endl;
            }
        }
    }

    // The application is not running: the file is the soak's for a moment.
    void makeChannelsDue()
    {
        AppDatabase(database()).dbQueue()->write(
            [](Database &db) { db.execute("UPDATE watched_channels SET last_checked_at = NULL"); });
    }

    void stopWatching()
    {
        AppDatabase(database()).dbQueue()->write(
            [](Database &db) { db.execute("UPDATE watched_channels SET enabled = 0"); });
    }

    // Runs while the application is down, after each kill.
    void inspectRecords()
    {
        QSet<qint64> present;
        const DownloadRepository downloads(AppDatabase(database()).dbQueue());
        for (const Download &download : downloads.list()) {
            present.insert(download.id.value_or(-1));
            if (download.status == DownloadStatus::downloading
                || download.status == DownloadStatus::queued)
                m_unfinished.insert(download.id.value_or(-1));
        }
        for (qint64 id : std::as_const(m_seen)) {
            if (!present.contains(id))
                m_lost.insert(id);
        }
        m_seen.unite(present);
    }

    qsizetype seenWithoutRecord()
    {
        QSet<QString> recorded;
        const DownloadRepository downloads(AppDatabase(database()).dbQueue());
        for (const Download &download : downloads.list())
            recorded.insert(download.url);
        qsizetype missing = 0;
        const AppDatabase db(database());
        db.dbQueue()->read([&](Database &database) {
            Statement seen = database.prepare("SELECT video_id FROM watched_channel_videos");
            while (seen.step()) {
                if (!recorded.contains(m_site.videoUrl(seen.text(0))))
                    ++missing;
            }
        });
        return missing;
    }

    // A sized video has its exact size; a merged one must be a whole 6 s video.
    static bool isWhole(const QFileInfo &file)
    {
        if (file.size() == videoBytes)
            return true;
        QProcess probe;
        probe.start(FixtureSite::ffprobePath(), {u"-v"_s, u"error"_s, u"-show_entries"_s,
                                                 u"format=duration"_s, u"-of"_s, u"csv=p=0"_s,
                                                 file.filePath()});
        probe.waitForFinished(30000);
        return probe.exitCode() == 0 && probe.readAllStandardOutput().trimmed().toDouble() > 5.5;
    }

    int truncatedFiles() const
    {
        int truncated = 0;
        int files = 0;
        QDirIterator it(m_home.filePath(u"out"_s), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file = it.nextFileInfo();
            ++files;
            if (!isWhole(file)) {
                out << "  not whole: " << file.fileName() << " (" << file.size() << " bytes)"
                    << Qt::endl;
                ++truncated;
            }
        }
        out << "  (" << files << " files finished in all)" << Qt::endl;
        return truncated;
    }

    QRandomGenerator m_random;
    FixtureSite m_site;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    QSet<qint64> m_seen;
    QSet<qint64> m_lost;
    QSet<qint64> m_unfinished;
    int m_orphans = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int rounds = arguments.size() > 1 ? arguments.at(1).toInt() : 20;
    const quint32 seed = arguments.size() > 2 ? arguments.at(2).toUInt()
                                              : QRandomGenerator::global()->generate();
    out << "crash soak: " << rounds << " rounds, seed " << seed << Qt::endl;
    Soak soak(seed);
    if (!soak.prepare())
        return 1;
    for (int round = 1; round <= rounds; ++round)
        soak.round(round);
    soak.finish();
    return 0;
}
