/*
 * Runs DownloadRepository against a real SQLite file instead of a mock. Each test function, and
 * each data row of one, gets a new database in its own temporary directory, so ids start at 1 and
 * tests can name rows by literal id. Most tests write through the repository and read back through
 * it. Where its interface cannot plant or show a value, they go to the same file with raw SQL
 * through m_queue or a second DatabaseQueue. Rows with an invalid expected date or an empty
 * expected status stand for stored text that must be rejected.
 */
#include "StoreTestSupport.h"

#include "data/AppDatabase.h"
#include "data/DownloadRepository.h"
#include "data/RecordDecodingError.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <latch>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

using OptionalText = std::optional<QString>;
// Test data columns are stored by meta type, so the optional types used in addColumn and QFETCH
// are declared here. The alias gives the optional text a short name to use in both places.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(std::optional<DownloadStatus>)

// Statuses serve as set and dictionary keys.
static_assert(std::is_same_v<decltype(QSet<DownloadStatus>().contains(DownloadStatus::error)), bool>);

class TestDownloadRepository final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void statusRawTexts_data();
    void statusRawTexts();

    void idsGrowAndAreNeverReused();
    void insertedRecordReadsBack();
    void setStatusWritesBothColumns_data();
    void setStatusWritesBothColumns();
    void lookupsById();
    void reconcileTouchesOnlyUnfinishedRecords();
    void unknownStatusText();
    void listOrdersByIdNotByDate();
    void listKeepsEachRowsOwnTexts();
    void listReadsBothDateForms_data();
    void listReadsBothDateForms();
    void concurrentInsertsAllLand();
    void unfinishedListAndChangeCount();
    void finishedPages_data();
    void finishedPages();
    void finishedTotalFollowsEveryWriter();
    void interruptedNotStartedAgain();

private:
    void setColumn(qint64 id, const char *column, const QString &value);

    // Declared from the outermost resource inward: the repository uses the queue, and the queue
    // has its file open in the directory. Implicit destruction runs in reverse and so also
    // releases them in the right order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<DatabaseQueue> m_queue;
    std::optional<DownloadRepository> m_downloads;
};

// Qt Test calls this before each test function and again before each data row, so no test sees
// rows left by another.
void TestDownloadRepository::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The AppDatabase is a temporary that is gone after this line. The shared queue taken from it
    // is what the repository and the raw SQL helpers go on using.
    m_queue = AppDatabase(m_dir->filePath(u"wex-downloader.db"_s)).dbQueue();
    m_downloads.emplace(m_queue);
}

void TestDownloadRepository::cleanup()
{
    // The directory goes last because QTemporaryDir deletes its files when destroyed, and some
    // platforms refuse to delete a file that is still open. Dropping the repository first releases
    // its share of the queue.
    m_downloads.reset();
    m_queue.reset();
    m_dir.reset();
}

// Edits a row behind the repository's back, as another program or an older build could.
void TestDownloadRepository::setColumn(qint64 id, const char *column, const QString &value)
{
    // A column name cannot be bound as an SQL parameter, so it is joined into the statement and
    // must be a literal from this test. The value and the id are bound.
    const QByteArray sql = "UPDATE downloads SET "_ba + column + " = ? WHERE id = ?";
    m_queue->write([&](Database &db) { db.execute(sql, value, id); });
}

void TestDownloadRepository::statusRawTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<DownloadStatus>>("status");
    QTest::newRow("queued") << u"queued"_s << std::optional(DownloadStatus::queued);
    QTest::newRow("downloading") << u"downloading"_s << std::optional(DownloadStatus::downloading);
    QTest::newRow("completed") << u"completed"_s << std::optional(DownloadStatus::completed);
    QTest::newRow("error") << u"error"_s << std::optional(DownloadStatus::error);
    QTest::newRow("canceled") << u"canceled"_s << std::optional(DownloadStatus::canceled);
    // From here on the expected status is an empty optional. Matching is exact, so a capital
    // letter, a second l or a trailing space each make the text unknown instead of being
    // normalized.
    QTest::newRow("other case") << u"Completed"_s << std::optional<DownloadStatus>();
    QTest::newRow("british spelling") << u"cancelled"_s << std::optional<DownloadStatus>();
    QTest::newRow("padded") << u"queued "_s << std::optional<DownloadStatus>();
    QTest::newRow("empty") << QString() << std::optional<DownloadStatus>();
}

