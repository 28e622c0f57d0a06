/*
 * Tests the SQLite layer: transactions, error codes, value binding, column reads, failed opens,
 * locking and migrations. Before each test, and each row of a data-driven one, init makes a fresh
 * folder and a queue on a new file with the table t, so nothing carries over. The tests pass
 * closures to the queue's read or write, which give them a Database to run statements on, and then
 * check the outcome through further calls. The ticket lock is also tested by itself, and the
 * migrator runs against the same queue.
 */
#include "StoreTestSupport.h"

#include "data/DatabaseError.h"
#include "data/DatabaseMigrator.h"
#include "data/DatabaseQueue.h"
#include "data/FifoTicketLock.h"
#include "data/RecordDecodingError.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

using Binder = std::function<void(Statement &)>;
// Lets a closure be stored in a QTest data table, where addColumn and QFETCH need a type known to
// the meta-object system.
Q_DECLARE_METATYPE(Binder)

class TestDatabaseQueue final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writeCommitsOnReturnAndRollsBackOnThrow();
    void failingStatementRollsBackTheWholeWrite();
    void readRefusesChanges_data();
    void readRefusesChanges();
    void errorsKeepSqliteCodesAndWording_data();
    void errorsKeepSqliteCodesAndWording();
    void bindsValues_data();
    void bindsValues();
    void sameStatementTextCanBeNested();
    void readsColumnsByName();
    void nestedAccessIsRefusedInsteadOfDeadlocking();
    void lockedFileFailsAtOnce();
    void openingFailsAndKeepsNothingOpen_data();
    void openingFailsAndKeepsNothingOpen();

    void ticketLockServesInArrivalOrder();
    void concurrentWritesNeverInterleave();

    void migrationsRunOnceInOrder();
    void failedMigrationLeavesNothingBehind();

private:
    QString path() const { return m_dir->filePath(u"test.db"_s); }

    // Declared before the queue because members are destroyed in reverse order: the queue goes
    // first, then the folder holding its file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<DatabaseQueue> m_queue;
};

void TestDatabaseQueue::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_queue = std::make_shared<DatabaseQueue>(path());
    m_queue->write([](Database &db) {
        // The constraints on name are what the error tests violate. Column v has no declared type,
        // so it keeps integers and NULL as they were given.
        db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, v)");
    });
}

void TestDatabaseQueue::cleanup()
{
    // The queue is let go before the folder, so the folder is not removed while this fixture still
    // holds a queue on a file inside it.
    m_queue.reset();
    m_dir.reset();
}

void TestDatabaseQueue::writeCommitsOnReturnAndRollsBackOnThrow()
{
    m_queue->write([](Database &db) { db.execute("INSERT INTO t (name) VALUES ('kept')"); });

    // The closure's own exception comes out unchanged, and its statements are undone.
    const auto error = thrownBy<std::domain_error>([&] {
        m_queue->write([](Database &db) {
            db.execute("INSERT INTO t (name) VALUES ('undone')");
            throw std::domain_error("closure gave up");
        });
    });
    QVERIFY(error);
    QCOMPARE(error->what(), "closure gave up");
    QCOMPARE(queryTexts(*m_queue, "SELECT name FROM t"), QStringList{u"kept"_s});

    // The connection is left outside any transaction, ready for the next caller.
    m_queue->write([](Database &db) { db.execute("INSERT INTO t (name) VALUES ('after')"); });
    // Two rows, 'kept' and 'after': the insert that was undone is not counted.
    QCOMPARE(queryInt(*m_queue, "SELECT count(*) FROM t"), 2);
}

void TestDatabaseQueue::failingStatementRollsBackTheWholeWrite()
{
    // Committed in a write of its own, so the failure below cannot undo it.
    m_queue->write([](Database &db) { db.execute("INSERT INTO t (name) VALUES ('a')"); });
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_queue->write([](Database &db) {
        // This insert succeeds. SQLite by itself would undo only the failing statement after it,
        // so the absence of 'b' at the end shows that the queue rolled back the whole transaction.
        db.execute("INSERT INTO t (name) VALUES ('b')");
        db.execute("INSERT INTO t (name) VALUES ('a')");  // unique violation
    }));
    QCOMPARE(queryTexts(*m_queue, "SELECT name FROM t"), QStringList{u"a"_s});
}

