// What an interrupted download costs again, and what another program's hold on the database
// costs, with the real yt-dlp on the loopback site:
//   1. a 40 MB download cut short at 60 % (as by a crash: nothing more is written), then
//      retried: the bytes fetched again, against the bytes that were still missing;
//   2. a playlist of three cut short during its second entry, retried, cut short again during
//      its third, retried to the end: the copies of each entry in the output folder;
//   3. 8 downloads and a watched channel's pass while another program holds the write lock for
//      10 s: the outcomes and videos that never reach the database.

#include "data/AppDatabase.h"
#include "data/WatchedChannelRepository.h"
#include "domain/ChannelWatcher.h"
#include "domain/DownloadManager.h"
#include "domain/WorkingFolder.h"
#include "domain/YtdlpClient.h"

#include "AwaitFuture.h"
#include "FixtureSite.h"
#include "FolderSize.h"
#include "ForeignConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// A manager whose events are kept, on records that outlive it (the next "start" reads them).
struct Run
{
    Run(const QString &databasePath, std::chrono::milliseconds lockWait = AppDatabase::defaultLockWait)
        : database(AppDatabase::openOrRecover(databasePath, lockWait)), records(database.dbQueue()),
          manager(std::make_unique<DownloadManager>(FixtureSite::ytDlpPath(), FixtureSite::ffmpegPath(),
                                                    records, 4))
    {
        QObject::connect(manager.get(), &DownloadManager::events, manager.get(),
                         [this](const DownloadEvent &event) { events.append(event); }, Qt::DirectConnection);
        awaitResult(manager->recoverWorkingFolders());
    }
    // As a crash leaves it: nothing more is written, the children end.
    void cutShort()
    {
        manager->shutDown();
        manager->terminateAll();
        manager.reset();
    }
    std::optional<DownloadEvent> ending(qint64 id) const
    {
        for (const DownloadEvent &event : events)
            if (event.downloadId == id && event.kind != DownloadEvent::Kind::progress)
                return event;
        return std::nullopt;
    }
    std::optional<double> firstPercent(qint64 id) const
    {
        for (const DownloadEvent &event : events)
            if (event.downloadId == id && event.kind == DownloadEvent::Kind::progress)
                return event.progress.percent.trimmed().chopped(1).toDouble();
        return std::nullopt;
    }

    AppDatabase database;
    DownloadRepository records;
    std::unique_ptr<DownloadManager> manager;
    QList<DownloadEvent> events;
};

StartDownloadRequest requestFor(const QString &url, const QString &outputDir, std::optional<qint64> continues = {})
{
    return StartDownloadRequest{.url = url, .title = u"t"_s, .formatSelector = u"best"_s, .outputDir = outputDir,
                                .outputFormat = u"mp4"_s, .continues = continues};
}

void resumeAfterAKill(FixtureSite &site, const QTemporaryDir &dir)
{
    const qint64 size = 40'000'000;
    const QString link = site.sizedVideoUrl(size, 8'000'000);
    const QString database = dir.filePath(u"resume.db"_s);
    const QString output = dir.filePath(u"resume"_s);
    qint64 id = -1;
    qint64 kept = 0;
    {
        Run first(database);
        id = awaitResult(first.manager->start(requestFor(link, output)));
        waitFor([&] { return bytesIn(DownloadInvocation::tempDownloadDir(id)) >= size * 6 / 10; }, 60000);
        first.cutShort();
        QTest::qWait(500);
        kept = bytesIn(DownloadInvocation::tempDownloadDir(id));
    }
    Run next(database);
    const qint64 retry = awaitResult(next.manager->start(requestFor(link, output, id)));
    waitFor([&] { return next.ending(retry).has_value(); }, 120000);
    const double resumedAt = next.firstPercent(retry).value_or(0) / 100.0;
    const qint64 fetchedAgain = size - qint64(resumedAt * double(size));
    out << "1. 40 MB cut short at " << QString::number(100.0 * double(kept) / double(size), 'f', 1)
        << " %: kept " << kept / 1'000'000 << " MB; retry fetched about " << fetchedAgain / 1'000'000
        << " MB of the " << (size - kept) / 1'000'000 << " MB missing (aim: at most "
        << (size - kept + size * 15 / 100) / 1'000'000 << " MB); outcome "
        << (next.ending(retry) && next.ending(retry)->kind == DownloadEvent::Kind::completed ? "completed" : "NOT completed")
        << "\n";
}