void TestDownloadRepository::statusRawTexts()
{
    QFETCH(QString, text);
    QFETCH(std::optional<DownloadStatus>, status);
    // The text and the UTF-8 byte overloads must agree on every row, the rejected ones included.
    QCOMPARE(downloadStatusFromRawText(text), status);
    QCOMPARE(downloadStatusFromRawText(text.toUtf8()), status);
    // Only a recognized text can be turned back, so the reverse direction is checked just for rows
    // that hold a status.
    if (status)
        QCOMPARE(downloadStatusRawText(*status), text);
}

void TestDownloadRepository::idsGrowAndAreNeverReused()
{
    QCOMPARE(m_downloads->insert(u"u1"_s, u"t"_s, u"f"_s, u"/o"_s), 1);
    QCOMPARE(m_downloads->insert(u"u2"_s, u"t"_s, u"f"_s, u"/o"_s), 2);
    // Emptying the table is the point: SQLite normally gives a new row the highest existing id
    // plus one, which would be 1 again here. Getting 3 below shows that the counter outlives the
    // rows, so an id kept elsewhere cannot come to mean another download.
    m_downloads->remove(1);
    m_downloads->remove(2);
    m_downloads->remove(99);  // unknown: not an error
    QCOMPARE(m_downloads->insert(u"u3"_s, u"t"_s, u"f"_s, u"/o"_s), 3);
    QCOMPARE(m_downloads->list().size(), 1);
}

void TestDownloadRepository::insertedRecordReadsBack()
{
    // The two clock readings around the insert bound the creation time, which the test cannot know
    // in advance.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The single quotes, typographic quotes, accents and the emoji, which takes two UTF-16 units,
    // would expose values pasted into SQL or converted through a narrower encoding than UTF-8.
    const qint64 id = m_downloads->insert(u"https://example.org/watch?v=1&x='y'"_s,
                                          u"Phim hay — “quoted” 🎬"_s, u"bv*+ba/b"_s,
                                          u"/home/u/Vidéos"_s);
    const QDateTime after = QDateTime::currentDateTimeUtc();

    const QList<Download> list = m_downloads->list();
    QCOMPARE(list.size(), 1);
    const Download &record = list.first();
    QVERIFY2(record.createdAt >= before.addMSecs(-1) && record.createdAt <= after,
             qPrintable(record.createdAt.toString(Qt::ISODateWithMs)));
    // QDateTime equality compares instants, not how they are expressed, so the UTC spec needs a
    // check of its own.
    QCOMPARE(record.createdAt.timeSpec(), Qt::UTC);
    // createdAt is copied from the record because the window above has already checked it. Every
    // other field is spelled out, including the defaults for a new record: downloading, with no
    // output path and no error message.
    const Download expected{
        .id = id,
        .url = u"https://example.org/watch?v=1&x='y'"_s,
        .title = u"Phim hay — “quoted” 🎬"_s,
        .formatSelector = u"bv*+ba/b"_s,
        .outputDir = u"/home/u/Vidéos"_s,
        .outputPath = std::nullopt,
        .status = DownloadStatus::downloading,
        .errorMessage = std::nullopt,
        .createdAt = record.createdAt,
    };
    QCOMPARE(record, expected);
    QCOMPARE(m_downloads->status(id), DownloadStatus::downloading);

    // Written by the application: UTC with milliseconds.
    const QString stored = queryTexts(*m_queue, "SELECT created_at FROM downloads").value(0);
    // If no row came back, value(0) gives an empty string. That fails the pattern with a readable
    // message instead of reading out of range.
    QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"_s)
                 .match(stored)
                 .hasMatch(),
             qPrintable(stored));
}

