/*
 * Checks the store of watched channels and of the videos already seen in each, on a new SQLite
 * file for each test. A channel is due when it is enabled and was either never checked or last
 * checked at least its interval ago; touch sets the check time to now. Tests set intervals and
 * check times by raw SQL, so they need not wait. Seen videos belong to one channel: they go when
 * it is removed, and insertChecked stores them together with it or not at all.
 */
#include "StoreTestSupport.h"

#include "data/AppDatabase.h"
#include "data/DatabaseError.h"
#include "data/RecordDecodingError.h"
#include "data/WatchedChannelRepository.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestWatchedChannelRepository final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void newChannelReadsBackAndIsDue();
    void dueRules_data();
    void dueRules();
    void pausingAndResuming();
    void seenVideosArePerChannel();
    void removeTakesItsSeenVideosAlong();
    void listReadsTouchedChannels();
    void insertCheckedStoresAllOrNothing();
    void unreadableDateFailsListAndDue();

private:
    qint64 addChannel(const QString &url = u"https://example.org/@chan"_s) const;
    // Sets the interval and moves the last check to datetime('now', modifier).
    void edit(qint64 id, int intervalMinutes, const QString &lastCheckedModifier);
    QList<qint64> dueIds() const;

    // Listed in the order of dependence and reset in reverse by cleanup, so the file is no longer
    // in use when its directory is deleted.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<DatabaseQueue> m_queue;
    std::optional<WatchedChannelRepository> m_channels;
};

void TestWatchedChannelRepository::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_queue = AppDatabase(m_dir->filePath(u"wex-downloader.db"_s)).dbQueue();
    m_channels.emplace(m_queue);
}

void TestWatchedChannelRepository::cleanup()
{
    m_channels.reset();
    m_queue.reset();
    m_dir.reset();
}

// The link has a default, so calling this twice stores the same link twice. That is allowed, and
// several tests rely on getting two separate channels.
qint64 TestWatchedChannelRepository::addChannel(const QString &url) const
{
    return m_channels->insert(url, u"Channel"_s, u"/home/u/Videos"_s, u"mp4"_s);
}

void TestWatchedChannelRepository::edit(qint64 id, int intervalMinutes,
                                        const QString &lastCheckedModifier)
{
    // The modifier is added to the current time, so "-31 minutes" means a check 31 minutes ago.
    // Both columns change in one write.
    m_queue->write([&](Database &db) {
        db.execute("UPDATE watched_channels SET interval_minutes = ?, "
                   "last_checked_at = datetime('now', ?) WHERE id = ?",
                   intervalMinutes, lastCheckedModifier, id);
    });
}

// Keeps the order in which due returns the channels, so the tests also check that the lower id
// comes first.
QList<qint64> TestWatchedChannelRepository::dueIds() const
{
    QList<qint64> ids;
    for (const WatchedChannel &channel : m_channels->due())
        ids.append(channel.id.value_or(-1));
    return ids;
}

void TestWatchedChannelRepository::newChannelReadsBackAndIsDue()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const qint64 id = m_channels->insert(u"https://example.org/@kênh"_s, u"Kênh “A”"_s,
                                         u"/home/u/Vidéos"_s, u"mkv"_s);
    const QDateTime after = QDateTime::currentDateTimeUtc();

    const QList<WatchedChannel> channels = m_channels->list();
    QCOMPARE(channels.size(), 1);
    const WatchedChannel &channel = channels.first();
    // The creation time has to fall between two readings with milliseconds. The check time, which
    // SQLite sets in whole seconds, is given a tolerance of two seconds in a later test.
    QVERIFY(channel.createdAt >= before && channel.createdAt <= after);
    // enabled, the interval of 30 minutes and the missing check time are defaults, since insert
    // was given only the link, title, folder and format.
    const WatchedChannel expected{
        .id = id,
        .url = u"https://example.org/@kênh"_s,
        .title = u"Kênh “A”"_s,
        .enabled = true,
        .intervalMinutes = 30,
        .outputDir = u"/home/u/Vidéos"_s,
        .outputFormat = u"mkv"_s,
        .lastCheckedAt = std::nullopt,
        .createdAt = channel.createdAt,
    };
    QCOMPARE(channel, expected);
    // Never having been checked is enough to be due at once. Comparing whole records also shows
    // that due decodes them as list does.
    QCOMPARE(m_channels->due(), channels);
}

