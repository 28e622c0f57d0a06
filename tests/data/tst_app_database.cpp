/*
 * Exercises AppDatabase against real SQLite files: the schema a new file gets, the migrations, the
 * settings of a connection, and what an open does when the file is damaged, locked, read-only or
 * out of reach. Each test works in its own temporary folder, opens a database through the
 * constructor, inMemory() or openOrRecover(), and then looks at the result both through
 * DownloadRepository and with plain SQL. openOrRecover() reports how it went through the static
 * AppDatabase::recovery(), which outlives a single test, so it is read only after the open it
 * should describe. Where a file must be prepared or opened twice, the earlier connection is closed
 * first by ending its scope or its temporary.
 */
#include "ForeignConnection.h"
#include "StoreTestSupport.h"

#include "data/AppDatabase.h"
#include "data/DatabaseError.h"
#include "data/DownloadRepository.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The four statements of the baseline schema, as the database must hold them.
static const QStringList baselineStatements{
    u"CREATE TABLE IF NOT EXISTS downloads (\n    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    url TEXT NOT NULL,\n    title TEXT NOT NULL,\n    format_selector TEXT NOT NULL,\n"
    "    output_dir TEXT NOT NULL,\n    output_path TEXT,\n"
    "    status TEXT NOT NULL DEFAULT 'downloading',\n    error_message TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT (datetime('now'))\n);"_s,
    u"CREATE TABLE IF NOT EXISTS watched_channels (\n    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    url TEXT NOT NULL,\n    title TEXT NOT NULL,\n    enabled INTEGER NOT NULL DEFAULT 1,\n"
    "    interval_minutes INTEGER NOT NULL DEFAULT 30,\n    output_dir TEXT NOT NULL,\n"
    "    output_format TEXT NOT NULL,\n    last_checked_at TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT (datetime('now'))\n);"_s,
    u"CREATE TABLE IF NOT EXISTS watched_channel_videos (\n    channel_id INTEGER NOT NULL,\n"
    "    video_id TEXT NOT NULL,\n    PRIMARY KEY (channel_id, video_id)\n);"_s,
    u"CREATE TABLE IF NOT EXISTS url_history (\n    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    url TEXT NOT NULL UNIQUE,\n    title TEXT NOT NULL,\n"
    "    fetch_count INTEGER NOT NULL DEFAULT 1,\n"
    "    last_fetched_at TEXT NOT NULL DEFAULT (datetime('now'))\n);"_s,
};

// SQLite keeps a CREATE TABLE text without "IF NOT EXISTS" and without the semicolon.
static QString asStored(QString statement)
{
    // Spaces and line breaks inside the statement stay as they are, because SQLite stores the text
    // after the table name verbatim. "CREATE TABLE IF NOT EXISTS t (a);" becomes "CREATE TABLE t
    // (a)". The statement has to end in exactly one semicolon, since the last character is cut
    // whatever it is.
    statement.replace(u"IF NOT EXISTS "_s, QString());
    statement.chop(1);
    return statement;
}