void playlistRetriedTwice(FixtureSite &site, const QTemporaryDir &dir)
{
    QList<FixtureChannelEntry> entries;
    for (const QString &id : {u"p3"_s, u"p2"_s, u"p1"_s}) {
        if (!site.setVideo(id, FixtureVideo{.title = u"Entry "_s + id, .sizedBytes = 3'000'000,
                                            .bytesPerSecond = 1'000'000}))
            qFatal("cannot write the catalogue");
        entries.append({id, u"Entry "_s + id});
    }
    if (!site.setChannel(u"bench"_s, u"Bench"_s, entries))
        qFatal("cannot write the catalogue");
    const QString link = site.channelUrl(u"bench"_s);
    const QString database = dir.filePath(u"playlist.db"_s);
    const QString output = dir.filePath(u"playlist"_s);
    std::optional<qint64> earlier;
    // Cut short once the given number of entries were reported finished, then at the end.
    for (const int reportedBeforeTheCut : {1, 2, -1}) {
        Run run(database);
        const qint64 id = awaitResult(run.manager->start(requestFor(link, output, earlier)));
        const WorkingFolder working(DownloadInvocation::tempDownloadDir(id));
        if (reportedBeforeTheCut < 0) {
            waitFor([&] { return run.ending(id).has_value(); }, 120000);
            break;
        }
        waitFor([&] { return working.reportedFiles().size() >= reportedBeforeTheCut; }, 60000);
        QTest::qWait(700); // into the next entry
        run.cutShort();
        earlier = id;
    }
    QMap<QString, int> copies;
    for (const QString &name : QDir(output).entryList(QDir::Files)) {
        QString entry = name;
        entry.remove(QRegularExpression(u" \\(\\d+\\)"_s));
        ++copies[entry];
    }
    out << "2. playlist of 3 cut short twice, then finished: files per entry";
    for (auto it = copies.cbegin(); it != copies.cend(); ++it)
        out << " " << it.key() << "=" << it.value();
    out << " (aim: exactly 1 each, 3 entries)\n";
}

void underAForeignLock(FixtureSite &site, const QTemporaryDir &dir)
{
    const QString database = dir.filePath(u"locked.db"_s);
    const QString output = dir.filePath(u"locked"_s);
    if (!site.setChannel(u"watched"_s, u"Watched"_s, {{u"w2"_s, u"New two"_s}, {u"w1"_s, u"New one"_s}})
        || !site.setVideo(u"w1"_s, u"New one"_s) || !site.setVideo(u"w2"_s, u"New two"_s))
        qFatal("cannot write the catalogue");
    Run run(database, std::chrono::milliseconds(500));
    const WatchedChannelRepository channels(run.database.dbQueue());
    const qint64 channel = channels.insert(site.channelUrl(u"watched"_s), u"Watched"_s, output, u"mp4"_s);
    auto starter = std::shared_ptr<DownloadStarting>(run.manager.get(), [](DownloadStarting *) {});
    ChannelWatcher watcher(std::make_shared<YtdlpClient>(FixtureSite::ytDlpPath()), channels, starter);

    QList<qint64> ids;
    for (int n = 0; n < 8; ++n)
        ids.append(awaitResult(run.manager->start(requestFor(site.sizedVideoUrl(300'000 + n, 100'000), output))));
    {
        ForeignConnection browser(database, "BEGIN IMMEDIATE");
        browser.releaseAfter(std::chrono::seconds(10));
        awaitResult(watcher.tick(), 60000); // its starts meet the lock
    }
    awaitResult(watcher.tick(), 60000); // the next pass, with the database free again
    waitFor([&] {
        int ended = 0;
        for (const qint64 id : ids)
            ended += run.ending(id).has_value();
        return ended == ids.size();
    }, 60000);
    awaitResult(run.manager->recordsWritten(), 60000);
    int lostOutcomes = 0;
    for (const qint64 id : ids)
        lostOutcomes += run.records.status(id) != DownloadStatus::completed;
    int lostVideos = 0;
    for (const QString &video : {u"w1"_s, u"w2"_s}) {
        bool recorded = false;
        for (const Download &record : run.records.list())
            recorded = recorded || record.url == site.videoUrl(video);
        lostVideos += !(recorded && channels.isVideoKnown(channel, video));
    }
    out << "3. write lock held 10 s by another program: outcomes lost " << lostOutcomes << " of " << ids.size()
        << ", watched videos lost " << lostVideos << " of 2 (aim: 0 and 0)\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    QTemporaryDir dir;
    FixtureSite site;
    if (!site.start()) {
        out << "fixture site: " << site.errorString() << "\n";
        return 1;
    }
    resumeAfterAKill(site, dir);
    playlistRetriedTwice(site, dir);
    underAForeignLock(site, dir);
    return 0;
}
