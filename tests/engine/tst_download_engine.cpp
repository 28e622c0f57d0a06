// Downloads end to end: the real yt-dlp and ffmpeg on the loopback site, through the manager.

#include "DownloadManagerHarness.h"
#include "FixtureSite.h"
#include "FolderSize.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The stream kinds ffprobe finds in a file, e.g. {"video", "audio"}.
QStringList streamKinds(const QString &path)
{
    // With csv=p=0 ffprobe prints one bare codec type per line, so splitting at newlines gives the
    // list directly. If ffprobe can't start or reads nothing, the list is empty and the caller's
    // comparison fails.
    QProcess probe;
    probe.start(FixtureSite::ffprobePath(),
                {u"-v"_s, u"error"_s, u"-show_entries"_s, u"stream=codec_type"_s, u"-of"_s,
                 u"csv=p=0"_s, path});
    probe.waitForFinished(20000);
    return QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Each slot runs real downloads against one site and one cache folder shared by the whole class,
// while the output folder is new for each run. Tests therefore look for files only below m_out,
// and use their own harness for the manager.
class TestDownloadEngine final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before every test function and again before each data row.
    void init();
    void mergesVideoAndAudio();
    void splitsChapters();
    void pausesResumesAndCancels();
    void retryContinuesWhereAKillStopped();
    void waitingDownloadStartsBeforeTheOutcome();
    void sameTitleNeverReplaces();
    void playlistLinkPlacesEveryEntry();
    void runNotesWhetherItIsAPlaylist_data();
    void runNotesWhetherItIsAPlaylist();

private:
    StartDownloadRequest request(const QString &url) const;

    FixtureSite m_site;
    // Serves as the cache home for the whole run, so it must outlive every download the tests
    // start.
    QTemporaryDir m_cache;
    // A pointer, because QTemporaryDir can't be reassigned and init() needs a new folder each
    // time.
    std::unique_ptr<QTemporaryDir> m_out;
};