void TestDatabaseQueue::readRefusesChanges_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::newRow("insert") << "INSERT INTO t (name) VALUES ('x')"_ba;
    QTest::newRow("update") << "UPDATE t SET v = 1"_ba;
    QTest::newRow("delete") << "DELETE FROM t"_ba;
    QTest::newRow("create") << "CREATE TABLE other (x)"_ba;
}

void TestDatabaseQueue::readRefusesChanges()
{
    QFETCH(QByteArray, sql);
    // Gives the update and delete cases a row to act on. Its name differs from the 'x' of the
    // insert case, which must succeed later without a unique violation.
    m_queue->write([](Database &db) { db.execute("INSERT INTO t (name, v) VALUES ('row', 0)"); });

    const auto error = thrownBy<DatabaseError>([&] {
        m_queue->read([&](Database &db) { db.execute(sql); });
    });
    QVERIFY(error);
    QCOMPARE(error->resultCode(), SQLITE_READONLY);

    // The read-only state ends with the read: the same statement now works in a write.
    m_queue->write([&](Database &db) { db.execute(sql); });
}

void TestDatabaseQueue::errorsKeepSqliteCodesAndWording_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<int>("extendedCode");
    QTest::addColumn<QString>("message");
    // An extended code carries the primary code in its low byte. SQLITE_CONSTRAINT_UNIQUE is 2067,
    // which is 19 + 8 * 256, and 19 is SQLITE_CONSTRAINT. The syntax and missing table cases have
    // no finer code, so both columns hold SQLITE_ERROR.
    QTest::newRow("unique") << "INSERT INTO t (name) VALUES ('taken')"_ba << SQLITE_CONSTRAINT
                            << SQLITE_CONSTRAINT_UNIQUE << u"UNIQUE constraint failed: t.name"_s;
    QTest::newRow("not null") << "INSERT INTO t (name) VALUES (NULL)"_ba << SQLITE_CONSTRAINT
                              << SQLITE_CONSTRAINT_NOTNULL << u"NOT NULL constraint failed: t.name"_s;
    QTest::newRow("syntax") << "SELEC 1"_ba << SQLITE_ERROR << SQLITE_ERROR
                            << uR"(near "SELEC": syntax error)"_s;
    QTest::newRow("no table") << "SELECT * FROM missing"_ba << SQLITE_ERROR << SQLITE_ERROR
                              << u"no such table: missing"_s;
}

void TestDatabaseQueue::errorsKeepSqliteCodesAndWording()
{
    QFETCH(QByteArray, sql);
    QFETCH(int, resultCode);
    QFETCH(int, extendedCode);
    QFETCH(QString, message);
    // Only the "unique" case collides with this row; the other statements fail whatever the table
    // holds.
    m_queue->write([](Database &db) { db.execute("INSERT INTO t (name) VALUES ('taken')"); });

    const auto error = thrownBy<DatabaseError>([&] {
        m_queue->write([&](Database &db) { db.execute(sql); });
    });
    QVERIFY(error);
    QCOMPARE(error->resultCode(), resultCode);
    QCOMPARE(error->extendedResultCode(), extendedCode);
    QCOMPARE(QString::fromUtf8(error->what()), message);
}

void TestDatabaseQueue::bindsValues_data()
{
    QTest::addColumn<Binder>("binder");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("quoted");

    QTest::newRow("text") << Binder([](Statement &s) { s.bindAll(u"it's"_s); }) << u"text"_s
                          << u"'it''s'"_s;
    QTest::newRow("non-ASCII text")
        << Binder([](Statement &s) { s.bindAll(u"Tiếng Việt 🎬"_s); }) << u"text"_s
        << u"'Tiếng Việt 🎬'"_s;
    // A default-made QString is a value, not a missing one: NOT NULL columns must accept it.
    QTest::newRow("null QString") << Binder([](Statement &s) { s.bindAll(QString()); })
                                  << u"text"_s << u"''"_s;
    QTest::newRow("nullopt") << Binder([](Statement &s) { s.bindAll(std::nullopt); })
                             << u"null"_s << u"NULL"_s;
    QTest::newRow("absent optional")
        << Binder([](Statement &s) { s.bindAll(std::optional<QString>()); }) << u"null"_s
        << u"NULL"_s;
    QTest::newRow("present optional")
        << Binder([](Statement &s) { s.bindAll(std::optional<QString>(u"x"_s)); }) << u"text"_s
        << u"'x'"_s;
    QTest::newRow("true") << Binder([](Statement &s) { s.bindAll(true); }) << u"integer"_s
                          << u"1"_s;
    QTest::newRow("false") << Binder([](Statement &s) { s.bindAll(false); }) << u"integer"_s
                           << u"0"_s;
    // A value that would be damaged by passing through a 32-bit integer or a double, so the exact
    // digits prove that all 64 bits arrive.
    QTest::newRow("int64 max")
        << Binder([](Statement &s) { s.bindAll(std::numeric_limits<qint64>::max()); })
        << u"integer"_s << u"9223372036854775807"_s;
    QTest::newRow("negative int") << Binder([](Statement &s) { s.bindAll(-30); }) << u"integer"_s
                                  << u"-30"_s;
}

