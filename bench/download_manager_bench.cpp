// The download manager's own cost, with the real yt-dlp on the loopback site:
//   1. 20 small downloads through the manager (limit 4) against the same 20 yt-dlp commands
//      run four at a time by xargs -P4;
//   2. slot hand-over: from one child's exit to the next waiting child's start (limit 1,
//      50 hand-overs, with a stand-in that stamps its first and last moment);
//   3. finishing a 1 GiB download: the time of the move into the output folder, and the
//      process's peak memory before and after the download.

#include "data/AppDatabase.h"
#include "domain/DownloadManager.h"

#include "AwaitFuture.h"
#include "FakeTool.h"
#include "FixtureSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// CPU time of this process (the manager and its readers, not the children) in the last run.
double lastManagerCpuMs = 0;

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

StartDownloadRequest smallRequest(const QString &url, const QString &outputDir)
{
    return StartDownloadRequest{.url = url, .title = u"t"_s, .formatSelector = u"best"_s,
                                .outputDir = outputDir, .outputFormat = u"mp4"_s};
}

// Runs the requests through a manager and answers the wall time until all have ended.
double throughManager(const QList<StartDownloadRequest> &requests, int limit,
                      const QString &ytdlp, const QString &databasePath)
{
    const AppDatabase database = databasePath.isEmpty() ? AppDatabase::inMemory()
                                                        : AppDatabase(databasePath);
    DownloadManager manager(ytdlp, FixtureSite::ffmpegPath(), DownloadRepository(database.dbQueue()),
                            limit);
    int ended = 0;
    int progress = 0;
    QEventLoop loop;
    QObject::connect(&manager, &DownloadManager::events, &loop, [&](const DownloadEvent &event) {
        ended += event.kind != DownloadEvent::Kind::progress;
        progress += event.kind == DownloadEvent::Kind::progress;
        if (ended == requests.size())
            loop.quit();
    });
    rusage self0{}, kids0{};
    getrusage(RUSAGE_SELF, &self0);
    getrusage(RUSAGE_CHILDREN, &kids0);
    QElapsedTimer timer;
    timer.start();
    for (const StartDownloadRequest &request : requests)
        manager.start(request);
    loop.exec();
    rusage self1{}, kids1{};
    getrusage(RUSAGE_SELF, &self1);
    getrusage(RUSAGE_CHILDREN, &kids1);
    auto cpu = [](const rusage &a, const rusage &b) {
        return (b.ru_utime.tv_sec - a.ru_utime.tv_sec + b.ru_stime.tv_sec - a.ru_stime.tv_sec) * 1000.0
               + (b.ru_utime.tv_usec - a.ru_utime.tv_usec + b.ru_stime.tv_usec - a.ru_stime.tv_usec) / 1000.0;
    };
    lastManagerCpuMs = cpu(self0, self1);
    Q_UNUSED(progress);
    return timer.nsecsElapsed() / 1e6;
}

double throughXargs(const QList<StartDownloadRequest> &requests, const QString &scratch)
{
    QStringList scripts;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QString tempDir = QDir(scratch).filePath(u"xargs/%1"_s.arg(i));
        QDir().mkpath(tempDir);
        QStringList quoted{u"'"_s + FixtureSite::ytDlpPath() + u"'"_s};
        for (const QString &argument :
             DownloadInvocation::buildArguments(requests[i], tempDir, FixtureSite::ffmpegPath()))
            quoted.append(u"'"_s + QString(argument).replace(u"'"_s, u"'\\''"_s) + u"'"_s);
        const QString script = QDir(scratch).filePath(u"job-%1.sh"_s.arg(i));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        file.write((quoted.join(u' ') + u" >/dev/null\n"_s).toUtf8());
        scripts.append(script);
    }
    QElapsedTimer timer;
    timer.start();
    QProcess xargs;
    xargs.start(u"xargs"_s, {u"-P4"_s, u"-n1"_s, u"bash"_s});
    xargs.write((scripts.join(u'\n') + u'\n').toUtf8());
    xargs.closeWriteChannel();
    xargs.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e6;
}

void managerOverhead(FixtureSite &site, const QTemporaryDir &scratch)
{
    QList<StartDownloadRequest> requests;
    for (int i = 0; i < 20; ++i)
        requests.append(smallRequest(site.sizedVideoUrl(256 * 1024), scratch.filePath(u"out-m"_s)));
    QList<double> manager, inMemory, xargs, managerCpu;
    for (int round = 0; round < 3; ++round) {
        manager.append(throughManager(requests, 4, FixtureSite::ytDlpPath(),
                                      scratch.filePath(u"bench-%1.db"_s.arg(round))));
        managerCpu.append(lastManagerCpuMs);
        inMemory.append(throughManager(requests, 4, FixtureSite::ytDlpPath(), QString()));
        xargs.append(throughXargs(requests, scratch.filePath(u"x%1"_s.arg(round))));
    }
    out << "20 downloads, 4 at a time (median of 3 rounds):\n";
    out << "  xargs -P4:                        " << median(xargs) << " ms\n";
    out << "  DownloadManager, database file:   " << median(manager) << " ms, ratio "
        << median(manager) / median(xargs) << "\n";
    out << "  DownloadManager, database in RAM: " << median(inMemory) << " ms, ratio "
        << median(inMemory) / median(xargs) << "\n";
    out << "  CPU time of the manager's process for the 20: " << median(managerCpu) << " ms\n";
}