void TestWatchedChannelRepository::dueRules_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("lastChecked");  // a datetime() modifier from now
    QTest::addColumn<bool>("due");
    QTest::newRow("checked now, every 30") << 30 << u"+0 seconds"_s << false;
    // This row and the next stand one minute on either side of the 30-minute limit, so the seconds
    // that a test run takes cannot tip the result.
    QTest::newRow("checked 29 min ago, every 30") << 30 << u"-29 minutes"_s << false;
    QTest::newRow("checked 31 min ago, every 30") << 30 << u"-31 minutes"_s << true;
    QTest::newRow("checked 2 min ago, every 1") << 1 << u"-2 minutes"_s << true;
    QTest::newRow("checked now, every 1") << 1 << u"+0 seconds"_s << false;
    // With an interval of zero the next check falls on the last one, so the channel is due even
    // right after a check.
    QTest::newRow("checked now, every 0") << 0 << u"+0 seconds"_s << true;
    // 2880 minutes are two days and only 1440 have passed. This shows that intervals longer than a
    // day work.
    QTest::newRow("checked a day ago, every 2 days") << 2880 << u"-1 days"_s << false;
}

void TestWatchedChannelRepository::dueRules()
{
    QFETCH(int, interval);
    QFETCH(QString, lastChecked);
    QFETCH(bool, due);
    const qint64 id = addChannel();
    // A control that must be due in every row. It keeps the expected list from being empty and
    // shows that the edit touched only the other channel.
    const qint64 neverChecked = addChannel();
    edit(id, interval, lastChecked);
    QCOMPARE(dueIds(), due ? (QList<qint64>{id, neverChecked}) : QList<qint64>{neverChecked});
}

void TestWatchedChannelRepository::pausingAndResuming()
{
    const qint64 neverChecked = addChannel();
    const qint64 checked = addChannel();
    // Two hours is well past the interval of 30 minutes, so this channel is due because of its age
    // and the other because it was never checked.
    edit(checked, 30, u"-2 hours"_s);
    QCOMPARE(dueIds(), (QList<qint64>{neverChecked, checked}));

    m_channels->setEnabled(neverChecked, false);
    m_channels->setEnabled(checked, false);
    QCOMPARE(dueIds(), QList<qint64>());
    QCOMPARE(m_channels->list().first().enabled, false);

    // Resuming must bring both back, each for its own reason, so pausing has not altered the check
    // time of either.
    m_channels->setEnabled(neverChecked, true);
    m_channels->setEnabled(checked, true);
    QCOMPARE(dueIds(), (QList<qint64>{neverChecked, checked}));

    m_channels->touch(checked);  // resumed, but its last check is recent now
    QCOMPARE(dueIds(), QList<qint64>{neverChecked});
}

void TestWatchedChannelRepository::seenVideosArePerChannel()
{
    const qint64 first = addChannel();
    const qint64 second = addChannel();  // the same link, watched twice
    QVERIFY(!m_channels->isVideoKnown(first, u"abc"_s));

    m_channels->markVideoKnown(first, u"abc"_s);
    // Marking the same video twice must neither fail nor add a row, which the count of 1 at the
    // end confirms.
    m_channels->markVideoKnown(first, u"abc"_s);
    QVERIFY(m_channels->isVideoKnown(first, u"abc"_s));
    QVERIFY(!m_channels->isVideoKnown(second, u"abc"_s));
    // Video ids are case-sensitive, so "ABC" is another video than "abc".
    QVERIFY(!m_channels->isVideoKnown(first, u"ABC"_s));
    QCOMPARE(queryInt(*m_queue, "SELECT count(*) FROM watched_channel_videos"), 1);
}

void TestWatchedChannelRepository::removeTakesItsSeenVideosAlong()
{
    const qint64 removed = addChannel();
    const qint64 kept = addChannel();
    m_channels->markVideoKnown(removed, u"a"_s);
    m_channels->markVideoKnown(removed, u"b"_s);
    // Both channels have seen "a", so a removal that deleted by video id instead of by channel
    // would also take this row.
    m_channels->markVideoKnown(kept, u"a"_s);

    m_channels->remove(removed);
    m_channels->remove(999);  // unknown id: nothing happens

    QCOMPARE(m_channels->list().size(), 1);
    QCOMPARE(m_channels->list().first().id, kept);
    // Joins channel and video into one text per row, so a single comparison shows both what is
    // left and whom it belongs to.
    QCOMPARE(queryTexts(*m_queue, "SELECT channel_id || ':' || video_id FROM watched_channel_videos"),
             QStringList{u"%1:a"_s.arg(kept)});
    // A later channel never inherits the removed one's seen videos.
    const qint64 added = addChannel();
    QVERIFY(added > kept);
    QVERIFY(!m_channels->isVideoKnown(added, u"b"_s));
}