void TestDatabaseQueue::bindsValues()
{
    QFETCH(Binder, binder);
    QFETCH(QString, type);
    QFETCH(QString, quoted);
    // Both uses of ?1 share one parameter, so a single bound value feeds both columns. typeof
    // gives the storage class and quote the SQL literal, so it's comes back as text and 'it''s'.
    // write passes the closure's return value on to the caller.
    const QStringList stored = m_queue->write([&](Database &db) {
        Statement statement = db.prepare("SELECT typeof(?1), quote(?1)");
        binder(statement);
        statement.step();
        return QStringList{statement.text(0), statement.text(1)};
    });
    QCOMPARE(stored, (QStringList{type, quoted}));
}

void TestDatabaseQueue::sameStatementTextCanBeNested()
{
    m_queue->write([](Database &db) {
        db.execute("INSERT INTO t (name) VALUES ('a'), ('b'), ('c')");
    });
    // Running a statement while another of the same text is still stepping must not
    // reset the outer one.
    const QStringList pairs = m_queue->read([](Database &db) {
        QStringList result;
        Statement outer = db.prepare("SELECT name FROM t ORDER BY name");
        while (outer.step()) {
            // Prepared anew on each pass with the outer statement's exact text. If both shared one
            // underlying statement, stepping this one would move the outer cursor.
            Statement inner = db.prepare("SELECT name FROM t ORDER BY name");
            inner.step();
            result.append(outer.text(0) + inner.text(0));
        }
        return result;
    });
    // The inner statement always stops at its first row, 'a', while the outer one advances through
    // a, b and c, which gives aa, ba and ca.
    QCOMPARE(pairs, (QStringList{u"aa"_s, u"ba"_s, u"ca"_s}));
}

void TestDatabaseQueue::readsColumnsByName()
{
    m_queue->write([](Database &db) { db.execute("INSERT INTO t (name, v) VALUES ('n', NULL)"); });
    m_queue->read([](Database &db) {
        Statement row = db.prepare("SELECT v, name FROM t");
        QVERIFY(row.step());
        // The index is the position in the select list, so v is 0 and name is 1. The next check
        // shows that the lookup ignores case.
        QCOMPARE(row.columnIndex(QLatin1StringView("name")), 1);
        QCOMPARE(row.columnIndex(QLatin1StringView("NAME")), 1);
        QCOMPARE(row.text(row.columnIndex(QLatin1StringView("name"))), u"n"_s);
        QCOMPARE(row.optionalText(0), std::nullopt);
        // The table has an id column but the query does not select it, so the lookup must fail.
        // The two checks after it read the NULL in column 0 with text and int64, which throw where
        // optionalText gives nullopt.
        QVERIFY_THROWS_EXCEPTION(RecordDecodingError, row.columnIndex(QLatin1StringView("id")));
        QVERIFY_THROWS_EXCEPTION(RecordDecodingError, row.text(0));
        QVERIFY_THROWS_EXCEPTION(RecordDecodingError, row.int64(0));
    });
}

void TestDatabaseQueue::nestedAccessIsRefusedInsteadOfDeadlocking()
{
    // The inner read comes from the thread that is already inside write, so waiting for its turn
    // would mean waiting for itself. It throws std::logic_error instead, which also leaves through
    // the outer write.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, m_queue->write([&](Database &) {
        m_queue->read([](Database &) {});
    }));
    // The refused call released nothing it did not hold: the queue still serves.
    QCOMPARE(queryInt(*m_queue, "SELECT count(*) FROM t"), 0);
}