void TestDownloadEngine::initTestCase()
{
    // The site must be up before any video is registered or any link is built. A failure in
    // initTestCase() makes Qt Test skip all the tests.
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY(m_cache.isValid());
    // Set before the first harness exists, so that the manager and the child processes, which
    // inherit the environment, see the temporary cache and not the user's own.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    QVERIFY(m_site.setVideo(u"merge"_s, u"Merged clip"_s));
    QVERIFY(m_site.setVideo(u"chapters"_s, u"Chaptered"_s));
    // Two different videos share one title, which makes their output names collide in
    // sameTitleNeverReplaces().
    QVERIFY(m_site.setVideo(u"same-a"_s, u"Same name"_s));
    QVERIFY(m_site.setVideo(u"same-b"_s, u"Same name"_s));
    QVERIFY(m_site.setVideo(u"entry-1"_s, u"First entry"_s));
    QVERIFY(m_site.setVideo(u"entry-2"_s, u"Second entry"_s));
    QVERIFY(m_site.setChannel(u"two"_s, u"Two videos"_s,
                              {{u"entry-2"_s, u"Second entry"_s}, {u"entry-1"_s, u"First entry"_s}}));
    // 4,000,000 bytes at 100,000 per second last about 40 seconds, long enough to inspect the
    // download while it still runs.
    QVERIFY(m_site.setVideo(u"slow"_s, FixtureVideo{.title = u"Slow"_s, .sizedBytes = 4'000'000,
                                                    .bytesPerSecond = 100'000}));
    // The quick entry is listed before the slow one, so there is a moment when one file is
    // finished and the playlist is not.
    QVERIFY(m_site.setChannel(u"slow-second"_s, u"Slow second"_s,
                              {{u"entry-1"_s, u"First entry"_s}, {u"slow"_s, u"Slow"_s}}));
}

void TestDownloadEngine::init()
{
    // tempDownloadDir() is looked up by id alone, so a folder left by an earlier test could be
    // taken for that of a new download with the same id.
    QDir(m_cache.filePath(u"wex-downloader"_s)).removeRecursively();
    // Replacing the pointer deletes the previous test's output folder with all its files.
    m_out = std::make_unique<QTemporaryDir>();
}

StartDownloadRequest TestDownloadEngine::request(const QString &url) const
{
    // The default selector asks for separate video and audio streams, which ffmpeg has to merge;
    // tests that need no merge set "best" instead. The title "t" differs from the titles on the
    // site, and the expected file names follow the site's.
    return StartDownloadRequest{.url = url,
                                .title = u"t"_s,
                                .formatSelector = u"bestvideo[height<=240]+bestaudio/best"_s,
                                .outputDir = m_out->filePath(u"Videos"_s),
                                .outputFormat = u"mp4"_s};
}

void TestDownloadEngine::mergesVideoAndAudio()
{
    DownloadManagerHarness harness(FixtureSite::ytDlpPath(), 3, FixtureSite::ffmpegPath());
    const qint64 id = awaitResult(harness.manager().start(request(m_site.videoUrl(u"merge"_s))));
    QTRY_VERIFY_WITH_TIMEOUT(harness.ended(id), 60000);

    const QString placed = m_out->filePath(u"Videos/Merged clip.mp4"_s);
    // Comparing the whole list also proves that the download ended exactly once.
    QCOMPARE(harness.endings(id), QList{DownloadEvent::completed(id, placed)});
    QVERIFY(harness.progressCount(id) > 0);
    const Download record = harness.record(id);
    QCOMPARE(record.status, DownloadStatus::completed);
    QCOMPARE(record.outputPath, placed);
    QCOMPARE(streamKinds(placed), (QStringList{u"video"_s, u"audio"_s}));
    // Hidden files are listed too, so a leftover part or temporary file next to the result fails
    // the test.
    QCOMPARE(QDir(m_out->filePath(u"Videos"_s)).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"Merged clip.mp4"_s});
    QVERIFY(!QFileInfo::exists(DownloadInvocation::tempDownloadDir(id)));
}

void TestDownloadEngine::splitsChapters()
{
    DownloadManagerHarness harness(FixtureSite::ytDlpPath(), 3, FixtureSite::ffmpegPath());
    StartDownloadRequest chaptered = request(m_site.videoUrl(u"chapters"_s));
    chaptered.formatSelector = u"best"_s;
    chaptered.splitChapters = true;
    const qint64 id = awaitResult(harness.manager().start(chaptered));
    QTRY_VERIFY_WITH_TIMEOUT(harness.ended(id), 60000);

    // The ending names the whole video, not one of the chapter files.
    QCOMPARE(harness.endings(id),
             QList{DownloadEvent::completed(id, m_out->filePath(u"Videos/Chaptered.mp4"_s))});
    // Sorted by name, the chapters come first because a space sorts before the dot in
    // "Chaptered.mp4".
    QCOMPARE(QDir(m_out->filePath(u"Videos"_s)).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{u"Chaptered - 001 Opening.mp4"_s, u"Chaptered - 002 Middle.mp4"_s,
                          u"Chaptered - 003 Ending.mp4"_s, u"Chaptered.mp4"_s}));
    QVERIFY(!QFileInfo::exists(DownloadInvocation::tempDownloadDir(id)));
}

void TestDownloadEngine::pausesResumesAndCancels()
{
    DownloadManagerHarness harness(FixtureSite::ytDlpPath(), 3, FixtureSite::ffmpegPath());
    // 4 MiB at 256 KiB per second take about 16 seconds, which leaves room to pause and resume
    // before the end.
    const qint64 id = awaitResult(harness.manager().start(
        request(m_site.sizedVideoUrl(4 * 1024 * 1024, 256 * 1024))));
    const QString workingFolder = DownloadInvocation::tempDownloadDir(id);

    QTRY_VERIFY_WITH_TIMEOUT(harness.progressCount(id) >= 3, 20000);
    for (const DownloadEvent &event : harness.events())
        QVERIFY2(event.progress.percent.endsWith(u'%'), qPrintable(event.progress.percent));

    QVERIFY(awaitResult(harness.manager().pause(id)));
    QTest::qWait(300); // lines already in the pipe may still arrive
    const int eventsWhilePaused = harness.progressCount(id);
    const qint64 bytesWhilePaused = bytesIn(workingFolder);
    // An unpaused download would fetch about 200 KiB in this time, so unchanged counts show a real
    // standstill.
    QTest::qWait(800);
    QCOMPARE(harness.progressCount(id), eventsWhilePaused);
    QCOMPARE(bytesIn(workingFolder), bytesWhilePaused);
    // Pausing doesn't show in the status: a paused download still counts as downloading.
    QCOMPARE(harness.status(id), DownloadStatus::downloading);

    QVERIFY(awaitResult(harness.manager().resume(id)));
    QTRY_VERIFY(harness.progressCount(id) > eventsWhilePaused);
    QTRY_VERIFY(bytesIn(workingFolder) > bytesWhilePaused);

    awaitResult(harness.manager().cancel(id));
    QTRY_VERIFY(harness.ended(id));
    // Gives a second, unwanted ending time to arrive, which the list comparison below would then
    // catch.
    QTest::qWait(100);
    QCOMPARE(harness.endings(id), QList{DownloadEvent::canceled(id)});
    QCOMPARE(harness.status(id), DownloadStatus::canceled);
    QVERIFY(!QFileInfo::exists(workingFolder));
    QVERIFY(QDir(m_out->filePath(u"Videos"_s)).isEmpty());
}

// Cut short at about half (a quit, a crash, a power cut): the next start keeps what was
// fetched, and the retry fetches only the rest.
void TestDownloadEngine::retryContinuesWhereAKillStopped()
{
    // At 400 KiB per second the 2 MiB take about 5 seconds, so the halfway mark leaves over 2
    // seconds to stop the download before it completes.
    const qint64 size = 2 * 1024 * 1024;
    const QString link = m_site.sizedVideoUrl(size, 400 * 1024);
    // Lives outside the block below, so the second manager finds the record that the first one
    // left behind.
    const DownloadRepository records(AppDatabase::inMemory().dbQueue());
    qint64 id = -1;
    qint64 fetched = 0;
    {
        DownloadManagerHarness first(FixtureSite::ytDlpPath(), 3, records, FixtureSite::ffmpegPath());
        id = awaitResult(first.manager().start(request(link)));
        QTRY_VERIFY_WITH_TIMEOUT(bytesIn(DownloadInvocation::tempDownloadDir(id)) > size / 2, 20000);
        first.manager().shutDown(); // nothing is written any more, as when the process dies
    }
    const QString folder = DownloadInvocation::tempDownloadDir(id);
    // The child is gone once the folder stops growing.
    QTRY_VERIFY([&] {
        // exchange() stores the new size in fetched and returns the previous one, so the check
        // passes once two readings in a row agree. Readings of 1.2 MB, 1.3 MB and 1.3 MB pass at
        // the third, and fetched keeps that size for the checks below.
        const qint64 now = std::exchange(fetched, bytesIn(folder));
        return now == fetched;
    }());
    QVERIFY(fetched > size / 2);

    DownloadManagerHarness next(FixtureSite::ytDlpPath(), 3, records, FixtureSite::ffmpegPath());
    // Recovery comes before the retry: it marks the record as interrupted but must leave the
    // fetched bytes alone.
    awaitResult(next.manager().recoverWorkingFolders());
    QCOMPARE(next.record(id).errorMessage, DownloadRepository::interruptedErrorMessage);
    QCOMPARE(bytesIn(folder), fetched);

    StartDownloadRequest retry = request(link);
    // The retry is a download with its own id; this field ties it to the one whose bytes it takes
    // over.
    retry.continues = id;
    const qint64 again = awaitResult(next.manager().start(retry));
    QTRY_VERIFY_WITH_TIMEOUT(next.ended(again), 30000);
    QCOMPARE(next.endings(again).value(0).kind, DownloadEvent::Kind::completed);
    // The exact size shows that no bytes were lost or repeated where the two runs join.
    QCOMPARE(QFileInfo(next.endings(again).value(0).outputPath).size(), size);
    // yt-dlp counts what it continues from: its first report is already past the kill.
    const auto reports = [&] {
        QList<double> percents;
        // A percent text such as " 60.5%" is trimmed, loses its sign and becomes 60.5.
        for (const DownloadEvent &event : next.events())
            if (event.downloadId == again && event.kind == DownloadEvent::Kind::progress)
                percents.append(event.progress.percent.trimmed().chopped(1).toDouble());
        return percents;
    }();
    QVERIFY(!reports.isEmpty());
    // The one point of slack allows for rounding. With 60% fetched before the kill, the first
    // report must be at least 59, while a fresh start would begin near 0.
    QVERIFY2(reports.first() >= 100.0 * double(fetched) / double(size) - 1.0,
             qPrintable(QString::number(reports.first())));
    QVERIFY(!QFileInfo::exists(folder));
    QTRY_VERIFY(!QFileInfo::exists(DownloadInvocation::tempDownloadDir(again)));
}

void TestDownloadEngine::waitingDownloadStartsBeforeTheOutcome()
{
    DownloadManagerHarness harness(FixtureSite::ytDlpPath(), 2, FixtureSite::ffmpegPath());
    const QString quick = m_site.sizedVideoUrl(300 * 1024);
    // About 6 seconds long, so the second download still holds its place when the quick one ends.
    const QString slow = m_site.sizedVideoUrl(3 * 1024 * 1024, 512 * 1024);
    const qint64 first = awaitResult(harness.manager().start(request(quick)));
    const qint64 second = awaitResult(harness.manager().start(request(slow)));
    const qint64 third = awaitResult(harness.manager().start(request(slow)));
    // With a limit of 2, the first two downloads take both places and the third has to wait.
    QCOMPARE(harness.status(third), DownloadStatus::queued);

    std::optional<DownloadStatus> thirdAtOutcome;
    // The status is read inside the handler, at the moment the first outcome is announced. Reading
    // it later would find the third download started whichever came first.
    connect(&harness.manager(), &DownloadManager::events, this, [&](const DownloadEvent &event) {
        if (event.downloadId == first && event.kind != DownloadEvent::Kind::progress)
            thirdAtOutcome = harness.status(third);
    });
    QTRY_VERIFY_WITH_TIMEOUT(thirdAtOutcome.has_value(), 30000);
    QCOMPARE(harness.endings(first).value(0).kind, DownloadEvent::Kind::completed);
    QCOMPARE(thirdAtOutcome, DownloadStatus::downloading);

    awaitResult(harness.manager().cancel(second));
    awaitResult(harness.manager().cancel(third));
    QTRY_VERIFY(harness.ended(second) && harness.ended(third));
}

void TestDownloadEngine::sameTitleNeverReplaces()
{
    DownloadManagerHarness harness(FixtureSite::ytDlpPath(), 2, FixtureSite::ffmpegPath());
    // QFile doesn't create missing parent folders, and request() only names this one.
    QDir().mkpath(m_out->filePath(u"Videos"_s));
    QFile existing(m_out->filePath(u"Videos/Same name.mp4"_s));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("precious");
    existing.close();

    StartDownloadRequest first = request(m_site.videoUrl(u"same-a"_s));
    first.formatSelector = u"best"_s;
    StartDownloadRequest second = request(m_site.videoUrl(u"same-b"_s));
    second.formatSelector = u"best"_s;
    const qint64 a = awaitResult(harness.manager().start(first));
    const qint64 b = awaitResult(harness.manager().start(second));
    QTRY_VERIFY_WITH_TIMEOUT(harness.ended(a) && harness.ended(b), 60000);

    QCOMPARE(QDir(m_out->filePath(u"Videos"_s)).entryList(QDir::Files, QDir::Name),
             (QStringList{u"Same name (1).mp4"_s, u"Same name (2).mp4"_s, u"Same name.mp4"_s}));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("precious"));
    // Either download may finish first and take "(1)", so the paths are compared as a set. A
    // missing path becomes an empty string and fails the comparison.
    QSet<QString> paths{harness.record(a).outputPath.value_or(QString()),
                        harness.record(b).outputPath.value_or(QString())};
    QCOMPARE(paths, (QSet<QString>{m_out->filePath(u"Videos/Same name (1).mp4"_s),
                                   m_out->filePath(u"Videos/Same name (2).mp4"_s)}));
}

