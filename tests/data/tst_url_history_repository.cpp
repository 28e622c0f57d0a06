/*
 * Checks the history of fetched links against a new SQLite file for each test. The link text
 * identifies an entry: a repeated upsert raises its count and renews its title and date, while any
 * other spelling makes a new entry. Reading goes through list, which sorts by the last fetch and
 * takes a limit. Since that date comes from SQLite's clock in whole seconds, tests that depend on
 * order or age first move dates into the past with raw SQL.
 */
#include "StoreTestSupport.h"

#include "data/AppDatabase.h"
#include "data/RecordDecodingError.h"
#include "data/UrlHistoryRepository.h"

#include <QTemporaryDir>
#include <QTest>

#include <latch>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

class TestUrlHistoryRepository final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstFetchMakesOneEntry();
    void refetchUpdatesTheSameEntry();
    void linksDifferingInAnyCharacterAreSeparate_data();
    void linksDifferingInAnyCharacterAreSeparate();
    void listsMostRecentFirst();
    void limits_data();
    void limits();
    void deleteAndClear();
    void concurrentFetchesOfOneLinkCountEach();
    void unreadableDateFailsTheList();

private:
    void setFetchedAt(const QString &url, const QString &modifier);
    QStringList listedUrls(qint64 limit) const;

    // Each member depends on the one before it, so cleanup resets them in the opposite order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<DatabaseQueue> m_queue;
    std::optional<UrlHistoryRepository> m_history;
};

void TestUrlHistoryRepository::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_queue = AppDatabase(m_dir->filePath(u"wex-downloader.db"_s)).dbQueue();
    m_history.emplace(m_queue);
}

void TestUrlHistoryRepository::cleanup()
{
    // The repository and the queue let go of the file before the directory is deleted with it.
    m_history.reset();
    m_queue.reset();
    m_dir.reset();
}

// Moves an entry's last fetch into the past, e.g. "-2 hours".
void TestUrlHistoryRepository::setFetchedAt(const QString &url, const QString &modifier)
{
    // Upserts made within one second would carry the same date and leave their order open. Setting
    // the age in hours or days makes it certain. SQLite's datetime gives UTC without milliseconds,
    // one of the two forms that can be read back.
    m_queue->write([&](Database &db) {
        db.execute("UPDATE url_history SET last_fetched_at = datetime('now', ?) WHERE url = ?",
                   modifier, url);
    });
}

// Keeps the order of the list, so comparisons check sorting as well as content.
QStringList TestUrlHistoryRepository::listedUrls(qint64 limit) const
{
    QStringList urls;
    for (const UrlHistoryEntry &entry : m_history->list(limit))
        urls.append(entry.url);
    return urls;
}

void TestUrlHistoryRepository::firstFetchMakesOneEntry()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    m_history->upsert(u"https://example.org/v/1"_s, u"First"_s);

    const QList<UrlHistoryEntry> entries = m_history->list(200);
    QCOMPARE(entries.size(), 1);
    const UrlHistoryEntry &entry = entries.first();
    QCOMPARE(entry.id, 1);
    QCOMPARE(entry.url, u"https://example.org/v/1"_s);
    QCOMPARE(entry.title, u"First"_s);
    QCOMPARE(entry.fetchCount, 1);
    // SQLite's clock, whole seconds.
    QVERIFY(qAbs(entry.lastFetchedAt.secsTo(before)) <= 2);
    QCOMPARE(entry.lastFetchedAt.timeSpec(), Qt::UTC);
}

void TestUrlHistoryRepository::refetchUpdatesTheSameEntry()
{
    m_history->upsert(u"https://example.org/v/1"_s, u"Old title"_s);
    m_history->upsert(u"https://example.org/other"_s, u"Other"_s);
    // Three days back makes this entry the oldest, which is why last() on the next line picks it
    // and not the other link.
    setFetchedAt(u"https://example.org/v/1"_s, u"-3 days"_s);
    const UrlHistoryEntry first = m_history->list(200).last();

    m_history->upsert(u"https://example.org/v/1"_s, u"New title"_s);

    const QList<UrlHistoryEntry> entries = m_history->list(200);
    QCOMPARE(entries.size(), 2);
    const UrlHistoryEntry &entry = entries.first();
    QCOMPARE(entry.id, first.id);
    QCOMPARE(entry.title, u"New title"_s);
    QCOMPARE(entry.fetchCount, 2);
    // The new fetch is about three days later than the aged one. Asking for more than two leaves
    // ample room for rounding and a slow run.
    QVERIFY(entry.lastFetchedAt > first.lastFetchedAt.addDays(2));
    QCOMPARE(entries.last().fetchCount, 1);  // the other link is untouched
}

