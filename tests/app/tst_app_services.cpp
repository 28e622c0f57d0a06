// The shared services: where the tools are found, the starting limit, and that each service
// is made once. The services are process-wide, so this program sets its folders up first.

#include "services/AppServices.h"
#include "settings/AppSettings.h"
#include "data/AppDatabase.h"
#include "data/AppDatabaseLocation.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;

// QtTest runs the slots in the order declared here, and that order matters: the reconcile test
// needs a manager nobody has asked for yet, so it stands before servicesAreMadeOnce, which makes
// one.
class TestAppServices final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void resolvesBinaries_data();
    void resolvesBinaries();
    void initialLimit_data();
    void initialLimit();
    void managerReconcilesOnceWhenFirstMade();
    void servicesAreMadeOnce();

private:
    QTemporaryDir m_home;
    std::shared_ptr<QSettings> m_settings;
};

void TestAppServices::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Both variables must point into the temporary folder before appDataDirectory is asked for
    // below, or the tests would work on the user's own data.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(u"data"_s)));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(u"cache"_s)));
    m_settings = std::make_shared<QSettings>(m_home.filePath(u"settings.ini"_s), QSettings::IniFormat);
    AppSettings::setStore(m_settings);
    AppServices::setLocations({AppDatabaseLocation::appDataDirectory(), m_home.filePath(u"resources"_s)});
}

void TestAppServices::resolvesBinaries_data()
{
    QTest::addColumn<QString>("installed"); // what lies in the application-data "bin"
    QTest::addColumn<bool>("resourceExists");
    QTest::addColumn<bool>("expectInstalled");

    QTest::newRow("installed copy wins") << u"file"_s << true << true;
    QTest::newRow("resource copy otherwise") << QString() << true << false;
    QTest::newRow("resource path even when missing") << QString() << false << false;
    // A link to a missing target still wins, so the lookup must see the link itself; a check that
    // follows links would report nothing there.
    QTest::newRow("any kind of file counts") << u"dangling link"_s << true << true;
}

void TestAppServices::resolvesBinaries()
{
    QFETCH(QString, installed);
    QFETCH(bool, resourceExists);
    QFETCH(bool, expectInstalled);

    QTemporaryDir dir;
    const AppServices::Locations locations{dir.filePath(u"data"_s), dir.filePath(u"resources"_s)};
    QVERIFY(QDir().mkpath(locations.appDataDirectory + u"/bin"_s));
    QVERIFY(QDir().mkpath(locations.resourceDirectory + u"/bin"_s));
    const QString installedPath = locations.appDataDirectory + u"/bin/yt-dlp"_s;
    const QString resourcePath = locations.resourceDirectory + u"/bin/yt-dlp"_s;
    // An empty `installed` takes neither branch and leaves the bin folder empty.
    if (installed == u"file"_s)
        QVERIFY(QFile(installedPath).open(QIODevice::WriteOnly));
    else if (!installed.isEmpty())
        QVERIFY(QFile::link(dir.filePath(u"nowhere"_s), installedPath));
    if (resourceExists)
        QVERIFY(QFile(resourcePath).open(QIODevice::WriteOnly));

    QCOMPARE(AppServices::resolvedBinaryPath(u"yt-dlp"_s, locations),
             expectInstalled ? installedPath : resourcePath);
}

void TestAppServices::initialLimit_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");

    // Zero, negative and unreadable values all fall back to 3, the same limit as when nothing is
    // stored.
    QTest::newRow("none") << QVariant() << 3;
    QTest::newRow("zero") << QVariant(0) << 3;
    QTest::newRow("negative") << QVariant(-2) << 3;
    QTest::newRow("five") << QVariant(5) << 5;
    QTest::newRow("not a number") << QVariant(u"many"_s) << 3;
}