void slotHandOver(const QTemporaryDir &scratch)
{
    // bash stamps with a builtin, so no extra process runs between the stamps.
    const QString log = scratch.filePath(u"stamps.log"_s);
    const QString standIn = FakeTool(scratch.path())
                                .run("echo \"start $EPOCHREALTIME\" >> '" + log.toUtf8()
                                     + "'; echo \"end $EPOCHREALTIME\" >> '" + log.toUtf8() + "'")
                                .write(u"stamping-yt-dlp"_s);
    QList<StartDownloadRequest> requests;
    for (int i = 0; i < 51; ++i)
        requests.append(smallRequest(u"https://example.org/%1"_s.arg(i), scratch.filePath(u"out-h"_s)));
    // In memory: with a file, the previous download's record writes wait for the disk and
    // that wait, not the hand-over, would be measured.
    throughManager(requests, 1, standIn, QString());

    QFile file(log);
    file.open(QIODevice::ReadOnly);
    QList<double> gaps;
    double lastEnd = -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        const double seconds = parts[1].toDouble();
        if (parts[0] == "start" && lastEnd > 0)
            gaps.append((seconds - lastEnd) * 1000);
        else if (parts[0] == "end")
            lastEnd = seconds;
    }

    // The stand-in's own start-up (exec of bash up to its first stamp), to set the gap against.
    QList<double> startUps;
    for (int i = 0; i < 20; ++i) {
        QProcess bash;
        const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        bash.start(u"/bin/bash"_s, {u"-c"_s, u"echo $EPOCHREALTIME"_s});
        bash.waitForFinished();
        startUps.append((bash.readAllStandardOutput().trimmed().toDouble() - before) * 1000);
    }
    out << "slot hand-over over " << gaps.size() << " hand-overs:\n";
    out << "  child's last stamp to next child's first stamp: median " << median(gaps) << " ms\n";
    out << "  of which bash's own start-up (exec to first stamp): median " << median(startUps)
        << " ms\n";
}

void finishingLargeDownload(FixtureSite &site, const QTemporaryDir &scratch)
{
    // The move on its own, on a real 1 GiB file in the cache's file system.
    const QString cacheFolder = DownloadInvocation::tempDownloadDir(999999);
    QDir().mkpath(cacheFolder);
    const QString big = QDir(cacheFolder).filePath(u"big.mp4"_s);
    {
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 1024; ++i)
            file.write(block);
    }
    QElapsedTimer timer;
    timer.start();
    const QString placed = DownloadFiles::moveToOutputDir(big, scratch.filePath(u"out-big"_s));
    const double moveMs = timer.nsecsElapsed() / 1e6;
    QFile::remove(placed);
    QDir(cacheFolder).removeRecursively();

    // A whole 1 GiB download through the manager: does its memory follow the file size?
    const long before = peakResidentKiB();
    QList<StartDownloadRequest> requests{smallRequest(site.sizedVideoUrl(qint64(1) << 30),
                                                      scratch.filePath(u"out-big"_s))};
    const double downloadMs = throughManager(requests, 1, FixtureSite::ytDlpPath(),
                                             scratch.filePath(u"big.db"_s));
    const long after = peakResidentKiB();
    out << "1 GiB download:\n";
    out << "  moveToOutputDir on the same file system: " << moveMs << " ms\n";
    out << "  whole download through the manager: " << downloadMs << " ms\n";
    out << "  peak resident memory of this process: " << before << " KiB before, " << after
        << " KiB after\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // On the disk of the user's cache, where downloads really run, not in a RAM-backed /tmp.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    QTemporaryDir scratch(QDir(cache).filePath(u"reelhold-bench-XXXXXX"_s));
    if (!scratch.isValid()) {
        out << "no scratch folder in " << cache << "\n";
        return 1;
    }
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch.filePath(u"cache"_s)));
    FixtureSite site;
    if (!site.start()) {
        out << "fixture site failed: " << site.errorString() << "\n";
        return 1;
    }
    managerOverhead(site, scratch);
    out.flush();
    slotHandOver(scratch);
    out.flush();
    finishingLargeDownload(site, scratch);
    return 0;
}
