// The shared database is made once per process, so it has an executable of its own.
#include "StoreTestSupport.h"

#include "data/AppDatabase.h"
#include "data/AppDatabaseLocation.h"
#include "data/DownloadRepository.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <latch>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

// Checks that concurrent first calls to AppDatabase::shared() end up with one object on one file.
// The data home path comes in through the constructor because main has to choose it before the
// application object exists.
class TestAppDatabaseShared final : public QObject
{
    Q_OBJECT

public:
    explicit TestAppDatabaseShared(const QString &dataHome)
        : m_dataHome(dataHome)
    {
    }

private Q_SLOTS:
    void firstUseFromManyThreadsMakesOneDatabase();

private:
    QString m_dataHome;
};

void TestAppDatabaseShared::firstUseFromManyThreadsMakesOneDatabase()
{
    const QString folder = m_dataHome + u"/org.reelhold.Reelhold"_s;
    const QString file = folder + u"/wex-downloader.db"_s;
    // The folder has to be absent here, so that the first use of the database must create the
    // whole path and not just the file.
    QVERIFY(!QFileInfo::exists(m_dataHome));
    QCOMPARE(AppDatabase::recovery(), std::nullopt);

    constexpr int threadCount = 8;
    std::vector<const AppDatabase *> seen(threadCount, nullptr);
    std::vector<qint64> inserted(threadCount, 0);
    // Holds each thread until the eighth has arrived, so the first calls to shared() overlap.
    // Without it the first thread could finish before the last one starts.
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            const AppDatabase &database = AppDatabase::shared();
            // Each thread writes only its own element of vectors sized beforehand, so these writes
            // need no lock.
            seen[size_t(t)] = &database;
            inserted[size_t(t)] =
                DownloadRepository(database.dbQueue()).insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    for (const AppDatabase *database : seen)
        QCOMPARE(database, &AppDatabase::shared());
    QCOMPARE(AppDatabase::shared().dbQueue()->path(), file);
    QCOMPARE(AppDatabase::recovery(), std::nullopt);
    QCOMPARE(AppDatabaseLocation::appDataDirectory(), folder);
    QVERIFY(QFileInfo(file).isFile());

    // Every thread wrote through the one connection into the one file.
    std::sort(inserted.begin(), inserted.end());
    // Thread order varies, hence the sort. Eight distinct ids from 1 to 8 mean that no insert was
    // lost or landed in a second database.
    QCOMPARE(inserted, (std::vector<qint64>{1, 2, 3, 4, 5, 6, 7, 8}));
    // A second connection sees only committed rows, so this checks the file itself and not the
    // shared connection's view of it.
    DatabaseQueue separate(file);
    QCOMPARE(queryInt(separate, "SELECT count(*) FROM downloads"), threadCount);
    QCOMPARE(queryTexts(separate, "SELECT identifier FROM reelhold_migrations"),
             (QStringList{u"v1_baselineSchema"_s, u"v2_queryIndexes"_s, u"v3_finishedPages"_s}));
}

int main(int argc, char **argv)
{
    // The data folder comes from the environment, which must be set before anything
    // asks QStandardPaths. The folder and its parents do not exist yet.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QString dataHome = root.filePath(u"data home/nested"_s);
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());

    QCoreApplication app(argc, argv);
    TestAppDatabaseShared test(dataHome);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_database_shared.moc"