void TestAppServices::initialLimit()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);

    const QString key = u"wex-downloader:maxConcurrentDownloads"_s;
    // An invalid QVariant stands for a key that is absent, which differs from storing an empty
    // value.
    if (stored.isValid())
        m_settings->setValue(key, stored);
    else
        m_settings->remove(key);
    QCOMPARE(AppServices::initialConcurrencyLimit(), expected);
    m_settings->remove(key);
}

void TestAppServices::managerReconcilesOnceWhenFirstMade()
{
    // Records an earlier run left behind, written before the shared database is opened.
    qint64 leftQueued = 0, leftRunning = 0;
    {
        // The second record keeps the status insert gives it, while the first is set to queued.
        // The block ends before the shared repository is asked for, so this one is gone by then.
        const DownloadRepository earlier(AppDatabase(AppDatabaseLocation::databasePath()).dbQueue());
        leftQueued = earlier.insert(u"u"_s, u"queued"_s, u"f"_s, u"/o"_s);
        earlier.setStatus(leftQueued, DownloadStatus::queued);
        leftRunning = earlier.insert(u"u"_s, u"running"_s, u"f"_s, u"/o"_s);
    }
    const DownloadRepository &repo = AppServices::downloadRepo();
    // Opening the repository alone must change nothing; the manager does the reconciling.
    QCOMPARE(repo.status(leftQueued), DownloadStatus::queued);

    AppServices::downloadManager();
    // Only this check waits, since the work may finish after downloadManager returns. Once the
    // queued record shows the error, the other must show it too.
    QTRY_COMPARE(repo.status(leftQueued), DownloadStatus::error);
    QCOMPARE(repo.status(leftRunning), DownloadStatus::error);
    for (const Download &download : repo.list())
        QCOMPARE(download.errorMessage, DownloadRepository::interruptedErrorMessage);

    // A second read makes nothing new, so nothing is reconciled again.
    const qint64 fresh = repo.insert(u"u"_s, u"fresh"_s, u"f"_s, u"/o"_s);
    repo.setStatus(fresh, DownloadStatus::queued);
    AppServices::downloadManager();
    // An unwanted second pass gives no signal to wait for, so it gets 200 ms in which to show
    // itself.
    QTest::qWait(200);
    QCOMPARE(repo.status(fresh), DownloadStatus::queued);
}

void TestAppServices::servicesAreMadeOnce()
{
    // Many threads asking at once all get the same instances.
    QList<const void *> managers(8), clients(8);
    // Each thread writes its own index of lists sized beforehand, so nothing is resized while they
    // run. Comparing waits until after the joins, because a failed QCOMPARE returns and a
    // std::thread destroyed unjoined ends the program.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            managers[i] = &AppServices::downloadManager();
            clients[i] = &AppServices::ytdlpClient();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 1; i < 8; ++i) {
        QCOMPARE(managers[i], managers[0]);
        QCOMPARE(clients[i], clients[0]);
    }
    QCOMPARE(&AppServices::channelWatcher(), &AppServices::channelWatcher());
    // No copy is installed under the data folder yet, so the resource path is chosen although no
    // file lies there, as in the row "resource path even when missing".
    QCOMPARE(AppServices::ytdlpPath(), m_home.filePath(u"resources/bin/yt-dlp"_s));
    QCOMPARE(AppServices::ytdlpUpdater().binDirectory(),
             QDir(AppDatabaseLocation::appDataDirectory()).filePath(u"bin"_s));

    // The tool path is kept for the run: a copy installed meanwhile counts from the next launch.
    QVERIFY(QDir().mkpath(AppDatabaseLocation::appDataDirectory() + u"/bin"_s));
    QVERIFY(QFile(AppDatabaseLocation::appDataDirectory() + u"/bin/yt-dlp"_s).open(QIODevice::WriteOnly));
    QCOMPARE(AppServices::ytdlpPath(), m_home.filePath(u"resources/bin/yt-dlp"_s));
}

QTEST_GUILESS_MAIN(TestAppServices)
#include "tst_app_services.moc"