void TestDatabaseQueue::lockedFileFailsAtOnce()
{
    // Another process holding the write lock: no busy timeout, so the write fails at once.
    sqlite3 *other = nullptr;
    // A separate connection plays the other process, since SQLite's file locks also apply between
    // connections within one process.
    QCOMPARE(sqlite3_open(path().toUtf8().constData(), &other), SQLITE_OK);
    // An exclusive lock keeps out readers as well as writers here, which is why the read further
    // down is also expected to fail with SQLITE_BUSY.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    QElapsedTimer timer;
    timer.start();
    const auto writeError = thrownBy<DatabaseError>([&] {
        m_queue->write([](Database &db) { db.execute("INSERT INTO t (name) VALUES ('x')"); });
    });
    const auto readError = thrownBy<DatabaseError>([&] { queryInt(*m_queue, "SELECT count(*) FROM t"); });
    const qint64 elapsed = timer.elapsed();

    // The lock is released before any check on the results, because a failing QVERIFY or QCOMPARE
    // returns at once and would leave the other connection open.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QVERIFY(writeError);
    QCOMPARE(writeError->resultCode(), SQLITE_BUSY);
    QVERIFY(readError);
    QCOMPARE(readError->resultCode(), SQLITE_BUSY);
    // The limit covers the failed write and the failed read together.
    QVERIFY2(elapsed < 500, qPrintable(u"waited %1 ms"_s.arg(elapsed)));

    // Once the other process lets go, the same connection works again.
    m_queue->write([](Database &db) { db.execute("INSERT INTO t (name) VALUES ('x')"); });
}

void TestDatabaseQueue::openingFailsAndKeepsNothingOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("resultCode");
    QTest::newRow("not a database") << u"garbage"_s << SQLITE_NOTADB;
    QTest::newRow("a folder") << u"folder"_s << SQLITE_CANTOPEN;
    // SQLite can create a missing database file but not the folders above it.
    QTest::newRow("missing folder") << u"missing"_s << SQLITE_CANTOPEN;
}

void TestDatabaseQueue::openingFailsAndKeepsNothingOpen()
{
    QFETCH(QString, kind);
    QFETCH(int, resultCode);
    QString target = m_dir->filePath(kind);
    // 4096 bytes of 'x' lack the SQLite header. sqlite3_open does not read the header, so getting
    // SQLITE_NOTADB from the constructor means that it also accesses the content before it
    // returns.
    if (kind == u"garbage"_s)
        writeFile(target, QByteArray(4096, 'x'));
    else if (kind == u"folder"_s)
        QDir().mkpath(target);
    else
        target = m_dir->filePath(u"missing/sub/test.db"_s);

    // Counted after the target is prepared, so that only the constructor can change the number. A
    // constructor that throws never gets its destructor run, so it has to close the connection
    // itself on failure.
    const qsizetype openBefore = openFileCount();
    const auto error = thrownBy<DatabaseError>([&] { DatabaseQueue queue(target); });
    QVERIFY(error);
    QCOMPARE(error->resultCode(), resultCode);
    QCOMPARE(openFileCount(), openBefore);
}