void TestDownloadRepository::setStatusWritesBothColumns_data()
{
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<OptionalText>("message");
    QTest::newRow("completed clears the message")
        << DownloadStatus::completed << OptionalText();
    QTest::newRow("error with a new message") << DownloadStatus::error << OptionalText(u"HTTP 403"_s);
    QTest::newRow("canceled") << DownloadStatus::canceled << OptionalText();
    QTest::newRow("queued") << DownloadStatus::queued << OptionalText();
}

// Runs each status over a record that already carries an error, next to a second record that must
// stay as it was.
void TestDownloadRepository::setStatusWritesBothColumns()
{
    QFETCH(DownloadStatus, status);
    QFETCH(OptionalText, message);
    const qint64 id = m_downloads->insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    const qint64 other = m_downloads->insert(u"u2"_s, u"t"_s, u"f"_s, u"/o"_s);
    // Plants an old message first. Without it, the rows that expect no message would also pass if
    // setStatus left error_message alone.
    m_downloads->setStatus(id, DownloadStatus::error, u"earlier failure"_s);

    m_downloads->setStatus(id, status, message);
    m_downloads->setStatus(12345, status, message);  // unknown id: nothing happens

    QCOMPARE(m_downloads->status(id), status);
    // The helper shows an SQL NULL as <NULL>, so a cleared message is told apart from an empty
    // one. The second element belongs to the other record, which never had a message.
    QCOMPARE(queryTexts(*m_queue, "SELECT error_message FROM downloads ORDER BY id"),
             (QStringList{message.value_or(u"<NULL>"_s), u"<NULL>"_s}));
    QCOMPARE(m_downloads->status(other), DownloadStatus::downloading);
    // Still two records, so the call with id 12345 did not create one.
    QCOMPARE(m_downloads->list().size(), 2);
}

void TestDownloadRepository::lookupsById()
{
    const qint64 id = m_downloads->insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    QCOMPARE(m_downloads->outputPath(id), std::nullopt);
    // An absent path and an absent record both answer nullopt from outputPath, so a caller that
    // must tell them apart needs find, which is checked at the end.
    QCOMPARE(m_downloads->outputPath(id + 1), std::nullopt);
    QCOMPARE(m_downloads->title(id), u"t"_s);
    QCOMPARE(m_downloads->title(id + 1), std::nullopt);

    m_downloads->setOutputPath(id, u"/o/Tên phim (1).mp4"_s);
    m_downloads->setOutputPath(id + 1, u"/elsewhere"_s);  // unknown id: nothing happens
    QCOMPARE(m_downloads->outputPath(id), u"/o/Tên phim (1).mp4"_s);
    QCOMPARE(m_downloads->list().first().outputPath, u"/o/Tên phim (1).mp4"_s);
    QCOMPARE(m_downloads->list().size(), 1);
    // The single lookup must decode a record exactly as the list does, field by field.
    QCOMPARE(m_downloads->find(id), std::optional(m_downloads->list().constFirst()));
    QCOMPARE(m_downloads->find(id + 1), std::nullopt);
}

void TestDownloadRepository::reconcileTouchesOnlyUnfinishedRecords()
{
    // One record for each status, inserted in this order, so the ids run from 1 to 5 and the
    // result below can be read position by position.
    const QList<DownloadStatus> statuses{DownloadStatus::queued, DownloadStatus::downloading,
                                         DownloadStatus::completed, DownloadStatus::error,
                                         DownloadStatus::canceled};
    for (DownloadStatus status : statuses) {
        const qint64 id = m_downloads->insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
        // Each record gets a message, finished or not. This shows that reconciling replaces the
        // text of the first two and leaves the other three as they were.
        m_downloads->setStatus(id, status, u"was "_s + downloadStatusRawText(status));
    }

    m_downloads->reconcileInterrupted();

    QStringList after;
    // list gives the newest record first, so prepending restores insertion order for the
    // comparison.
    for (const Download &record : m_downloads->list())
        after.prepend(downloadStatusRawText(record.status) + u": "_s + record.errorMessage.value_or(u"-"_s));
    QCOMPARE(after, (QStringList{
                        u"error: wex.error.interrupted"_s,
                        u"error: wex.error.interrupted"_s,
                        u"completed: was completed"_s,
                        u"error: was error"_s,
                        u"canceled: was canceled"_s,
                    }));
    // The text itself is stored in rows, so its literal value is pinned here: a changed constant
    // would no longer match rows already marked as interrupted.
    QCOMPARE(DownloadRepository::interruptedErrorMessage, u"wex.error.interrupted"_s);
}

