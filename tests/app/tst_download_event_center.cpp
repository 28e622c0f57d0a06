// The download event centre between a real download manager (driven by stand-in yt-dlp
// scripts) and the notification manager, with a stand-in notification service on a private
// session bus.

#include "AwaitFuture.h"
#include "FakeTool.h"
#include "TestNotificationService.h"
#include "settings/AppSettings.h"
#include "services/DownloadEventCenter.h"
#include "data/AppDatabase.h"
#include "domain/DownloadManager.h"
#include "notifications/NotificationManager.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Shell lines for the stand-in yt-dlp. The working folder is the directory of the "-o"
// template, the sixth argument.
const QByteArray workingFolder = R"(dir=$(dirname "$6"); f="$dir/clip.mp4";)";
// The doubled percent signs are for printf, which prints one: the first line comes out as "WEX|
// 10.0%|1.0MiB/s|00:09", with a space ahead of the number.
const QByteArray twoProgressLines =
    R"(printf 'WEX| 10.0%%|1.0MiB/s|00:09\n'; printf 'WEX| 55.5%%|2.0MiB/s|00:04\n';)";
// Holds until the test writes an exit code into "<working folder>/.go".
const QByteArray holdUntilReleased =
    R"(while [ ! -e "$dir/.go" ]; do sleep 0.02; done; code=$(cat "$dir/.go");)";
// Exit code 0 finishes with a file; any other fails with an error line.
const QByteArray finish =
    R"(if [ "$code" = 0 ]; then printf data > "$f"; printf '%s\n' "$f"; else printf 'ERROR: no luck\n' >&2; fi; exit "$code")";

// The fields of the second printed line, its leading space gone. Waiting for this value rather
// than for just an entry proves that the later line replaced the earlier one.
const DownloadProgress secondProgress{u"55.5%"_s, u"2.0MiB/s"_s, u"00:04"_s};

// Lets the held script go on by writing its exit code into the download's working folder. Opening
// for writing creates the file but not the folder, so call this only after startDownload() has
// returned the id. The result is false if the file can't be opened or written.
bool release(qint64 id, int exitCode = 0)
{
    QFile go(QDir(DownloadInvocation::tempDownloadDir(id)).filePath(u".go"_s));
    return go.open(QIODevice::WriteOnly) && go.write(QByteArray::number(exitCode)) > 0;
}

} // namespace

class TestDownloadEventCenter final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void progressThenCompletionAnnouncesTheTitle();
    void failureOfADeletedRecordHasAnEmptyBody();
    void cancelingPostsNothing();
    void switchedOffPostsNothing_data();
    void switchedOffPostsNothing();
    void startingTwiceHandlesEachEventOnce();
    void progressChangesAreCoalesced();

private:
    StartDownloadRequest request(const QString &title) const;
    qint64 startDownload(const QString &title);
    QStringList shownBodies() const;

    // Shared by the whole run: the cache folder and the settings file live here, while m_dir is
    // new for each test and takes the script and the output folder.
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<DownloadRepository> m_repo;
    std::unique_ptr<TestNotificationService> m_service;
    std::unique_ptr<NotificationManager> m_notifications;
    std::unique_ptr<DownloadManager> m_manager;
    std::unique_ptr<DownloadEventCenter> m_center;
};

void TestDownloadEventCenter::initTestCase()
{
    QVERIFY(m_home.isValid());
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "no session bus: run this test inside dbus-run-session");
    // A bus name has one owner at a time, so a desktop's own notification service would keep the
    // test's service from taking it.
    QVERIFY2(!bus.interface()->isServiceRegistered(TestNotificationService::serviceName()),
             "a notification service already runs on this bus: run this test inside dbus-run-session");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(u"cache"_s)));
    AppSettings::setStore(std::make_shared<QSettings>(m_home.filePath(u"settings.ini"_s), QSettings::IniFormat));
    AppSettings::setLocale(u"en"_s);
}