namespace {

// What a database made or opened by this version has been through, in order.
const QStringList everyMigration{QStringLiteral("v1_baselineSchema"), QStringLiteral("v2_queryIndexes"),
                                 QStringLiteral("v3_finishedPages")};


// Root writes anywhere. Taking the permission overrides out of this thread's effective
// capabilities makes a read-only folder or file count for it too; they come back at the end.
class PermissionsEnforced final
{
public:
    // The saved sets are kept whole and only the effective bits are cleared. The permitted set
    // stays as it was, which is what lets the destructor raise the same bits again.
    PermissionsEnforced()
    {
        // Version 3 of this call describes 64 capability bits as two 32-bit halves, hence the
        // arrays of two.
        m_active = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_active)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // The three capabilities have the numbers 1, 2 and 3, so the mask is 0b1110 and lies
        // wholly in the first half. The second half is passed on unchanged.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH)
                                  | (1u << CAP_FOWNER));
        // m_active ends up true only when both calls succeeded, so it also means that there is
        // something to restore.
        m_active = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~PermissionsEnforced()
    {
        // After a failed capget or capset nothing was changed, and m_saved may hold no usable
        // state to put back.
        if (m_active)
            syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would restore the capabilities a second time, possibly while the first object still
    // relies on them being gone.
    PermissionsEnforced(const PermissionsEnforced &) = delete;
    PermissionsEnforced &operator=(const PermissionsEnforced &) = delete;

    // Whether file permissions bind this thread now. A user other than root counts as bound even
    // when the calls failed; root counts only when the reduction took effect.
    bool active() const { return m_active || ::geteuid() != 0; }

private:
    // The 0 is the thread id and stands for the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

} // namespace

// Qt Test calls the private slots as tests in the order declared here. A slot ending in _data
// fills a table, and the slot of the same name without the ending then runs once per row, reading
// the row with QFETCH.
class TestAppDatabase final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this pair around every test and around every row of a data-driven one, so no
    // row sees the files of another.
    void init();
    void cleanup();

    void freshFileHoldsExactlyTheBaselineSchema();
    void reopeningDoesNotRunTheMigrationAgain();
    void existingTablesWithoutBookkeepingKeepTheirRows();
    void connectionSettings_data();
    void connectionSettings();
    void columnDefaults();
    void duplicatesAreRefused_data();
    void duplicatesAreRefused();
    void idsAreNeverReused_data();
    void idsAreNeverReused();
    void inMemoryDatabasesArePrivate();
    void openErrorKeepsNothingOpen();