void TestDownloadRepository::unknownStatusText()
{
    const qint64 good = m_downloads->insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    // The good record stays readable by itself throughout, yet the bad one next to it is enough to
    // make list throw instead of skipping a row.
    const qint64 bad = m_downloads->insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    setColumn(bad, "status", u"paused"_s);

    // The single-field lookup answers absent; the whole list refuses to read.
    QCOMPARE(m_downloads->status(bad), std::nullopt);
    QCOMPARE(m_downloads->status(good), DownloadStatus::downloading);
    QCOMPARE(m_downloads->status(bad + 1), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(RecordDecodingError, m_downloads->list());

    setColumn(bad, "status", u"Queued"_s);
    QVERIFY_THROWS_EXCEPTION(RecordDecodingError, m_downloads->list());
    // With a valid text the same row reads again, so the status was the only thing that stopped
    // the list.
    setColumn(bad, "status", u"queued"_s);
    QCOMPARE(m_downloads->list().size(), 2);
}

void TestDownloadRepository::listOrdersByIdNotByDate()
{
    QCOMPARE(m_downloads->list(), QList<Download>());
    for (int i = 0; i < 3; ++i)
        m_downloads->insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    // The dates contradict the ids on purpose: record 1 gets the year 2030, record 2 gets 2010 and
    // record 3 keeps the present. Sorting by date, oldest first, would begin with 2, while the
    // expected order is 3, 2, 1.
    setColumn(1, "created_at", u"2030-01-01 00:00:00.000"_s);
    setColumn(2, "created_at", u"2010-01-01 00:00:00"_s);

    QList<qint64> ids;
    for (const Download &record : m_downloads->list())
        ids.append(record.id.value_or(-1));
    QCOMPARE(ids, (QList<qint64>{3, 2, 1}));
}

// Texts that repeat from row to row are shared by the rows of one read; each row must still
// read as its own, however the repeats interleave.
void TestDownloadRepository::listKeepsEachRowsOwnTexts()
{
    // "/a" returns at positions 0, 2, 6 and 10, with other texts in between at changing distances.
    // A reader that reuses the text of the previous row, or of a recent one, without comparing it
    // would give some row the wrong folder.
    const QStringList folders{u"/a"_s, u"/b"_s, u"/a"_s, u"/c"_s, u"/d"_s, u"/e"_s,
                              u"/a"_s, QString(), u"/b"_s, u"/ä"_s, u"/a"_s};
    QList<std::optional<QString>> messages;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // The upper-case copy makes the format column repeat in the same rhythm as the folder
        // column but with different text, so a mix-up between the two columns shows as well.
        const qint64 id = m_downloads->insert(u"u"_s, u"t"_s, folders.at(i).toUpper(), folders.at(i));
        // Every third message is absent. The others take the folder from the mirrored position,
        // for example i = 1 takes position 9, "/ä", and i = 4 takes position 6, "/a". The messages
        // thus repeat in another order than the folders, with NULLs in between.
        messages.append(i % 3 == 0 ? std::nullopt : std::optional(folders.at(folders.size() - 1 - i)));
        m_downloads->setStatus(id, DownloadStatus::error, messages.last());
    }

    const QList<Download> records = m_downloads->list();
    QCOMPARE(records.size(), folders.size());
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // The list runs newest first, so the record inserted at i = 0 is found at position 10 of
        // the 11.
        const Download &record = records.at(folders.size() - 1 - i);
        QCOMPARE(record.outputDir, folders.at(i));
        QCOMPARE(record.formatSelector, folders.at(i).toUpper());
        QCOMPARE(record.errorMessage, messages.at(i));
    }
}