void TestDownloadEventCenter::init()
{
    // Ids start at 1 again with every fresh database: clear the working folders too.
    QDir(m_home.filePath(u"cache/wex-downloader"_s)).removeRecursively();
    // A test that fails while notifications are switched off returns early and leaves the setting
    // off; this brings it back.
    AppSettings::setNotificationsEnabled(true);
    m_dir = std::make_unique<QTemporaryDir>();
    m_repo = DownloadRepository(AppDatabase::inMemory().dbQueue());
    m_service = std::make_unique<TestNotificationService>();
    QVERIFY2(m_service->isReady(), "the stand-in service could not take its name");
    m_notifications = std::make_unique<NotificationManager>(QDBusConnection::sessionBus());

    // The script prints both progress lines, waits for release(), then finishes or fails. The
    // order of the parts matters: the later ones use $dir and $f from the first, and the last uses
    // $code from the wait.
    const QString ytdlp = FakeTool(m_dir->path())
                              .run(workingFolder + twoProgressLines + holdUntilReleased + finish)
                              .write(u"yt-dlp"_s);
    QVERIFY(!ytdlp.isEmpty());
    m_manager = std::make_unique<DownloadManager>(ytdlp, std::nullopt, *m_repo, 3);
    // Built but not started: each test calls start() itself, which lets one of them call it twice.
    m_center = std::make_unique<DownloadEventCenter>(*m_manager, *m_repo, *m_notifications);
}

void TestDownloadEventCenter::cleanup()
{
    // The centre goes first, while everything it was built from still exists.
    m_center.reset();
    // init() may have failed before the manager was made. When a test fails before release(), its
    // script is still waiting, so downloads are ended before the manager is destroyed.
    if (m_manager)
        m_manager->terminateAll();
    m_manager.reset();
    m_notifications.reset();
    m_service.reset();
}

StartDownloadRequest TestDownloadEventCenter::request(const QString &title) const
{
    return StartDownloadRequest{.url = u"https://example.org/v"_s,
                                .title = title,
                                .formatSelector = u"best"_s,
                                .outputDir = m_dir->filePath(u"out"_s),
                                .outputFormat = u"mp4"_s};
}

qint64 TestDownloadEventCenter::startDownload(const QString &title)
{
    // Blocks until the manager has given the download its id, which release() needs to find the
    // working folder.
    return awaitResult(m_manager->start(request(title)));
}

QStringList TestDownloadEventCenter::shownBodies() const
{
    QStringList bodies;
    for (const TestNotificationService::Shown &shown : m_service->shown())
        bodies.append(shown.body);
    return bodies;
}

void TestDownloadEventCenter::progressThenCompletionAnnouncesTheTitle()
{
    m_center->start();
    const qint64 id = startDownload(u"Chèo — “Quan họ” #1"_s);
    QTRY_COMPARE(m_center->progressById().value(id), secondProgress);
    QCOMPARE(m_center->progressById().size(), 1);

    QVERIFY(release(id));
    QTRY_COMPARE(m_service->shown().size(), 1);
    // Checked without waiting: by the time the notification shows, the centre must already have
    // dropped the progress.
    QVERIFY(m_center->progressById().isEmpty());
    const TestNotificationService::Shown shown = m_service->shown().constFirst();
    QCOMPARE(shown.summary, u"Download complete"_s);
    QCOMPARE(shown.body, u"Chèo — “Quan họ” #1"_s);

    // Its click opens the Library.
    QString selected;
    m_notifications->setOnRouteSelected([&selected](const QString &route) { selected = route; });
    // The handler was set after the notification had been posted, so the click has to find it at
    // this moment.
    m_service->invokeAction(shown.id);
    QTRY_COMPARE(selected, u"library"_s);
}

void TestDownloadEventCenter::failureOfADeletedRecordHasAnEmptyBody()
{
    m_center->start();
    const qint64 id = startDownload(u"Soon gone"_s);
    QTRY_VERIFY(m_center->progressById().contains(id));
    // The script is still held here, so the record is gone before the download ends and its title
    // can no longer be looked up.
    m_repo->remove(id);
    QVERIFY(release(id, 1));
    QTRY_COMPARE(m_service->shown().size(), 1);
    QVERIFY(m_center->progressById().isEmpty());
    QCOMPARE(m_service->shown().constFirst().summary, u"Download failed"_s);
    QCOMPARE(m_service->shown().constFirst().body, QString());
}

void TestDownloadEventCenter::cancelingPostsNothing()
{
    m_center->start();
    const qint64 canceled = startDownload(u"Canceled"_s);
    QTRY_VERIFY(m_center->progressById().contains(canceled));
    awaitResult(m_manager->cancel(canceled));
    QTRY_VERIFY(!m_center->progressById().contains(canceled));

    // A later download's notification is the only one.
    const qint64 finished = startDownload(u"Finished"_s);
    // That nothing was posted can't be waited for. This second download serves as a marker: a
    // notification for the canceled one would have come earlier and would stand in the list too.
    QVERIFY(release(finished));
    QTRY_VERIFY(shownBodies().contains(u"Finished"_s));
    QCOMPARE(shownBodies(), QStringList{u"Finished"_s});
}