    void usableFileOpensWithoutRecovery_data();
    void usableFileOpensWithoutRecovery();
    void damagedFileIsMovedAsideAndReplaced();
    void staleJournalTravelsWithTheBackup();
    void unusableFolderFallsBackToMemory();
    void lockedFileIsWaitedForAndNeverMovedAside_data();
    void lockedFileIsWaitedForAndNeverMovedAside();
    void writesWaitForAnotherProgramsReader();
    void unwritableFileIsLeftAsItIs_data();
    void unwritableFileIsLeftAsItIs();

private:
    // Valid only between init() and cleanup(). The file itself does not exist until a test makes
    // it.
    QString path() const { return m_dir->filePath(u"wex-downloader.db"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAppDatabase::init()
{
    // Assigning here replaces the folder for each run; a failed QVERIFY in init() keeps the test
    // from running without one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAppDatabase::cleanup()
{
    // Deletes the folder and its contents. The databases are locals of the test functions and have
    // been closed by now.
    m_dir.reset();
}

void TestAppDatabase::freshFileHoldsExactlyTheBaselineSchema()
{
    const AppDatabase database(path());
    DatabaseQueue &queue = *database.dbQueue();

    // The list follows the order of creation, which ORDER BY rowid brings out: the bookkeeping
    // table first, then the four baseline tables, then the table of a later migration, six in all.
    // sqlite_sequence is left out of the query because SQLite adds it by itself for AUTOINCREMENT.
    QStringList expected{u"CREATE TABLE reelhold_migrations (identifier TEXT NOT NULL PRIMARY KEY)"_s};
    for (const QString &statement : baselineStatements)
        expected.append(asStored(statement));
    expected.append(u"CREATE TABLE download_totals (finished INTEGER NOT NULL)"_s);
    QCOMPARE(queryTexts(queue, "SELECT sql FROM sqlite_master WHERE type = 'table' "
                               "AND name <> 'sqlite_sequence' ORDER BY rowid"),
             expected);
    // Besides the indexes SQLite makes for keys and UNIQUE columns, those of the queries that
    // run all the time, and the triggers that keep the finished total.
    QCOMPARE(queryTexts(queue, "SELECT name FROM sqlite_master WHERE type <> 'table' "
                               "AND name NOT LIKE 'sqlite_autoindex_%' ORDER BY name"),
             (QStringList{u"download_totals_delete"_s, u"download_totals_insert"_s, u"download_totals_update"_s,
                          u"downloads_by_url"_s, u"downloads_finished"_s, u"downloads_interrupted"_s,
                          u"downloads_unfinished"_s, u"url_history_by_last_fetched"_s}));
    QCOMPARE(queryTexts(queue, "SELECT identifier FROM reelhold_migrations"),
             everyMigration);
}

void TestAppDatabase::reopeningDoesNotRunTheMigrationAgain()
{
    {
        const AppDatabase database(path());
        DownloadRepository(database.dbQueue()).insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
        // Were the migration to run again, it would bring this table back.
        database.dbQueue()->write([](Database &db) { db.execute("DROP TABLE url_history"); });
    }
    // The first connection ended with the block above, so this open meets a finished file with all
    // its bookkeeping, like a second start of the program.
    const AppDatabase reopened(path());
    DatabaseQueue &queue = *reopened.dbQueue();
    QCOMPARE(queryInt(queue, "SELECT count(*) FROM downloads"), 1);
    // Zero means that the dropped table stayed away, and so that the baseline migration was
    // skipped.
    QCOMPARE(queryInt(queue, "SELECT count(*) FROM sqlite_master WHERE name = 'url_history'"), 0);
    QCOMPARE(queryTexts(queue, "SELECT identifier FROM reelhold_migrations"),
             everyMigration);
}

void TestAppDatabase::existingTablesWithoutBookkeepingKeepTheirRows()
{
    // Folds each table into one text, four in all, so that a single comparison covers them.
    // quote() keeps the types apart: the first download reads 1'u''2020-01-02 03:04:05'. The
    // values chosen below differ from the column defaults, such as enabled 0 and fetch_count 7, so
    // a rebuilt row would show.
    const char *dump = "SELECT group_concat(quote(id) || quote(url) || quote(created_at)) FROM downloads "
                       "UNION ALL SELECT group_concat(quote(id) || quote(enabled)) FROM watched_channels "
                       "UNION ALL SELECT group_concat(channel_id || video_id) FROM watched_channel_videos "
                       "UNION ALL SELECT group_concat(url || fetch_count) FROM url_history";
    QStringList before;
    {
        // A bare DatabaseQueue together with the baseline script gives the tables without the
        // record of migrations that AppDatabase keeps.
        DatabaseQueue queue(path());
        queue.write([](Database &db) {
            db.executeScript(baselineStatements.join(u"\n\n"_s));
            db.execute("INSERT INTO downloads (url, title, format_selector, output_dir, created_at) "
                       "VALUES ('u', 't', 'f', '/o', '2020-01-02 03:04:05')");
            // The only finished row. The one above takes the default status 'downloading', so the
            // finished total checked at the end is 1 and not 2.
            db.execute("INSERT INTO downloads (url, title, format_selector, output_dir, status, created_at) "
                       "VALUES ('u2', 't', 'f', '/o', 'completed', '2020-01-02 03:04:06')");
            db.execute("INSERT INTO watched_channels (url, title, enabled, output_dir, output_format) "
                       "VALUES ('c', 't', 0, '/o', 'mp4')");
            db.execute("INSERT INTO watched_channel_videos VALUES (1, 'v')");
            db.execute("INSERT INTO url_history (url, title, fetch_count) VALUES ('l', 't', 7)");
        });
        // Taken before AppDatabase touches the file, and inside the block so that this connection
        // is closed before the next one opens.
        before = queryTexts(queue, dump);
    }
    const AppDatabase database(path());
    QCOMPARE(queryTexts(*database.dbQueue(), dump), before);
    QCOMPARE(queryTexts(*database.dbQueue(), "SELECT identifier FROM reelhold_migrations"),
             everyMigration);
    // The finished total starts from the rows already there.
    QCOMPARE(DownloadRepository(database.dbQueue()).finishedAt(0, 10).total, 1);
}

void TestAppDatabase::connectionSettings_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::addColumn<int>("busyTimeout");
    QTest::newRow("file") << false << int(AppDatabase::defaultLockWait.count());
    QTest::newRow("memory") << true << 0;
}

void TestAppDatabase::connectionSettings()
{
    QFETCH(bool, inMemory);
    QFETCH(int, busyTimeout);
    const AppDatabase database = inMemory ? AppDatabase::inMemory() : AppDatabase(path());
    DatabaseQueue &queue = *database.dbQueue();
    // SQLite keeps this setting per connection, not in the file, so it has to be made on every
    // open.
    QCOMPARE(queryInt(queue, "PRAGMA foreign_keys"), 1);
    QCOMPARE(queryInt(queue, "PRAGMA busy_timeout"), busyTimeout);
    QCOMPARE(queryTexts(queue, "PRAGMA journal_mode"),
             QStringList{inMemory ? u"memory"_s : u"delete"_s});
}

void TestAppDatabase::columnDefaults()
{
    const AppDatabase database(path());
    DatabaseQueue &queue = *database.dbQueue();
    // Names only the columns that have no default and may not be null, so the rest of each row
    // comes from the schema.
    queue.write([](Database &db) {
        db.execute("INSERT INTO downloads (url, title, format_selector, output_dir) "
                   "VALUES ('u', 't', 'f', '/o')");
        db.execute("INSERT INTO watched_channels (url, title, output_dir, output_format) "
                   "VALUES ('c', 't', '/o', 'mp4')");
    });
    QCOMPARE(queryTexts(queue, "SELECT status FROM downloads"), QStringList{u"downloading"_s});
    QCOMPARE(queryTexts(queue, "SELECT enabled || '/' || interval_minutes FROM watched_channels"),
             QStringList{u"1/30"_s});
    const QString createdAt = queryTexts(queue, "SELECT created_at FROM downloads").value(0);
    const QDateTime stamp = QDateTime::fromString(createdAt, u"yyyy-MM-dd HH:mm:ss"_s);
    QVERIFY2(stamp.isValid(), qPrintable(createdAt));
    // SQLite's datetime('now') is UTC but carries no zone, and fromString() takes such a text for
    // local time. The same date and time are therefore rebuilt as UTC; without that, a machine two
    // hours ahead would be off by 7200 seconds. The margin of 5 seconds covers a slow run.
    QVERIFY(qAbs(QDateTime(stamp.date(), stamp.time(), Qt::UTC).secsTo(
                QDateTime::currentDateTimeUtc()))
            < 5);
}

void TestAppDatabase::duplicatesAreRefused_data()
{
    QTest::addColumn<QByteArray>("insert");
    QTest::addColumn<int>("extendedCode");
    // Both refusals share the primary code SQLITE_CONSTRAINT (19). Only the extended code tells
    // them apart: 2067 for a UNIQUE column, 1555 for a primary key.
    QTest::newRow("same link") << "INSERT INTO url_history (url, title) VALUES ('l', 't')"_ba
                               << SQLITE_CONSTRAINT_UNIQUE;
    QTest::newRow("same seen video")
        << "INSERT INTO watched_channel_videos (channel_id, video_id) VALUES (1, 'v')"_ba
        << SQLITE_CONSTRAINT_PRIMARYKEY;
}

void TestAppDatabase::duplicatesAreRefused()
{
    QFETCH(QByteArray, insert);
    QFETCH(int, extendedCode);
    const AppDatabase database(path());
    // The first insert stands outside thrownBy, so only the second, identical one can supply the
    // expected error.
    database.dbQueue()->write([&](Database &db) { db.execute(insert); });
    const auto error = thrownBy<DatabaseError>([&] {
        database.dbQueue()->write([&](Database &db) { db.execute(insert); });
    });
    QVERIFY(error);
    QCOMPARE(error->extendedResultCode(), extendedCode);
}

void TestAppDatabase::idsAreNeverReused_data()
{
    // Each insert runs three times. url_history has a UNIQUE url, so its row uses random() to stay
    // clear of that rule.
    QTest::addColumn<QByteArray>("insert");
    QTest::addColumn<QByteArray>("deleteHighest");
    QTest::newRow("downloads")
        << "INSERT INTO downloads (url, title, format_selector, output_dir) VALUES (random(), 't', 'f', '/o') RETURNING id"_ba
        << "DELETE FROM downloads WHERE id = (SELECT max(id) FROM downloads)"_ba;
    QTest::newRow("watched_channels")
        << "INSERT INTO watched_channels (url, title, output_dir, output_format) VALUES ('c', 't', '/o', 'mp4') RETURNING id"_ba
        << "DELETE FROM watched_channels WHERE id = (SELECT max(id) FROM watched_channels)"_ba;
    QTest::newRow("url_history")
        << "INSERT INTO url_history (url, title) VALUES (random(), 't') RETURNING id"_ba
        << "DELETE FROM url_history WHERE id = (SELECT max(id) FROM url_history)"_ba;
}

void TestAppDatabase::idsAreNeverReused()
{
    QFETCH(QByteArray, insert);
    QFETCH(QByteArray, deleteHighest);
    const AppDatabase database(path());
    auto insertOne = [&] {
        return database.dbQueue()->write([&](Database &db) {
            Statement statement = db.prepare(insert);
            statement.step();
            // The id belongs to the row that step() produced, so it is copied out before the
            // statement is used further.
            const qint64 id = statement.int64(0);
            statement.run();
            return id;
        });
    };
    // The ids go 1, 2, then 2 is deleted, then 3. A plain INTEGER PRIMARY KEY would take the
    // highest id present plus one and hand out 2 again; AUTOINCREMENT remembers the highest id
    // ever used.
    QCOMPARE(insertOne(), 1);
    QCOMPARE(insertOne(), 2);
    database.dbQueue()->write([&](Database &db) { db.execute(deleteHighest); });
    QCOMPARE(insertOne(), 3);
}

void TestAppDatabase::inMemoryDatabasesArePrivate()
{
    // Both databases are open at the same time, as a shared one would reveal itself only then.
    const AppDatabase first = AppDatabase::inMemory();
    const AppDatabase second = AppDatabase::inMemory();
    DownloadRepository(first.dbQueue()).insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    QCOMPARE(DownloadRepository(first.dbQueue()).list().size(), 1);
    QCOMPARE(DownloadRepository(second.dbQueue()).list().size(), 0);
    QCOMPARE(queryTexts(*second.dbQueue(), "SELECT identifier FROM reelhold_migrations"),
             everyMigration);
}

void TestAppDatabase::openErrorKeepsNothingOpen()
{
    writeFile(path(), QByteArray(8192, '\x5a'));
    // Counted after the damaged file was written and closed, so that only the failed open can
    // change the number.
    const qsizetype openBefore = openFileCount();
    // The plain constructor reports damage by throwing, unlike openOrRecover(). An object whose
    // constructor throws gets no destructor call, so the handle has to be released on the way out;
    // the second count checks that.
    const auto error = thrownBy<DatabaseError>([&] { AppDatabase database(path()); });
    QVERIFY(error);
    QCOMPARE(error->resultCode(), SQLITE_NOTADB);
    QCOMPARE(error->what(), "file is not a database");
    QCOMPARE(openFileCount(), openBefore);
}

void TestAppDatabase::usableFileOpensWithoutRecovery_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("no file") << u"none"_s;
    // SQLite takes a file of zero bytes for a new, empty database, so it must not count as
    // damaged.
    QTest::newRow("empty file") << u"empty"_s;
    QTest::newRow("existing database") << u"existing"_s;
}

void TestAppDatabase::usableFileOpensWithoutRecovery()
{
    QFETCH(QString, state);
    if (state == u"empty"_s)
        writeFile(path(), QByteArray());
    if (state == u"existing"_s)
        DownloadRepository(AppDatabase(path()).dbQueue()).insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    // A recovery earlier in the run must not linger into this answer.
    writeFile(m_dir->filePath(u"bad.db"_s), QByteArray(4096, 'x'));
    // The returned database is dropped at once; only the recovery it records matters here.
    AppDatabase::openOrRecover(m_dir->filePath(u"bad.db"_s));
    // Makes sure that there is an old answer to clear. Otherwise the nullopt expected below would
    // prove nothing.
    QVERIFY(AppDatabase::recovery());

    const AppDatabase database = AppDatabase::openOrRecover(path());
    QCOMPARE(AppDatabase::recovery(), std::nullopt);
    QCOMPARE(database.dbQueue()->path(), path());
    QCOMPARE(queryInt(*database.dbQueue(), "SELECT count(*) FROM downloads"),
             state == u"existing"_s ? 1 : 0);
    // The backup of bad.db may lie in the same folder, so the pattern names the file under test.
    QVERIFY(QDir(m_dir->path()).entryList({u"wex-downloader.db.corrupt-*"_s}).isEmpty());
}

void TestAppDatabase::damagedFileIsMovedAsideAndReplaced()
{
    const QByteArray garbage = QByteArray("not a database ").repeated(500);
    writeFile(path(), garbage);

    // The backup name ends in the time of the move in whole seconds. Readings before and after the
    // open bracket it without assuming how long the open takes.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const AppDatabase database = AppDatabase::openOrRecover(path());
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const std::optional<DatabaseRecovery> recovery = AppDatabase::recovery();
    QVERIFY(recovery);
    QCOMPARE(recovery->kind(), DatabaseRecovery::Kind::replaced);
    const QString backup = recovery->backupPath();
    const QString prefix = path() + u".corrupt-"_s;
    QVERIFY2(backup.startsWith(prefix), qPrintable(backup));
    bool isNumber = false;
    // What follows the prefix must be a number and nothing else; for a name ending in
    // ".corrupt-1700000000" that is 1700000000. isNumber is needed because a failed conversion
    // just gives 0.
    const qint64 seconds = backup.mid(prefix.size()).toLongLong(&isNumber);
    QVERIFY2(isNumber && seconds >= before && seconds <= after, qPrintable(backup));
    QCOMPARE(readFile(backup), garbage);

    QCOMPARE(database.dbQueue()->path(), path());
    QCOMPARE(queryTexts(*database.dbQueue(), "SELECT identifier FROM reelhold_migrations"),
             everyMigration);
    QCOMPARE(queryInt(*database.dbQueue(), "SELECT count(*) FROM downloads"), 0);
    // The listing is sorted by name, which puts the shorter name first. Exactly two files also
    // means that no journal was left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             (QStringList{u"wex-downloader.db"_s, QFileInfo(backup).fileName()}));
}

void TestAppDatabase::staleJournalTravelsWithTheBackup()
{
    // A journal that the failed open leaves in place (SQLite plays back and removes only
    // a journal whose header is set). The fresh file's first open would delete it.
    const QByteArray journal = QByteArray(8, '\0') + QByteArray(2040, '\x01');
    writeFile(path(), QByteArray(4096, 'x'));
    writeFile(path() + u"-journal"_s, journal);

    const AppDatabase database = AppDatabase::openOrRecover(path());
    const std::optional<DatabaseRecovery> recovery = AppDatabase::recovery();
    QVERIFY(recovery);
    QCOMPARE(recovery->kind(), DatabaseRecovery::Kind::replaced);

    // The journal belongs to the damaged file and goes where it went.
    QCOMPARE(readFile(recovery->backupPath() + u"-journal"_s), journal);
    QVERIFY(!QFile::exists(path() + u"-journal"_s));
    // The new file must be sound and, with the insert below, writable, so nothing of the old
    // journal was applied to it.
    QCOMPARE(queryTexts(*database.dbQueue(), "PRAGMA integrity_check"), QStringList{u"ok"_s});
    DownloadRepository(database.dbQueue()).insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    QCOMPARE(DownloadRepository(database.dbQueue()).list().size(), 1);
}

void TestAppDatabase::unusableFolderFallsBackToMemory()
{
    // Below a regular file no folder can be made, whatever the user's rights.
    const QString blocker = m_dir->filePath(u"file.txt"_s);
    writeFile(blocker, "in the way");
    const QString target = blocker + u"/sub/wex-downloader.db"_s;

    const AppDatabase database = AppDatabase::openOrRecover(target);
    QCOMPARE(AppDatabase::recovery(), DatabaseRecovery::inMemory());
    QCOMPARE(database.dbQueue()->path(), u":memory:"_s);

    const DownloadRepository downloads(database.dbQueue());
    downloads.insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    QCOMPARE(downloads.list().size(), 1);
    // Hidden entries are listed as well, so that any file left by the attempt would show.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{u"file.txt"_s});
    QCOMPARE(readFile(blocker), "in the way"_ba);
}

void TestAppDatabase::lockedFileIsWaitedForAndNeverMovedAside_data()
{
    // Each row gives the lock another connection takes, when it lets go, and whether the real file
    // must be open in the end.
    QTest::addColumn<QByteArray>("lockingSql");
    QTest::addColumn<int>("releaseAfterMs"); // -1: held until the open has given up
    QTest::addColumn<bool>("opensTheFile");

    // BEGIN alone takes no lock; the SELECT makes it a shared one. Such a reader does not stop the
    // open even when it stays, whereas BEGIN IMMEDIATE does, although SQLite would still allow
    // reading beside it.
    const QByteArray reader = "BEGIN; SELECT count(*) FROM downloads;";
    QTest::newRow("reader, held") << reader << -1 << true;
    QTest::newRow("writer, released") << "BEGIN IMMEDIATE"_ba << 400 << true;
    QTest::newRow("exclusive, released") << "BEGIN EXCLUSIVE"_ba << 400 << true;
    QTest::newRow("writer, held") << "BEGIN IMMEDIATE"_ba << -1 << false;
    QTest::newRow("exclusive, held") << "BEGIN EXCLUSIVE"_ba << -1 << false;
}

void TestAppDatabase::lockedFileIsWaitedForAndNeverMovedAside()
{
    QFETCH(QByteArray, lockingSql);
    QFETCH(int, releaseAfterMs);
    QFETCH(bool, opensTheFile);
    // The temporary AppDatabase is gone at the end of this statement, so the only lock met later
    // is that of the other connection.
    DownloadRepository(AppDatabase(path()).dbQueue()).insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    const QByteArray before = readFile(path());

    std::optional<AppDatabase> database;
    // A lock released after 400 ms leaves ample room within 10000 ms. One that is never released
    // has to be waited out in full, so 300 ms keeps those rows short.
    const auto wait = std::chrono::milliseconds(releaseAfterMs >= 0 ? 10000 : 300);
    {
        // The block keeps the lock in place for the whole open. The optional stands outside so
        // that the database outlives it.
        ForeignConnection other(path(), lockingSql.constData());
        QVERIFY(other.holdsLock());
        if (releaseAfterMs >= 0)
            other.releaseAfter(std::chrono::milliseconds(releaseAfterMs));
        database = AppDatabase::openOrRecover(path(), wait);
    }

    QCOMPARE(QDir(m_dir->path()).entryList({u"*.corrupt-*"_s}), QStringList());
    if (opensTheFile) {
        QCOMPARE(AppDatabase::recovery(), std::nullopt);
        QCOMPARE(database->dbQueue()->path(), path());
        QCOMPARE(DownloadRepository(database->dbQueue()).list().size(), 1);
        // The wait given to the open stays in force for later statements on the connection.
        QCOMPARE(queryInt(*database->dbQueue(), "PRAGMA busy_timeout"), int(wait.count()));
    } else {
        // A locked file is healthy, so it is reported as locked and left byte for byte as it was,
        // while the program works in memory.
        QCOMPARE(AppDatabase::recovery(), DatabaseRecovery::locked(path()));
        QCOMPARE(database->dbQueue()->path(), u":memory:"_s);
        QCOMPARE(readFile(path()), before);
    }
}

// A backup tool or a database browser reading the file: a download's outcome written meanwhile
// waits for it instead of being lost.
void TestAppDatabase::writesWaitForAnotherProgramsReader()
{
    const AppDatabase database = AppDatabase::openOrRecover(path(), std::chrono::milliseconds(10000));
    const DownloadRepository downloads(database.dbQueue());
    const qint64 id = downloads.insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);

    ForeignConnection reader(path(), "BEGIN; SELECT count(*) FROM downloads;");
    QVERIFY(reader.holdsLock());
    // Must be arranged before setStatus(), which holds up this thread until the reader is gone.
    // The commit needs an exclusive lock, and the reader's shared lock bars it for about 300 ms,
    // well within the 10000 ms allowed.
    reader.releaseAfter(std::chrono::milliseconds(300));
    downloads.setStatus(id, DownloadStatus::completed);
    QCOMPARE(downloads.status(id), DownloadStatus::completed);
}

void TestAppDatabase::unwritableFileIsLeftAsItIs_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::addColumn<bool>("fileReadOnly");
    QTest::newRow("read-only folder") << true << false;
    QTest::newRow("read-only file") << false << true;
}