void TestWatchedChannelRepository::listReadsTouchedChannels()
{
    const qint64 older = addChannel(u"https://example.org/@old"_s);
    const qint64 newer = addChannel(u"https://example.org/@new"_s);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    m_channels->touch(older);

    const QList<WatchedChannel> channels = m_channels->list();
    QCOMPARE(channels.size(), 2);
    // The newest channel comes first, and touching the older one does not move it up.
    QCOMPARE(channels[0].id, newer);
    QCOMPARE(channels[1].id, older);
    QCOMPARE(channels[0].lastCheckedAt, std::nullopt);
    QVERIFY(channels[1].lastCheckedAt);
    // SQLite cuts the fraction off, so the stored time can lie slightly before the reading taken
    // ahead of touch. A strict comparison would fail at random.
    QVERIFY(qAbs(channels[1].lastCheckedAt->secsTo(before)) <= 2);  // SQLite's whole seconds
}

void TestWatchedChannelRepository::insertCheckedStoresAllOrNothing()
{
    // "v2" is given twice and must be stored once without making the whole insert fail.
    const qint64 id = m_channels->insertChecked(u"https://example.org/@chan"_s, u"Chan"_s,
                                                u"/home/u/Videos"_s, u"mp4"_s,
                                                {u"v3"_s, u"v2"_s, u"v2"_s, u"v1"_s});
    const QList<WatchedChannel> channels = m_channels->list();
    QCOMPARE(channels.size(), 1);
    QCOMPARE(channels.first().id, id);
    QVERIFY(channels.first().enabled);
    QCOMPARE(channels.first().intervalMinutes, 30);
    QVERIFY(channels.first().lastCheckedAt);
    // insertChecked records a check time along with the channel, so unlike one added by insert it
    // is not due straight away.
    QCOMPARE(dueIds(), QList<qint64>());
    QCOMPARE(queryTexts(*m_queue, "SELECT video_id FROM watched_channel_videos ORDER BY video_id"),
             (QStringList{u"v1"_s, u"v2"_s, u"v3"_s}));

    // A store that refuses the second seen video: neither the channel nor the first video stays
    // behind, so the watcher cannot take the channel's old videos for new ones.
    m_queue->write([](Database &db) {
        // The trigger lives in this test's own database file. The list w1, w2, w3 gets past its
        // first video before the abort, so there is something to roll back besides the channel.
        db.executeScript(u"CREATE TRIGGER refuse_w2 BEFORE INSERT ON watched_channel_videos "
                         "WHEN NEW.video_id = 'w2' BEGIN SELECT RAISE(ABORT, 'disk full'); END;"_s);
    });
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             m_channels->insertChecked(u"https://example.org/@other"_s, u"Other"_s,
                                                       u"/home/u/Videos"_s, u"mp4"_s,
                                                       {u"w1"_s, u"w2"_s, u"w3"_s}));
    // Compared with the list read before the failed call, so neither a new channel nor a change to
    // the first one can slip through. The three videos counted next are v1 to v3.
    QCOMPARE(m_channels->list(), channels);
    QCOMPARE(queryInt(*m_queue, "SELECT count(*) FROM watched_channel_videos"), 3);
}

void TestWatchedChannelRepository::unreadableDateFailsListAndDue()
{
    const qint64 id = addChannel();
    m_queue->write([&](Database &db) {
        // SQLite itself understands a date without a time, and this one is long past. The reader
        // accepts only forms with a time part, so decoding has to refuse it in both calls.
        db.execute("UPDATE watched_channels SET last_checked_at = '2024-01-01' WHERE id = ?", id);
    });
    QVERIFY_THROWS_EXCEPTION(RecordDecodingError, m_channels->list());
    QVERIFY_THROWS_EXCEPTION(RecordDecodingError, m_channels->due());
}

QTEST_GUILESS_MAIN(TestWatchedChannelRepository)
#include "tst_watched_channel_repository.moc"