void TestDownloadEventCenter::switchedOffPostsNothing_data()
{
    QTest::addColumn<int>("exitCode");

    QTest::newRow("completed") << 0;
    QTest::newRow("failed") << 1;
}

void TestDownloadEventCenter::switchedOffPostsNothing()
{
    QFETCH(int, exitCode);

    m_center->start();
    AppSettings::setNotificationsEnabled(false);
    const qint64 quiet = startDownload(u"While off"_s);
    // Seeing the entry first gives the later wait for an empty map its meaning, since the map is
    // also empty before progress arrives.
    QTRY_VERIFY(m_center->progressById().contains(quiet));
    QVERIFY(release(quiet, exitCode));
    // Progress is still kept and dropped.
    QTRY_VERIFY(m_center->progressById().isEmpty());

    // Read when the download ends, not when the centre started.
    AppSettings::setNotificationsEnabled(true);
    const qint64 announced = startDownload(u"While on"_s);
    QVERIFY(release(announced, exitCode));
    QTRY_VERIFY(shownBodies().contains(u"While on"_s));
    QCOMPARE(shownBodies(), QStringList{u"While on"_s});
}

void TestDownloadEventCenter::startingTwiceHandlesEachEventOnce()
{
    m_center->start();
    // If this call connected the centre again, each end would be handled twice and "First" would
    // be posted two times.
    m_center->start();
    const qint64 first = startDownload(u"First"_s);
    QTRY_VERIFY(m_center->progressById().contains(first));
    QVERIFY(release(first));
    QTRY_VERIFY(shownBodies().contains(u"First"_s));

    const qint64 second = startDownload(u"Second"_s);
    QVERIFY(release(second));
    QTRY_VERIFY(shownBodies().contains(u"Second"_s));
    QCOMPARE(shownBodies(), (QStringList{u"First"_s, u"Second"_s}));
    QVERIFY(m_center->progressById().isEmpty());
}

// The events are emitted on the manager by hand, so no script runs and ids 1 to 3 need no record
// in the database.
void TestDownloadEventCenter::progressChangesAreCoalesced()
{
    m_center->start();
    QSignalSpy changes(m_center.get(), &DownloadEventCenter::progressChanged);
    const DownloadProgress early{u"1%"_s, u"1KiB/s"_s, u"10:00"_s};
    const DownloadProgress other{u"2%"_s, u"2KiB/s"_s, u"09:00"_s};
    const DownloadProgress late{u"3%"_s, u"3KiB/s"_s, u"08:00"_s};

    // A burst of output lines, as sent from the manager's thread between two turns of ours.
    Q_EMIT m_manager->events(DownloadEvent::progressed(1, early));
    Q_EMIT m_manager->events(DownloadEvent::progressed(2, other));
    Q_EMIT m_manager->events(DownloadEvent::progressed(1, late));
    Q_EMIT m_manager->events(DownloadEvent::canceled(3)); // never reported progress: no change
    QTRY_VERIFY(!changes.isEmpty());
    QCOMPARE(changes.size(), 1);
    // Four events give one signal: id 1 is listed once although it reported twice, and 3 is
    // absent.
    QCOMPARE(changes.at(0).at(0).value<QList<qint64>>(), (QList<qint64>{1, 2}));
    QCOMPARE(m_center->progressById(), (QHash<qint64, DownloadProgress>{{1, late}, {2, other}}));
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(changes.size(), 1);

    // An end is a change too.
    Q_EMIT m_manager->events(DownloadEvent::canceled(2));
    QTRY_COMPARE(changes.size(), 2);
    // Only what changed since the last signal is listed, so 1 is not repeated.
    QCOMPARE(changes.at(1).at(0).value<QList<qint64>>(), QList<qint64>{2});
    QCOMPARE(m_center->progressById(), (QHash<qint64, DownloadProgress>{{1, late}}));
}

// No widgets are used, so a QCoreApplication is enough for the event loop that the waits and the
// bus need.
QTEST_GUILESS_MAIN(TestDownloadEventCenter)
#include "tst_download_event_center.moc"