void TestDownloadRepository::listReadsBothDateForms_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDateTime>("expected");  // invalid: the list must throw
    QTest::newRow("application form") << u"2024-02-29 23:59:59.250"_s
                                      << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 250), Qt::UTC);
    QTest::newRow("SQLite form") << u"2024-03-01 00:00:01"_s
                                 << QDateTime(QDate(2024, 3, 1), QTime(0, 0, 1), Qt::UTC);
    QTest::newRow("ISO with T") << u"2024-03-01T00:00:01"_s << QDateTime();
    // The text has the right shape, but 2023 is not a leap year. It must be rejected, not rolled
    // over to 1 March.
    QTest::newRow("impossible day") << u"2023-02-29 00:00:00"_s << QDateTime();
    QTest::newRow("empty") << QString() << QDateTime();
}

void TestDownloadRepository::listReadsBothDateForms()
{
    QFETCH(QString, stored);
    QFETCH(QDateTime, expected);
    const qint64 id = m_downloads->insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    setColumn(id, "created_at", stored);
    // An invalid expected date marks a text that must make the whole list throw. There is then no
    // record to compare, so the test ends here.
    if (!expected.isValid()) {
        QVERIFY_THROWS_EXCEPTION(RecordDecodingError, m_downloads->list());
        return;
    }
    QCOMPARE(m_downloads->list().first().createdAt, expected);
}