void TestDatabaseQueue::ticketLockServesInArrivalOrder()
{
    constexpr int waiterCount = 6;
    FifoTicketLock lock;
    std::vector<int> served;
    std::vector<std::thread> waiters;

    // Held by the main thread while the waiters line up, so that none is served before all six are
    // in the queue.
    lock.lock();
    // queueLength counts the holder as well as the waiters. It is 2 once waiter 0 has arrived and
    // 7 once waiter 5 has, hence the i + 2 below.
    for (int i = 0; i < waiterCount; ++i) {
        waiters.emplace_back([&, i] {
            lock.lock();
            // Runs while the lock is held, so the vector needs no other guard.
            served.push_back(i);
            lock.unlock();
        });
        // Let this waiter take its place in line before the next one arrives.
        QTRY_COMPARE(lock.queueLength(), size_t(i + 2));
    }
    lock.unlock();
    for (std::thread &waiter : waiters)
        waiter.join();

    QCOMPARE(served, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    QCOMPARE(lock.queueLength(), size_t(0));
}

void TestDatabaseQueue::concurrentWritesNeverInterleave()
{
    constexpr int threadCount = 8;
    constexpr int writesPerThread = 100;
    m_queue->write([](Database &db) { db.execute("INSERT INTO t (name, v) VALUES ('counter', 0)"); });

    // Read-modify-write in separate statements: overlapping transactions would lose updates.
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            // Makes the threads start writing together, so that they really compete for the queue.
            start.arrive_and_wait();
            for (int n = 0; n < writesPerThread; ++n) {
                // The read and the update share one closure and so one transaction. Split over two
                // queue calls, another thread could write in between and its increment would be
                // overwritten.
                m_queue->write([](Database &db) {
                    Statement read = db.prepare("SELECT v FROM t WHERE name = 'counter'");
                    read.step();
                    const qint64 value = read.int64(0);
                    db.execute("UPDATE t SET v = ? WHERE name = 'counter'", value + 1);
                });
                // The value is ignored. The call mixes reads in among the writes of the other
                // threads, so the queue also has to switch between the two kinds of access.
                queryInt(*m_queue, "SELECT v FROM t WHERE name = 'counter'");
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // 8 threads times 100 writes gives 800. Each lost update would leave the counter lower.
    QCOMPARE(queryInt(*m_queue, "SELECT v FROM t WHERE name = 'counter'"),
             threadCount * writesPerThread);
}

void TestDatabaseQueue::migrationsRunOnceInOrder()
{
    // Builds a migration that appends its name to a log table, so the log shows which migrations
    // ran, how often and in what order. Whichever runs first creates the table. The closure keeps
    // only the pointer, which is fine for the string literals passed here.
    auto logging = [](const char *name) {
        return [name](Database &db) {
            db.execute("CREATE TABLE IF NOT EXISTS log (entry TEXT)");
            db.execute("INSERT INTO log (entry) VALUES (?)", QString::fromLatin1(name));
        };
    };
    DatabaseMigrator first;
    // The identifiers sort the other way round from their registration, so a log starting with b,
    // a shows that registration order decides.
    first.registerMigration(u"b_second"_s, logging("b"));
    first.registerMigration(u"a_first"_s, logging("a"));
    first.migrate(*m_queue);
    // The second call finds both identifiers recorded and runs nothing; otherwise the log would
    // hold b and a twice.
    first.migrate(*m_queue);

    // A later build with one more migration runs only the new one.
    DatabaseMigrator later;
    later.registerMigration(u"b_second"_s, logging("b"));
    later.registerMigration(u"a_first"_s, logging("a"));
    later.registerMigration(u"c_third"_s, logging("c"));
    later.migrate(*m_queue);

    QCOMPARE(queryTexts(*m_queue, "SELECT entry FROM log ORDER BY rowid"),
             (QStringList{u"b"_s, u"a"_s, u"c"_s}));
    QCOMPARE(queryTexts(*m_queue, "SELECT identifier FROM reelhold_migrations ORDER BY rowid"),
             (QStringList{u"b_second"_s, u"a_first"_s, u"c_third"_s}));
}

void TestDatabaseQueue::failedMigrationLeavesNothingBehind()
{
    bool laterRan = false;
    DatabaseMigrator migrator;
    migrator.registerMigration(u"one"_s, [](Database &db) { db.execute("CREATE TABLE one (x)"); });
    migrator.registerMigration(u"two"_s, [](Database &db) {
        // This statement succeeds before the next one fails. SQLite's schema changes are
        // transactional, so the rollback must remove table two again, as the last check confirms.
        db.execute("CREATE TABLE two (x)");
        db.execute("CREATE TABLE one (x)");  // fails: exists
    });
    // Must not run: migrate stops at the first migration that throws.
    migrator.registerMigration(u"three"_s, [&](Database &) { laterRan = true; });

    const auto error = thrownBy<DatabaseError>([&] { migrator.migrate(*m_queue); });
    QVERIFY(error);
    QCOMPARE(error->what(), "table one already exists");
    QVERIFY(!laterRan);
    // Migration one stays applied and recorded although two failed, so each migration commits on
    // its own and not as part of one large transaction.
    QCOMPARE(queryTexts(*m_queue, "SELECT identifier FROM reelhold_migrations"),
             QStringList{u"one"_s});
    QCOMPARE(queryInt(*m_queue, "SELECT count(*) FROM sqlite_master WHERE name = 'two'"), 0);
}

QTEST_GUILESS_MAIN(TestDatabaseQueue)
#include "tst_database_queue.moc"