void TestDownloadEngine::playlistLinkPlacesEveryEntry()
{
    // "--no-playlist" does not apply to a link that is only a playlist: every entry downloads.
    DownloadManagerHarness harness(FixtureSite::ytDlpPath(), 1, FixtureSite::ffmpegPath());
    StartDownloadRequest channel = request(m_site.channelUrl(u"two"_s));
    channel.formatSelector = u"best"_s;
    const qint64 id = awaitResult(harness.manager().start(channel));
    QTRY_VERIFY_WITH_TIMEOUT(harness.ended(id), 60000);

    const QList<DownloadEvent> endings = harness.endings(id);
    // The playlist is one download with a single ending, however many files it places.
    QCOMPARE(endings.size(), 1);
    QCOMPARE(endings.first().kind, DownloadEvent::Kind::completed);
    QCOMPARE(harness.record(id).outputPath, endings.first().outputPath);
    QCOMPARE(QDir(m_out->filePath(u"Videos"_s)).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{u"First entry.mp4"_s, u"Second entry.mp4"_s}));
    QVERIFY(!QFileInfo::exists(DownloadInvocation::tempDownloadDir(id)));
}

void TestDownloadEngine::runNotesWhetherItIsAPlaylist_data()
{
    QTest::addColumn<QString>("url");
    // How many finished files the working folder must list before the test looks at its note.
    QTest::addColumn<int>("reportedFirst");
    QTest::addColumn<bool>("playlist");

    // The only file is still being fetched, so none is reported yet.
    QTest::newRow("single video") << m_site.sizedVideoUrl(4'000'000, 100'000) << 0 << false;
    QTest::newRow("playlist") << m_site.channelUrl(u"slow-second"_s) << 1 << true;
}

// What the next start needs, should this run be cut short: whether a file yt-dlp reported may
// be one of several.
void TestDownloadEngine::runNotesWhetherItIsAPlaylist()
{
    QFETCH(QString, url);
    QFETCH(int, reportedFirst);
    QFETCH(bool, playlist);

    DownloadManagerHarness harness(FixtureSite::ytDlpPath(), 1, FixtureSite::ffmpegPath());
    StartDownloadRequest slow = request(url);
    slow.formatSelector = u"best"_s;
    const qint64 id = awaitResult(harness.manager().start(slow));
    const WorkingFolder working(DownloadInvocation::tempDownloadDir(id));
    // Progress comes after the line that says whether the video is an entry.
    QTRY_VERIFY_WITH_TIMEOUT(working.reportedFiles().size() == reportedFirst
                                 && harness.progressCount(id) > 0,
                             30000);
    // The download must still be running, otherwise the check wouldn't show that the note is there
    // in time for an interruption.
    QVERIFY(!harness.ended(id));
    QCOMPARE(working.description().value_or(WorkingFolder::Description{}).playlist, playlist);
    awaitResult(harness.manager().cancel(id));
    QTRY_VERIFY_WITH_TIMEOUT(harness.ended(id), 30000);
}

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDownloadEngine)
#include "tst_download_engine.moc"