// Hammers one shared queue from eight threads to show that no insert is lost, that no id is given
// twice, and that a writer can read its own row at once.
void TestDownloadRepository::concurrentInsertsAllLand()
{
    constexpr int threadCount = 8;
    constexpr int insertsPerThread = 40;
    // Each thread appends only to the inner vector at its own index and the outer one never
    // changes size, so no lock is needed. The main thread reads them after the joins.
    std::vector<std::vector<qint64>> ids(threadCount);
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // rest can be captured by reference, since all threads are joined before those locals go
        // out of scope.
        threads.emplace_back([&, t] {
            const DownloadRepository downloads(m_queue);  // copies share the connection
            // No thread starts inserting until all eight have arrived, so the inserts really
            // overlap instead of running one thread after another.
            start.arrive_and_wait();
            for (int i = 0; i < insertsPerThread; ++i) {
                // A worker reports trouble by leaving out the id: if the new row cannot be read
                // back as downloading, its list stays short and the size check on the main thread
                // fails.
                const qint64 id = downloads.insert(QString::number(t), u"t"_s, u"f"_s, u"/o"_s);
                // Visible to every later read as soon as insert returns.
                if (downloads.status(id) == DownloadStatus::downloading)
                    ids[size_t(t)].push_back(id);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    QSet<qint64> distinct;
    for (const std::vector<qint64> &perThread : ids) {
        QCOMPARE(perThread.size(), size_t(insertsPerThread));
        // Ids taken by one thread must rise in the order of its inserts, whatever the other
        // threads take in between.
        QVERIFY(std::is_sorted(perThread.begin(), perThread.end()));
        distinct.unite(QSet<qint64>(perThread.begin(), perThread.end()));
    }
    // Eight times forty gives 320. A set drops duplicates, so a smaller size would mean that two
    // threads were given the same id.
    QCOMPARE(distinct.size(), threadCount * insertsPerThread);
    QCOMPARE(m_downloads->list().size(), threadCount * insertsPerThread);
}


void TestDownloadRepository::unfinishedListAndChangeCount()
{
    // The ids follow this order, so the queued records are 1 and 6 and the downloading one is 3.
    // Newest first, that gives 6, 3, 1.
    const QList<DownloadStatus> statuses{DownloadStatus::queued, DownloadStatus::completed,
                                         DownloadStatus::downloading, DownloadStatus::error,
                                         DownloadStatus::canceled, DownloadStatus::queued};
    for (DownloadStatus status : statuses)
        m_downloads->setStatus(m_downloads->insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s), status);

    QList<qint64> ids;
    for (const Download &record : m_downloads->listUnfinished())
        ids.append(record.id.value_or(-1));
    QCOMPARE(ids, (QList<qint64>{6, 3, 1}));

    // Reads leave the count alone; every write moves it, also one that changes nothing visible.
    const qint64 before = m_downloads->changeCount();
    m_downloads->list();
    QCOMPARE(m_downloads->changeCount(), before);
    // Record 2 is already completed and has no message, so this write stores the values that are
    // there. The count must move all the same.
    m_downloads->setStatus(2, DownloadStatus::completed);
    const qint64 afterWrite = m_downloads->changeCount();
    QVERIFY(afterWrite > before);
    m_downloads->remove(2);
    QVERIFY(m_downloads->changeCount() > afterWrite);
}
// Reduces records to their ids in the order given, so one comparison checks both which records
// came back and how they are sorted. A record without an id shows up as -1.
static QList<qint64> idsOf(const QList<Download> &records)
{
    QList<qint64> ids;
    for (const Download &record : records)
        ids.append(record.id.value_or(-1));
    return ids;
}

void TestDownloadRepository::finishedPages_data()
{
    // byId chooses the call: finishedFrom with an id, or finishedAt with a zero-based place in the
    // finished list. The start column is the place the returned page must report for its first
    // record.
    QTest::addColumn<bool>("byId");
    QTest::addColumn<qint64>("from"); // a place, or an id
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QList<qint64>>("ids");

    // Ids 1..9; 3 and 7 still run, 8 is deleted: finished newest first are 9 6 5 4 2 1.
    QTest::newRow("top") << false << 0LL << 4LL << 0LL << QList<qint64>{9, 6, 5, 4};
    QTest::newRow("middle") << false << 2LL << 3LL << 2LL << QList<qint64>{5, 4, 2};
    QTest::newRow("short last page") << false << 4LL << 10LL << 4LL << QList<qint64>{2, 1};
    // Place 6 is just behind the last of six records. The page is empty, but it still reports the
    // place asked for and the full total.
    QTest::newRow("past the end") << false << 6LL << 10LL << 6LL << QList<qint64>{};
    QTest::newRow("from a finished id") << true << 5LL << 2LL << 2LL << QList<qint64>{5, 4};
    // Record 7 is not finished, so the page begins with the nearest finished record below it, 6.
    // That sits at place 1, behind 9.
    QTest::newRow("from a running id") << true << 7LL << 3LL << 1LL << QList<qint64>{6, 5, 4};
    QTest::newRow("from a deleted id") << true << 8LL << 2LL << 1LL << QList<qint64>{6, 5};
    QTest::newRow("from beyond the newest") << true << 100LL << 2LL << 0LL << QList<qint64>{9, 6};
}

void TestDownloadRepository::finishedPages()
{
    QFETCH(bool, byId);
    QFETCH(qint64, from);
    QFETCH(qint64, limit);
    QFETCH(qint64, start);
    QFETCH(QList<qint64>, ids);

    // The position in this list plus one is the id, which is how the data rows can name records.
    const QList<DownloadStatus> statuses{DownloadStatus::completed, DownloadStatus::error, DownloadStatus::queued,
                                         DownloadStatus::canceled, DownloadStatus::completed, DownloadStatus::error,
                                         DownloadStatus::downloading, DownloadStatus::completed,
                                         DownloadStatus::completed};
    for (DownloadStatus status : statuses)
        m_downloads->setStatus(m_downloads->insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s), status);
    // Record 8 was completed when it was removed, so it must leave the total as well as the pages:
    // nine records less two unfinished and one deleted is six.
    m_downloads->remove(8);

    const DownloadRepository::FinishedPage page =
        byId ? m_downloads->finishedFrom(from, limit) : m_downloads->finishedAt(from, limit);
    QCOMPARE(idsOf(page.records), ids);
    QCOMPARE(page.start, start);
    // The total counts all finished records, whatever the place, the id or the limit asked for.
    QCOMPARE(page.total, 6);
}

// The total is kept by the file itself, so it holds whoever writes: this process, through each
// of its writes, or another program.
void TestDownloadRepository::finishedTotalFollowsEveryWriter()
{
    // Asks for a page of one record because only the total matters here. It is read anew on each
    // call, so each check sees the effect of the write before it.
    const auto total = [this] { return m_downloads->finishedAt(0, 1).total; };
    const qint64 a = m_downloads->insert(u"a"_s, u"t"_s, u"f"_s, u"/o"_s);
    const qint64 b = m_downloads->insert(u"b"_s, u"t"_s, u"f"_s, u"/o"_s);
    QCOMPARE(total(), 0);
    m_downloads->complete(a, u"/o/a.mp4"_s);
    m_downloads->setStatus(b, DownloadStatus::canceled);
    QCOMPARE(total(), 2);
    m_downloads->setStatus(b, DownloadStatus::error, u"again"_s); // finished to finished
    QCOMPARE(total(), 2);
    // Going back to queued must lower the total. The reconcile that follows turns the same record
    // into an error and raises it again.
    m_downloads->setStatus(b, DownloadStatus::queued);
    QCOMPARE(total(), 1);
    m_downloads->reconcileInterrupted();
    QCOMPARE(total(), 2);
    m_downloads->remove(a);
    QCOMPARE(total(), 1);

    // Opens the same file through a second queue, so these writes do not pass through the
    // repository or its connection.
    DatabaseQueue other(m_queue->path());
    other.write([](Database &db) {
        db.execute("INSERT INTO downloads (url, title, format_selector, output_dir, status) "
                   "VALUES ('c', 't', 'f', '/o', 'completed')");
        // One finished record comes in and one goes out, so the total stays at 1. The id check at
        // the end proves that both statements took effect: only record 3, the new one, is left.
        db.execute("DELETE FROM downloads WHERE url = 'b'");
    });
    QCOMPARE(total(), 1);
    QCOMPARE(idsOf(m_downloads->finishedAt(0, 5).records), QList<qint64>{3});
}

void TestDownloadRepository::interruptedNotStartedAgain()
{
    // Builds a record as reconcileInterrupted leaves it: status error with the interrupted
    // message. The message is what sets it apart from an ordinary failure.
    const auto interrupted = [this](const QString &url, const QString &folder) {
        const qint64 id = m_downloads->insert(url, u"t"_s, u"best"_s, folder);
        m_downloads->setStatus(id, DownloadStatus::error, DownloadRepository::interruptedErrorMessage);
        return id;
    };
    const qint64 retried = interrupted(u"https://a"_s, u"/v"_s);
    const qint64 otherFolder = interrupted(u"https://b"_s, u"/v"_s);
    // Same link and folder as the first interrupted record, but later, so that one must no longer
    // be listed. This record is still downloading and does not count as interrupted itself.
    m_downloads->insert(u"https://a"_s, u"t"_s, u"best"_s, u"/v"_s); // started again
    m_downloads->insert(u"https://b"_s, u"t"_s, u"best"_s, u"/elsewhere"_s); // not the same download
    const qint64 failed = m_downloads->insert(u"https://c"_s, u"t"_s, u"best"_s, u"/v"_s);
    m_downloads->setStatus(failed, DownloadStatus::error, u"HTTP Error 403"_s); // failed, not interrupted
    const qint64 newest = interrupted(u"https://d"_s, u"/v"_s);

    // Expected oldest first, the reverse of what list gives. The retried, the running and the
    // plainly failed records are all missing.
    QCOMPARE(idsOf(m_downloads->listInterrupted()), (QList<qint64>{otherFolder, newest}));
    QVERIFY(retried < otherFolder);
}

// Runs the tests without a GUI application. The moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDownloadRepository)
#include "tst_download_repository.moc"