void TestAppDatabase::unwritableFileIsLeftAsItIs()
{
    QFETCH(bool, folderReadOnly);
    QFETCH(bool, fileReadOnly);
    // A folder of its own, so that taking away the write permission does not touch the temporary
    // folder around it.
    const QString folder = m_dir->filePath(u"data"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + u"/wex-downloader.db"_s;
    DownloadRepository(AppDatabase(file).dbQueue()).insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    const QByteArray before = readFile(file);
    // The execute bits let the folder be entered; without them the file inside could not even be
    // reached, which would be a different failure.
    const auto readOnly = QFile::ReadOwner | QFile::ReadUser | QFile::ExeOwner | QFile::ExeUser;
    if (fileReadOnly)
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser));
    if (folderReadOnly)
        QVERIFY(QFile::setPermissions(folder, readOnly));

    std::optional<AppDatabase> database;
    {
        // Covers only the open, so the clean-up and the checks below run with the usual rights
        // again.
        const PermissionsEnforced enforced;
        if (!enforced.active())
            QSKIP("running as root without the right to drop the permission overrides");
        database = AppDatabase::openOrRecover(file);
    }
    // Comes before the checks because a failed QCOMPARE leaves the function at once, and cleanup()
    // could not delete files from a folder that is still read-only.
    QFile::setPermissions(folder, readOnly | QFile::WriteOwner | QFile::WriteUser);

    QCOMPARE(AppDatabase::recovery(), DatabaseRecovery::readOnly(file));
    QCOMPARE(database->dbQueue()->path(), u":memory:"_s);
    // A single file means neither a backup nor a journal was made beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{u"wex-downloader.db"_s});
    QCOMPARE(readFile(file), before);
    // The database in memory still has to accept writes; an exception here would fail the test.
    DownloadRepository(database->dbQueue()).insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
}

// Supplies main() with a QCoreApplication, so the tests need no display. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestAppDatabase)
#include "tst_app_database.moc"