void TestUrlHistoryRepository::linksDifferingInAnyCharacterAreSeparate_data()
{
    // Each variant differs from the stored link in one respect only, so a failing row names the
    // normalization that crept in.
    QTest::addColumn<QString>("variant");
    QTest::newRow("letter case") << u"https://example.org/V/1"_s;
    QTest::newRow("trailing slash") << u"https://example.org/v/1/"_s;
    QTest::newRow("query") << u"https://example.org/v/1?t=10"_s;
    QTest::newRow("surrounding space") << u" https://example.org/v/1"_s;
}

void TestUrlHistoryRepository::linksDifferingInAnyCharacterAreSeparate()
{
    QFETCH(QString, variant);
    m_history->upsert(u"https://example.org/v/1"_s, u"t"_s);
    m_history->upsert(variant, u"t"_s);
    QCOMPARE(m_history->list(-1).size(), 2);
    // Two entries alone would not show where the fetches went. A count of 1 on each means that
    // neither was added to the other.
    for (const UrlHistoryEntry &entry : m_history->list(-1))
        QCOMPARE(entry.fetchCount, 1);
}

void TestUrlHistoryRepository::listsMostRecentFirst()
{
    m_history->upsert(u"a"_s, u"t"_s);
    m_history->upsert(u"b"_s, u"t"_s);
    m_history->upsert(u"c"_s, u"t"_s);
    // The ages differ from the order of insertion: b is one hour old, c two and a three. A limit
    // of 2 must therefore return b and c and drop a, the first one inserted.
    setFetchedAt(u"a"_s, u"-3 hours"_s);
    setFetchedAt(u"b"_s, u"-1 hours"_s);
    setFetchedAt(u"c"_s, u"-2 hours"_s);
    QCOMPARE(listedUrls(2), (QStringList{u"b"_s, u"c"_s}));

    m_history->upsert(u"a"_s, u"t"_s);  // the oldest, fetched again
    QCOMPARE(listedUrls(2), (QStringList{u"a"_s, u"b"_s}));
}

void TestUrlHistoryRepository::limits_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("count");
    // Zero means no entries. Only a negative limit lifts the bound.
    QTest::newRow("zero") << qint64(0) << 0;
    QTest::newRow("one") << qint64(1) << 1;
    QTest::newRow("more than stored") << qint64(200) << 3;
    QTest::newRow("negative means all") << qint64(-1) << 3;
}

void TestUrlHistoryRepository::limits()
{
    QFETCH(qint64, limit);
    QFETCH(int, count);
    for (const QString &url : {u"a"_s, u"b"_s, u"c"_s})
        m_history->upsert(url, u"t"_s);
    QCOMPARE(m_history->list(limit).size(), count);
}

void TestUrlHistoryRepository::deleteAndClear()
{
    m_history->clear();  // on an empty table
    m_history->remove(42);  // unknown id
    m_history->upsert(u"a"_s, u"t"_s);
    m_history->upsert(u"b"_s, u"t"_s);

    // In a new file the first upsert gets id 1, so this removes "a".
    m_history->remove(1);
    QCOMPARE(listedUrls(-1), QStringList{u"b"_s});

    m_history->clear();
    QCOMPARE(listedUrls(-1), QStringList());
    // The identity counter survives a clear.
    m_history->upsert(u"a"_s, u"t"_s);
    // Ids 1 and 2 were used before the clear, so the next entry gets 3 even though the table was
    // empty.
    QCOMPARE(m_history->list(-1).first().id, 3);
}

// All threads fetch the same link. If the count were read and written back in separate steps, two
// threads could both store the same value and the sum would fall short.
void TestUrlHistoryRepository::concurrentFetchesOfOneLinkCountEach()
{
    constexpr int threadCount = 6;
    constexpr int fetchesPerThread = 20;
    // Holds each thread until all six have arrived, so that the upserts compete with each other.
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < fetchesPerThread; ++i)
                m_history->upsert(u"https://example.org/same"_s, u"title %1"_s.arg(t));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    const QList<UrlHistoryEntry> entries = m_history->list(-1);
    QCOMPARE(entries.size(), 1);
    // Six threads times twenty fetches is 120. The title is not checked, because which thread
    // writes last depends on scheduling.
    QCOMPARE(entries.first().fetchCount, threadCount * fetchesPerThread);
}

// Only one of the two rows gets a date that cannot be read, yet the whole list must throw instead
// of leaving that row out.
void TestUrlHistoryRepository::unreadableDateFailsTheList()
{
    m_history->upsert(u"a"_s, u"t"_s);
    m_history->upsert(u"b"_s, u"t"_s);
    m_queue->write([](Database &db) {
        db.execute("UPDATE url_history SET last_fetched_at = 'yesterday' WHERE url = 'a'");
    });
    QVERIFY_THROWS_EXCEPTION(RecordDecodingError, m_history->list(-1));
}

QTEST_GUILESS_MAIN(TestUrlHistoryRepository)
#include "tst_url_history_repository.moc"
