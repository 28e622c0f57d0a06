// The channel watcher against stand-ins for its two collaborators (a scripted playlist lister
// and a recording download starter) on a real database; then with the real yt-dlp client, once
// against a stand-in that records its arguments and once against the loopback site together
// with the real download manager.

#include "data/AppDatabase.h"
#include "data/DatabaseError.h"
#include "data/WatchedChannelRepository.h"
#include "domain/ChannelWatcher.h"
#include "domain/JsonDecodingError.h"
#include "domain/YtdlpClient.h"
#include "domain/YtdlpError.h"

#include "AwaitFuture.h"
#include "DownloadManagerHarness.h"
#include "FakeTool.h"
#include "FixtureSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QPromise>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

enum class Failure { ytdlpError, timedOut, garbage, thrownGarbage, canceled, thrown, notStored };

std::exception_ptr errorFor(Failure failure)
{
    switch (failure) {
    case Failure::ytdlpError:
        return std::make_exception_ptr(YtdlpError::processFailed(u"ERROR: Unable to download"_s));
    case Failure::timedOut:
        return std::make_exception_ptr(YtdlpError::timedOut());
    case Failure::garbage:
    case Failure::thrownGarbage:
        return std::make_exception_ptr(JsonDecodingError(u"not a playlist"_s));
    case Failure::notStored:
        return std::make_exception_ptr(DatabaseError(SQLITE_BUSY, SQLITE_BUSY, "database is locked"));
    // Neither kind needs an error of its own: settleFailed() cancels instead of asking for one,
    // and the starter throws before it gets there. They are listed so that the switch names every
    // enumerator and the compiler can point out a new one.
    case Failure::canceled:
    case Failure::thrown:
        break;
    }
    return std::make_exception_ptr(std::runtime_error("refused"));
}

// Fails the promise the way `failure` says; thrown failures never get here.
template<typename T>
void settleFailed(QPromise<T> &promise, Failure failure)
{
    // QPromise has no cancel() of its own, so the cancellation goes through its future.
    if (failure == Failure::canceled)
        promise.future().cancel();
    else
        promise.setException(errorFor(failure));
    // Needed on both paths: neither a cancellation nor an exception alone makes the future
    // finished.
    promise.finish();
}

// The link is a fixed prefix followed by the id, built the same way in expectedRequest(), so the
// two have to change together. Without a link the entry still has its id and title.
YtDlpPlaylistEntry entry(const QString &id, std::optional<QString> title,
                         bool hasUrl = true)
{
    return {id, std::move(title),
            hasUrl ? std::optional(u"https://example.org/watch/"_s + id) : std::nullopt};
}

// Answers listings from a script per link and records every call. A call for a link without
// a script fails as yt-dlp would.
class ScriptedLister final : public PlaylistDumping
{
public:
    // The time is taken when the call arrives, which lets the loop tests measure the gap between
    // the end of one pass and the start of the next.
    struct Call
    {
        QString url;
        std::optional<int> limit;
        Clock::time_point at;
    };

    // Replaces whatever script the link had, a failure included.
    void answer(const QString &url, const QList<YtDlpPlaylistEntry> &entries)
    {
        std::lock_guard guard(m_lock);
        m_scripts.insert(url, {entries, {}});
    }
    void fail(const QString &url, Failure failure)
    {
        std::lock_guard guard(m_lock);
        m_scripts.insert(url, {{}, failure});
    }
    // The next call for url waits until release(url), then answers with the script of then.
    void holdNextCall(const QString &url)
    {
        std::lock_guard guard(m_lock);
        // The mark is used up by one call, and marking a link twice before that call still holds
        // only one.
        m_holdNext.insert(url);
    }
    void release(const QString &url)
    {
        std::lock_guard guard(m_lock);
        // take() empties the list, so each held promise is settled once. With nothing held this
        // does nothing, and a mark left by holdNextCall() stays in place for the next call.
        for (const auto &promise : m_held.take(url))
            settle(*promise, url);
    }

    QList<Call> calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    qsizetype callCount() const { return calls().size(); }

    QFuture<YtDlpPlaylistDump> dumpPlaylist(const QString &url,
                                            std::optional<int> limit) const override
    {
        std::lock_guard guard(m_lock);
        // Recorded before the script is looked at, so calls that fail, throw or are held count
        // too. The loop tests rely on this, since the listings they count all fail.
        m_calls.append({url, limit, Clock::now()});
        const Script script = m_scripts.value(url, {{}, Failure::ytdlpError});
        // Thrown before a promise exists, to stand for a lister that breaks instead of returning a
        // failed future. A hold mark for the link is not used up by such a call.
        if (script.failure == Failure::thrownGarbage)
            throw JsonDecodingError(u"not a playlist"_s);
        // Shared because a held promise has to outlive this call and a QPromise cannot be copied
        // into the list. One destroyed unfinished would cancel its future.
        auto promise = std::make_shared<QPromise<YtDlpPlaylistDump>>();
        promise->start();
        // remove() tells whether the mark was there and clears it in the same step, which makes
        // the hold apply to one call.
        if (m_holdNext.remove(url))
            m_held[url].append(promise);
        else
            settle(*promise, url);
        return promise->future();
    }

private:
    // One of the two is set. An empty list of entries is still an answer, unlike no list, and
    // settle() reads the failure without checking once there are no entries.
    struct Script
    {
        std::optional<QList<YtDlpPlaylistEntry>> entries;
        std::optional<Failure> failure;
    };

    void settle(QPromise<YtDlpPlaylistDump> &promise, const QString &url) const
    {
        // Looked up again instead of being handed over by dumpPlaylist(), so a held call gets the
        // script in force at its release. The caller already holds the lock, which is not
        // recursive.
        const Script script = m_scripts.value(url, {{}, Failure::ytdlpError});
        if (script.entries) {
            promise.addResult(YtDlpPlaylistDump{u"Listing"_s, *script.entries});
            promise.finish();
        } else {
            settleFailed(promise, *script.failure);
        }
    }

    // Guards the fields below, as the watcher may call from another thread than the test's.
    // Several of them are mutable because dumpPlaylist() is const in the interface, yet has to
    // record calls and keep promises.
    mutable std::mutex m_lock;
    QHash<QString, Script> m_scripts;
    mutable QSet<QString> m_holdNext;
    mutable QHash<QString, QList<std::shared_ptr<QPromise<YtDlpPlaylistDump>>>> m_held;
    mutable QList<Call> m_calls;
};

// Records every request and answers ids from 100 on, or fails for chosen titles.
class RecordingStarter final : public DownloadStarting
{
public:
    // Matched against the title in the request, so an entry listed without a title would have to
    // be named by its id.
    void failFor(const QString &title, Failure failure)
    {
        std::lock_guard guard(m_lock);
        m_failing.insert(title, failure);
    }
    void succeedFor(const QString &title)
    {
        std::lock_guard guard(m_lock);
        m_failing.remove(title);
    }

    QList<StartDownloadRequest> requests() const
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }
    QStringList titles() const
    {
        QStringList titles;
        for (const StartDownloadRequest &request : requests())
            titles.append(request.title);
        return titles;
    }

    // Called at the start of every start(), before the request is recorded.
    void onStart(std::function<void()> hook) { m_onStart = std::move(hook); }

    QFuture<qint64> start(const StartDownloadRequest &request) override
    {
        // Runs before the lock is taken, so the hook may query this object or the database without
        // blocking itself. The hook itself is not guarded and has to be set before a pass begins.
        if (m_onStart)
            m_onStart();
        std::lock_guard guard(m_lock);
        // Recorded before the outcome is decided, so titles() lists refused starts as well.
        m_requests.append(request);
        const auto failing = m_failing.constFind(request.title);
        // Only a successful start uses up an id. With Gamma, Beta and Alpha requested and Beta
        // failing, Gamma gets 100 and Alpha 101.
        if (failing == m_failing.constEnd())
            return QtFuture::makeReadyFuture(m_nextId++);
        if (*failing == Failure::thrown)
            throw std::runtime_error("the download could not be stored");
        // The promise may be local because it is finished before it goes out of scope; the future
        // keeps the outcome.
        QPromise<qint64> promise;
        promise.start();
        settleFailed(promise, *failing);
        return promise.future();
    }

private:
    mutable std::mutex m_lock;
    QHash<QString, Failure> m_failing;
    std::function<void()> m_onStart;
    QList<StartDownloadRequest> m_requests;
    qint64 m_nextId = 100;
};

// A duration as text for a failure message. The comparisons leave a few milliseconds of
// room for the rounding of timer and clock.
const char *millis(Clock::duration duration)
{
    // Static so that the returned pointer outlives the call, as QVERIFY2 wants a plain C string.
    // The next call overwrites the text, so use it once per message.
    static QByteArray text;
    text = QByteArray::number(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count())
           + " ms";
    return text.constData();
}

QStringList videoTitles(const QList<WatchEvent> &events)
{
    QStringList titles;
    for (const WatchEvent &event : events)
        titles.append(event.videoTitle);
    return titles;
}

} // namespace

// The macro specializes a Qt template and so has to stand at global scope, outside the unnamed
// namespace. The data tables carry Failure as a column type.
Q_DECLARE_METATYPE(Failure)

class TestChannelWatcher final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void newEntriesStartOldestFirstAndOnlyOnce();
    void failedListingLeavesTheChannelDue_data();
    void failedListingLeavesTheChannelDue();
    void entryWithoutTitleUsesItsId();
    void entryWithoutLinkIsLeftForLater();
    void failedStartIsNotRetried_data();
    void failedStartIsNotRetried();
    void entryWithoutARecordIsStartedAgain_data();
    void entryWithoutARecordIsStartedAgain();
    void entryIsSeenOnlyOnceItsDownloadIsStored();
    void storeFailuresAreSkipped_data();
    void storeFailuresAreSkipped();
    void unreadableChannelListMakesAnEmptyPass();

    void startTwiceRunsOneLoop();
    void stopThenStartBeginsANewLoopAtOnce();
    void passEndingAfterStopDoesNotRearmTheOldLoop();
    void nextPassWaitsAnIntervalAfterThePreviousEnded();
    void tickDuringAPassWaitsForIt();
    void garbageListingDoesNotStopTheLoop_data();
    void garbageListingDoesNotStopTheLoop();

    void linkLookingLikeAnOptionReachesYtdlpAsALink();
    void newUploadIsDownloadedIntoTheChannelFolder();

private:
    void makeWatcher(std::shared_ptr<const PlaylistDumping> lister,
                     std::shared_ptr<DownloadStarting> starter);
    // One pass; the events it sent have been delivered when this returns.
    void tick();
    qint64 addChannel(const QString &name);
    static QString channelUrl(const QString &name);
    StartDownloadRequest expectedRequest(const QString &name, const QString &videoId,
                                         const QString &title) const;
    QStringList knownIds(qint64 channelId) const;
    std::optional<QString> lastCheckedAt(qint64 channelId) const;
    void setLastCheckedAt(qint64 channelId, const char *modifier);
    bool isDue(qint64 channelId) const;
    void runSql(const QString &script);

    QTemporaryDir m_cache;
    std::optional<AppDatabase> m_database;
    std::optional<WatchedChannelRepository> m_channels;
    std::shared_ptr<ScriptedLister> m_lister;
    std::shared_ptr<RecordingStarter> m_starter;
    std::unique_ptr<ChannelWatcher> m_watcher;
    QList<WatchEvent> m_events;
};

void TestChannelWatcher::initTestCase()
{
    QVERIFY(m_cache.isValid());
    // Child processes inherit the environment, so what they cache goes to a directory that is
    // removed with the test object. It has to be set before the first of them starts.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
}

void TestChannelWatcher::init()
{
    // Timers stopped from the wrong thread, dead continuation contexts and the like only
    // show up as warnings.
    QTest::failOnWarning(QRegularExpression(u".+"_s));
    // Runs before each test and each data row, so every one begins with no channels, no seen
    // videos and a starter whose ids begin at 100.
    m_database = AppDatabase::inMemory();
    m_channels.emplace(m_database->dbQueue());
    m_lister = std::make_shared<ScriptedLister>();
    m_starter = std::make_shared<RecordingStarter>();
    makeWatcher(m_lister, m_starter);
}

void TestChannelWatcher::cleanup()
{
    // The watcher goes first because it uses everything released after it and reports into
    // m_events. The database goes last, after the repository working on it.
    m_watcher.reset();
    m_events.clear();
    m_lister.reset();
    m_starter.reset();
    m_channels.reset();
    m_database.reset();
}

void TestChannelWatcher::makeWatcher(std::shared_ptr<const PlaylistDumping> lister,
                                     std::shared_ptr<DownloadStarting> starter)
{
    // Assigning alone would build the new watcher while the old one still existed. Resetting first
    // keeps two watchers from working on the same channels.
    m_watcher.reset();
    m_watcher = std::make_unique<ChannelWatcher>(std::move(lister), *m_channels, std::move(starter));
    // Events sent from another thread reach the list only when the test thread processes its event
    // queue, which tick() does at its end.
    connect(m_watcher.get(), &ChannelWatcher::events, this,
            [this](const WatchEvent &event) { m_events.append(event); });
}

void TestChannelWatcher::tick()
{
    const QFuture<void> pass = m_watcher->tick();
    awaitResult(pass);
    // A cancelled future would mean that the pass was dropped, so even a pass in which everything
    // fails has to finish normally. A failure here leaves only this helper; the calling test goes
    // on but is reported as failed.
    QVERIFY(!pass.isCanceled());
    // Every event of the pass was queued before the pass ended.
    QCoreApplication::processEvents();
}

QString TestChannelWatcher::channelUrl(const QString &name)
{
    return u"https://example.org/@"_s + name;
}

// The channel starts without a check time and is therefore due at the first pass. Folder and
// format are what expectedRequest() assumes for the same name.
qint64 TestChannelWatcher::addChannel(const QString &name)
{
    return m_channels->insert(channelUrl(name), u"Channel "_s + name, u"/videos/"_s + name,
                              u"mkv"_s);
}

// Link, title and folder follow from the arguments and mkv from addChannel(). The format selector
// and subtitle languages are in no test's channel data, so they pin down what the watcher itself
// fills in. A change to those defaults has to be made here too.
StartDownloadRequest TestChannelWatcher::expectedRequest(const QString &name,
                                                         const QString &videoId,
                                                         const QString &title) const
{
    return StartDownloadRequest{.url = u"https://example.org/watch/"_s + videoId,
                                .title = title,
                                .formatSelector = u"bestvideo*+bestaudio/best"_s,
                                .outputDir = u"/videos/"_s + name,
                                .outputFormat = u"mkv"_s,
                                .subtitleLanguages = u"en,vi"_s};
}

// Reads the table directly, so the check does not depend on the repository's own queries. Sorting
// by id makes the result independent of the order in which videos were marked.
QStringList TestChannelWatcher::knownIds(qint64 channelId) const
{
    return m_database->dbQueue()->read([&](Database &database) {
        Statement statement = database.prepare(
            "SELECT video_id FROM watched_channel_videos WHERE channel_id = ? ORDER BY video_id");
        statement.bindAll(channelId);
        QStringList ids;
        while (statement.step())
            ids.append(statement.text(0));
        return ids;
    });
}

std::optional<QString> TestChannelWatcher::lastCheckedAt(qint64 channelId) const
{
    return m_database->dbQueue()->read([&](Database &database) {
        Statement statement =
            database.prepare("SELECT last_checked_at FROM watched_channels WHERE id = ?");
        statement.bindAll(channelId);
        // No such channel and a channel never checked both give nullopt.
        return statement.step() ? statement.optionalText(0) : std::nullopt;
    });
}

// The modifier is an SQLite date offset: "-1 hours" puts the last check an hour into the past,
// which the tests take as long enough for the channel to be due again.
void TestChannelWatcher::setLastCheckedAt(qint64 channelId, const char *modifier)
{
    m_database->dbQueue()->write([&](Database &database) {
        database.execute(
            "UPDATE watched_channels SET last_checked_at = datetime('now', ?) WHERE id = ?",
            QString::fromLatin1(modifier), channelId);
    });
}

bool TestChannelWatcher::isDue(qint64 channelId) const
{
    for (const WatchedChannel &channel : m_channels->due())
        if (channel.id == channelId)
            return true;
    return false;
}

void TestChannelWatcher::runSql(const QString &script)
{
    // Goes through the same queue as the repository, so a sabotaged table or trigger is in force
    // for the watcher's next access.
    m_database->dbQueue()->write([&](Database &database) { database.executeScript(script); });
}

// A listing has its newest entry first, so a, b, c has to be started as c, b, a. That way the ids
// 100, 101 and 102 follow the order of upload.
void TestChannelWatcher::newEntriesStartOldestFirstAndOnlyOnce()
{
    const qint64 id = addChannel(u"news"_s);
    m_lister->answer(channelUrl(u"news"_s), {entry(u"a"_s, u"Alpha"_s), entry(u"b"_s, u"Beta"_s),
                                             entry(u"c"_s, u"Gamma"_s)});
    tick();

    QCOMPARE(m_lister->callCount(), 1);
    QCOMPARE(m_lister->calls().first().url, channelUrl(u"news"_s));
    // The watcher has to pass a limit, so that a long channel is not listed in full at every
    // check.
    QCOMPARE(m_lister->calls().first().limit, 5);
    QCOMPARE(m_starter->titles(), (QStringList{u"Gamma"_s, u"Beta"_s, u"Alpha"_s}));
    QCOMPARE(m_starter->requests(),
             (QList{expectedRequest(u"news"_s, u"c"_s, u"Gamma"_s),
                    expectedRequest(u"news"_s, u"b"_s, u"Beta"_s),
                    expectedRequest(u"news"_s, u"a"_s, u"Alpha"_s)}));
    QCOMPARE(videoTitles(m_events), (QStringList{u"Gamma"_s, u"Beta"_s, u"Alpha"_s}));
    QCOMPARE(m_events, (QList{WatchEvent::newVideoDownloading(u"Channel news"_s, u"Gamma"_s, 100),
                              WatchEvent::newVideoDownloading(u"Channel news"_s, u"Beta"_s, 101),
                              WatchEvent::newVideoDownloading(u"Channel news"_s, u"Alpha"_s, 102)}));
    QCOMPARE(knownIds(id), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    QVERIFY(lastCheckedAt(id));
    QVERIFY(!isDue(id));

    // Due again with the same listing: nothing new, but checked again.
    setLastCheckedAt(id, "-1 hours");
    const std::optional<QString> before = lastCheckedAt(id);
    tick();
    QCOMPARE(m_lister->callCount(), 2);
    QCOMPARE(m_starter->requests().size(), 3);
    QCOMPARE(m_events.size(), 3);
    // Text from datetime() sorts in the order of time, so comparing strings is enough. The hour's
    // distance keeps its resolution of one second from mattering.
    QVERIFY(lastCheckedAt(id) > before);
    QVERIFY(!isDue(id));
}

// Covers the ways a listing can go wrong: an error in the future, an exception straight from the
// call and a cancelled future. All have to end the same way.
void TestChannelWatcher::failedListingLeavesTheChannelDue_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::newRow("yt-dlp reports an error") << Failure::ytdlpError;
    QTest::newRow("yt-dlp runs out of time") << Failure::timedOut;
    QTest::newRow("garbage listing") << Failure::garbage;
    QTest::newRow("lister throws instead of answering") << Failure::thrownGarbage;
    QTest::newRow("listing cancelled") << Failure::canceled;
}

void TestChannelWatcher::failedListingLeavesTheChannelDue()
{
    QFETCH(Failure, failure);

    const qint64 broken = addChannel(u"broken"_s);
    const qint64 fine = addChannel(u"fine"_s);
    m_lister->fail(channelUrl(u"broken"_s), failure);
    m_lister->answer(channelUrl(u"fine"_s), {entry(u"f1"_s, u"Fine one"_s)});
    // A real earlier time shows more than an empty one: if the failed listing were counted as a
    // check, the hour-old value would be replaced.
    setLastCheckedAt(broken, "-1 hours");
    const std::optional<QString> checkedBefore = lastCheckedAt(broken);
    tick();

    QCOMPARE(knownIds(broken), QStringList());
    QCOMPARE(lastCheckedAt(broken), checkedBefore);
    QVERIFY(isDue(broken));
    // The pass went on with the next channel.
    QCOMPARE(m_starter->titles(), QStringList{u"Fine one"_s});
    QCOMPARE(videoTitles(m_events), QStringList{u"Fine one"_s});
    QVERIFY(!isDue(fine));

    tick();
    // The first pass lists both channels. The second lists only the broken one, since the other
    // was checked a moment ago: 2 + 1 = 3.
    QCOMPARE(m_lister->callCount(), 3); // broken, fine, broken again
    QCOMPARE(m_lister->calls().last().url, channelUrl(u"broken"_s));
}

// The id has to stand in for the title both in the request and in the event, so that neither shows
// an empty name.
void TestChannelWatcher::entryWithoutTitleUsesItsId()
{
    addChannel(u"news"_s);
    m_lister->answer(channelUrl(u"news"_s), {entry(u"x9"_s, std::nullopt)});
    tick();
    QCOMPARE(m_starter->requests(), QList{expectedRequest(u"news"_s, u"x9"_s, u"x9"_s)});
    QCOMPARE(m_events, QList{WatchEvent::newVideoDownloading(u"Channel news"_s, u"x9"_s, 100)});
}

// An entry without a link cannot be started, and marking it as seen would lose it for good. It is
// passed over unmarked, while the channel itself still counts as checked.
void TestChannelWatcher::entryWithoutLinkIsLeftForLater()
{
    const qint64 id = addChannel(u"news"_s);
    m_lister->answer(channelUrl(u"news"_s),
                     {entry(u"a"_s, u"Alpha"_s), entry(u"b"_s, u"Beta"_s, false),
                      entry(u"c"_s, u"Gamma"_s)});
    tick();
    QCOMPARE(m_starter->titles(), (QStringList{u"Gamma"_s, u"Alpha"_s}));
    QCOMPARE(knownIds(id), (QStringList{u"a"_s, u"c"_s}));
    QVERIFY(!isDue(id));

    // Next time the entry has its link.
    m_lister->answer(channelUrl(u"news"_s), {entry(u"a"_s, u"Alpha"_s), entry(u"b"_s, u"Beta"_s),
                                             entry(u"c"_s, u"Gamma"_s)});
    setLastCheckedAt(id, "-1 hours");
    tick();
    // The starter's list is cumulative: Gamma and Alpha come from the first pass, and the second
    // adds Beta alone.
    QCOMPARE(m_starter->titles(), (QStringList{u"Gamma"_s, u"Alpha"_s, u"Beta"_s}));
    QCOMPARE(videoTitles(m_events), (QStringList{u"Gamma"_s, u"Alpha"_s, u"Beta"_s}));
    QCOMPARE(knownIds(id), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
}

void TestChannelWatcher::failedStartIsNotRetried_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::newRow("start fails") << Failure::ytdlpError;
    QTest::newRow("starter throws instead of answering") << Failure::thrown;
}

// A start that fails for a reason other than storing the record still marks the video as seen, or
// a video that cannot be started would come back at every pass. Compare
// entryWithoutARecordIsStartedAgain(), where the opposite holds.
void TestChannelWatcher::failedStartIsNotRetried()
{
    QFETCH(Failure, failure);

    const qint64 id = addChannel(u"news"_s);
    m_lister->answer(channelUrl(u"news"_s), {entry(u"a"_s, u"Alpha"_s), entry(u"b"_s, u"Beta"_s),
                                             entry(u"c"_s, u"Gamma"_s)});
    m_starter->failFor(u"Beta"_s, failure);
    tick();
    QCOMPARE(m_starter->titles(), (QStringList{u"Gamma"_s, u"Beta"_s, u"Alpha"_s}));
    // Beta gets no event and uses up no id, so Alpha follows Gamma directly with 101.
    QCOMPARE(m_events, (QList{WatchEvent::newVideoDownloading(u"Channel news"_s, u"Gamma"_s, 100),
                              WatchEvent::newVideoDownloading(u"Channel news"_s, u"Alpha"_s, 101)}));
    QCOMPARE(knownIds(id), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    QVERIFY(!isDue(id));

    setLastCheckedAt(id, "-1 hours");
    tick();
    QCOMPARE(m_lister->callCount(), 2);
    // Three requests and two events are still the first pass's: the channel was listed again, but
    // Beta was not tried again.
    QCOMPARE(m_starter->requests().size(), 3);
    QCOMPARE(m_events.size(), 2);
}

// Both rows mean that no record was written: a DatabaseError in the future, and a start cancelled
// before it had a result. Only these outcomes leave the video unseen.
void TestChannelWatcher::entryWithoutARecordIsStartedAgain_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::newRow("another program held the database") << Failure::notStored;
    QTest::newRow("start given up before it ran") << Failure::canceled;
}

// Without a record the video would be in no list at all: it stays unseen, and the next pass
// starts it again.
void TestChannelWatcher::entryWithoutARecordIsStartedAgain()
{
    QFETCH(Failure, failure);
    const qint64 id = addChannel(u"news"_s);
    m_lister->answer(channelUrl(u"news"_s), {entry(u"a"_s, u"Alpha"_s), entry(u"b"_s, u"Beta"_s)});
    m_starter->failFor(u"Beta"_s, failure);
    tick();
    QCOMPARE(m_starter->titles(), (QStringList{u"Beta"_s, u"Alpha"_s}));
    // Beta's missing record does not hold up Alpha, which comes after it and is both started and
    // marked.
    QCOMPARE(knownIds(id), QStringList{u"a"_s});
    QCOMPARE(videoTitles(m_events), QStringList{u"Alpha"_s});

    m_starter->succeedFor(u"Beta"_s);
    setLastCheckedAt(id, "-1 hours");
    tick();
    QCOMPARE(m_starter->titles(), (QStringList{u"Beta"_s, u"Alpha"_s, u"Beta"_s}));
    QCOMPARE(knownIds(id), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(videoTitles(m_events), (QStringList{u"Alpha"_s, u"Beta"_s}));
}

void TestChannelWatcher::entryIsSeenOnlyOnceItsDownloadIsStored()
{
    // Whatever is seen when a start begins stays seen if the application dies right then,
    // before the download's record exists.
    const qint64 id = addChannel(u"news"_s);
    m_lister->answer(channelUrl(u"news"_s), {entry(u"a"_s, u"Alpha"_s), entry(u"b"_s, u"Beta"_s),
                                             entry(u"c"_s, u"Gamma"_s)});
    m_starter->failFor(u"Beta"_s, Failure::ytdlpError);
    QList<QStringList> seenAtStart;
    // The hook looks at the database at the moment each start begins. Capturing locals by
    // reference works because tick() returns only after the pass has ended.
    m_starter->onStart([&] { seenAtStart.append(knownIds(id)); });
    tick();
    // Nothing is seen when Gamma starts, c when Beta starts, and b and c when Alpha starts. Each
    // video is thus marked after its own start has been answered and before the next begins, even
    // when the answer is a failure, as for Beta.
    QCOMPARE(seenAtStart, (QList<QStringList>{{}, {u"c"_s}, {u"b"_s, u"c"_s}}));
    QCOMPARE(knownIds(id), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
}

// Each row breaks one database step with plain SQL, by renaming a table or by a trigger that
// refuses the write, and carries the statement that undoes it. The last three columns are the
// titles started, the ids seen afterwards and whether the channel counts as checked.
void TestChannelWatcher::storeFailuresAreSkipped_data()
{
    QTest::addColumn<QString>("sabotage");
    QTest::addColumn<QString>("repair");
    QTest::addColumn<QStringList>("started");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<bool>("touched");

    // If it cannot be told whether a video is new, it is not started, as it might be a repeat. The
    // channel is marked as checked all the same.
    QTest::newRow("asking whether a video is known fails")
        << u"ALTER TABLE watched_channel_videos RENAME TO parked"_s
        << u"ALTER TABLE parked RENAME TO watched_channel_videos"_s << QStringList()
        << QStringList() << true;
    // The download is already under way when the marking fails, so its event is still sent. Only
    // the seen mark is missing.
    QTest::newRow("marking a video as known fails")
        << u"CREATE TRIGGER refuse BEFORE INSERT ON watched_channel_videos "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s
        << u"DROP TRIGGER refuse"_s << QStringList{u"Beta"_s, u"Alpha"_s} << QStringList()
        << true;
    // Videos are started and marked before the channel's own check time is written, so only that
    // time is lost.
    QTest::newRow("marking the channel checked fails")
        << u"CREATE TRIGGER refuse BEFORE UPDATE ON watched_channels "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s
        << u"DROP TRIGGER refuse"_s << QStringList{u"Beta"_s, u"Alpha"_s}
        << QStringList{u"a"_s, u"b"_s} << false;
}

void TestChannelWatcher::storeFailuresAreSkipped()
{
    QFETCH(QString, sabotage);
    QFETCH(QString, repair);
    QFETCH(QStringList, started);
    QFETCH(QStringList, known);
    QFETCH(bool, touched);

    const qint64 id = addChannel(u"news"_s);
    m_lister->answer(channelUrl(u"news"_s), {entry(u"a"_s, u"Alpha"_s), entry(u"b"_s, u"Beta"_s)});
    runSql(sabotage);
    tick();
    // Undone before the checks, because knownIds() reads the very table that the first row
    // renames.
    runSql(repair);

    QCOMPARE(m_starter->titles(), started);
    QCOMPARE(videoTitles(m_events), started);
    QCOMPARE(knownIds(id), known);
    QCOMPARE(lastCheckedAt(id).has_value(), touched);

    // An unchecked channel is polled again at the next pass, a checked one is not.
    tick();
    // A channel marked as checked is not due yet, so the second pass adds no listing and the count
    // stays at 1. Without a check time it is listed again, which makes 2.
    QCOMPARE(m_lister->callCount(), touched ? 1 : 2);
}

void TestChannelWatcher::unreadableChannelListMakesAnEmptyPass()
{
    const qint64 id = addChannel(u"news"_s);
    m_lister->answer(channelUrl(u"news"_s), {entry(u"a"_s, u"Alpha"_s)});
    // With the table gone, even the list of channels cannot be read. tick() still demands a pass
    // that ends normally, just without a listing.
    runSql(u"ALTER TABLE watched_channels RENAME TO parked"_s);
    tick();
    QCOMPARE(m_lister->callCount(), 0);

    runSql(u"ALTER TABLE parked RENAME TO watched_channels"_s);
    tick();
    QCOMPARE(m_starter->titles(), QStringList{u"Alpha"_s});
    QVERIFY(!isDue(id));
}

// The loop tests count passes by the listings of a channel whose listing always fails, so
// that it is due at every pass.

void TestChannelWatcher::startTwiceRunsOneLoop()
{
    // The lister gets no script for this link, so every listing fails and the channel remains due.
    addChannel(u"news"_s);
    awaitResult(m_watcher->start(1h));
    awaitResult(m_watcher->start(1h));
    QTRY_COMPARE(m_lister->callCount(), 1);
    // With an interval of an hour, only a loop's immediate first pass can list anything. A second
    // loop would show up within this wait as a second listing.
    QTest::qWait(200);
    QCOMPARE(m_lister->callCount(), 1);

    tick(); // a pass does list the channel
    QCOMPARE(m_lister->callCount(), 2);
}

void TestChannelWatcher::stopThenStartBeginsANewLoopAtOnce()
{
    addChannel(u"news"_s);
    awaitResult(m_watcher->start(1h));
    QTRY_COMPARE(m_lister->callCount(), 1);
    awaitResult(m_watcher->stop());
    awaitResult(m_watcher->start(1h));
    // The interval is still an hour, so the second listing can only be the new loop's first pass.
    QTRY_COMPARE(m_lister->callCount(), 2);

    // And stop() really ends a loop with a short interval.
    awaitResult(m_watcher->stop());
    awaitResult(m_watcher->start(20ms));
    // Five listings in all, so at least three from the fast loop: it really is repeating before it
    // is stopped.
    QTRY_VERIFY(m_lister->callCount() >= 5);
    awaitResult(m_watcher->stop());
    const qsizetype stoppedAt = m_lister->callCount();
    // Ten intervals of 20 ms, long enough for a loop that was still alive to be noticed.
    QTest::qWait(200);
    QCOMPARE(m_lister->callCount(), stoppedAt);
}

void TestChannelWatcher::passEndingAfterStopDoesNotRearmTheOldLoop()
{
    const QString news = channelUrl(u"news"_s);
    addChannel(u"news"_s);

    // Stopped while its pass runs: that pass ends, and no other follows.
    m_lister->holdNextCall(news);
    awaitResult(m_watcher->start(20ms));
    QTRY_COMPARE(m_lister->callCount(), 1);
    awaitResult(m_watcher->stop());
    // The held pass can only end now, after stop() has finished. Had its end armed the timer
    // again, the 200 ms that follow would leave room for several more listings.
    m_lister->release(news);
    QTest::qWait(200);
    QCOMPARE(m_lister->callCount(), 1);

    // Restarted while its pass runs: the new loop's first pass follows that pass at once...
    m_lister->holdNextCall(news);
    awaitResult(m_watcher->start(100ms));
    QTRY_COMPARE(m_lister->callCount(), 2);
    awaitResult(m_watcher->stop());
    awaitResult(m_watcher->start(100ms));
    // Meant for the third call, the first pass of the new loop. The second call is already held
    // and is not affected by the new mark.
    m_lister->holdNextCall(news);
    // Longer than the 100 ms interval, so a new loop that did not wait for the old pass would have
    // made its listing by now.
    QTest::qWait(150);
    QCOMPARE(m_lister->callCount(), 2);
    // Lets go of the second call only. The mark set above stays, so the third call is held as soon
    // as it arrives.
    m_lister->release(news);
    QTRY_COMPARE(m_lister->callCount(), 3);

    // ...and the end of the old loop's pass did not arm a timer that would cut the interval
    // after the new loop's (long) first pass short.
    QTest::qWait(300);
    QCOMPARE(m_lister->callCount(), 3);
    // Taken before the release, so the measured gap can only come out longer than the true one,
    // never shorter.
    const Clock::time_point released = Clock::now();
    m_lister->release(news);
    QTRY_COMPARE(m_lister->callCount(), 4);
    // Index 3 is the fourth call. A timer left over from the old loop would have run out during
    // the 300 ms wait, and its pass would follow the release at once, with a gap near zero instead
    // of about 100 ms.
    const auto gap = m_lister->calls().at(3).at - released;
    QVERIFY2(gap >= 95ms, millis(gap));
}

void TestChannelWatcher::nextPassWaitsAnIntervalAfterThePreviousEnded()
{
    addChannel(u"news"_s);
    m_lister->holdNextCall(channelUrl(u"news"_s));
    awaitResult(m_watcher->start(200ms));
    QTRY_COMPARE(m_lister->callCount(), 1);

    // A pass longer than the interval delays the next one instead of overlapping it.
    QTest::qWait(450);
    QCOMPARE(m_lister->callCount(), 1);
    const Clock::time_point released = Clock::now();
    m_lister->release(channelUrl(u"news"_s));
    QTRY_COMPARE(m_lister->callCount(), 2);
    const auto gap = m_lister->calls().at(1).at - released;
    // The pass was held for 450 ms, more than two intervals of 200 ms. If the interval were
    // counted from the start of a pass, the next would follow the release at once; counted from
    // its end, the gap is about 200 ms.
    QVERIFY2(gap >= 195ms, millis(gap));
}

void TestChannelWatcher::tickDuringAPassWaitsForIt()
{
    addChannel(u"news"_s);
    m_lister->holdNextCall(channelUrl(u"news"_s));
    // Called on the watcher directly, because the helper of the same name waits for the pass and
    // would never return while the listing is held.
    const QFuture<void> first = m_watcher->tick();
    QTRY_COMPARE(m_lister->callCount(), 1);
    const QFuture<void> second = m_watcher->tick();
    const QFuture<void> third = m_watcher->tick();

    QTest::qWait(150);
    QCOMPARE(m_lister->callCount(), 1);
    // The later two must not finish with the running pass: it began before they were asked for and
    // may have missed what their callers want to see.
    QVERIFY(!first.isFinished() && !second.isFinished() && !third.isFinished());

    m_lister->release(channelUrl(u"news"_s));
    for (const QFuture<void> &tick : {first, second, third}) {
        awaitResult(tick);
        QVERIFY(!tick.isCanceled());
    }
    // The two calls made during the first pass share the one pass after it.
    QCOMPARE(m_lister->callCount(), 2);
}

void TestChannelWatcher::garbageListingDoesNotStopTheLoop_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::newRow("in the answer") << Failure::garbage;
    QTest::newRow("thrown by the lister") << Failure::thrownGarbage;
}

// Four listings at 20 ms mean that the loop went on after at least three unreadable ones, whether
// the error came in the future or was thrown out of the call.
void TestChannelWatcher::garbageListingDoesNotStopTheLoop()
{
    QFETCH(Failure, failure);

    addChannel(u"news"_s);
    m_lister->fail(channelUrl(u"news"_s), failure);
    awaitResult(m_watcher->start(20ms));
    QTRY_VERIFY(m_lister->callCount() >= 4);
}

void TestChannelWatcher::linkLookingLikeAnOptionReachesYtdlpAsALink()
{
    // Read as an option, this would make yt-dlp take its links from a file.
    const QString link = u"--batch-file=/etc/hostname"_s;
    QTemporaryDir dir;
    const QString argumentsFile = dir.filePath(u"arguments"_s);
    // The tool stores the arguments it is given and prints a listing with one entry, so the real
    // client is tested in both directions: the command line it builds and the answer it reads.
    const QString ytdlp =
        FakeTool(dir.path())
            .recordArguments(argumentsFile)
            .printOut(R"({"title": "Odd", "entries": [{"id": "o1", "title": "Odd one", )"
                      R"("url": "https://example.org/watch/o1"}]})"
                      "\n")
            .write(u"yt-dlp"_s);
    QVERIFY(!ytdlp.isEmpty());
    // Only the lister is replaced; the recording starter from init() stays, so no download is run.
    makeWatcher(std::make_shared<const YtdlpClient>(ytdlp), m_starter);

    // Inserted directly because addChannel() would build an ordinary link. The folder is the one
    // expectedRequest() gives for "news", which lets the check below use it.
    const qint64 id = m_channels->insert(link, u"Odd"_s, u"/videos/news"_s, u"mkv"_s);
    tick();
    // The "--" right before the link is what matters: it ends the options, so yt-dlp takes what
    // follows as a link even though it begins with dashes. The 5 is the watcher's limit on its way
    // through the client.
    QCOMPARE(FakeTool::recordedArguments(argumentsFile),
             (QStringList{u"-J"_s, u"--flat-playlist"_s, u"--no-warnings"_s, u"--playlist-end"_s,
                          u"5"_s, u"--"_s, link}));
    QCOMPARE(m_starter->requests(), QList{expectedRequest(u"news"_s, u"o1"_s, u"Odd one"_s)});
    QVERIFY(!isDue(id));
}

void TestChannelWatcher::newUploadIsDownloadedIntoTheChannelFolder()
{
    FixtureSite site;
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    QVERIFY(site.setVideo(u"n1"_s, u"First"_s));
    QVERIFY(site.setVideo(u"n2"_s, u"Second"_s));
    QVERIFY(site.setVideo(u"n3"_s, u"Third"_s));
    // Newest first, as a real channel lists its videos. The third video exists on the site but is
    // not in the channel yet.
    QVERIFY(site.setChannel(u"news"_s, u"News"_s, {{u"n2"_s, u"Second"_s}, {u"n1"_s, u"First"_s}}));
    QTemporaryDir out;
    QVERIFY(out.isValid());

    DownloadManagerHarness downloads(FixtureSite::ytDlpPath(), 2, FixtureSite::ffmpegPath());
    // The harness owns the manager; the watcher gets a non-owning pointer and goes first.
    makeWatcher(std::make_shared<const YtdlpClient>(FixtureSite::ytDlpPath()),
                std::shared_ptr<DownloadStarting>(std::shared_ptr<void>(), &downloads.manager()));
    // Locals go in reverse order, so this guard runs before the harness destroys the manager the
    // watcher points to. It does so too when a failed check leaves the test early.
    const auto watcherFirst = qScopeGuard([this] { m_watcher.reset(); });

    // Added the way the Watch screen adds it: what the channel lists now counts as seen.
    const qint64 id = m_channels->insert(site.channelUrl(u"news"_s), u"News"_s, out.path(), u"mp4"_s);
    m_channels->markVideoKnown(id, u"n2"_s);
    m_channels->markVideoKnown(id, u"n1"_s);
    m_channels->touch(id);
    runSql(u"UPDATE watched_channels SET interval_minutes = 0"_s); // due at every pass

    // Everything listed is already marked, so this pass must start nothing. It separates videos
    // from before the channel was added from the upload that follows.
    tick();
    QCOMPARE(m_events, QList<WatchEvent>());
    QVERIFY(downloads.repo().list().isEmpty());

    QVERIFY(site.prependToChannel(u"news"_s, {u"n3"_s, u"Third"_s}));
    tick();
    QCOMPARE(m_events.size(), 1);
    // The real manager hands out the id, so it is taken from the event and not assumed to be 100
    // as with the recording starter.
    const qint64 downloadId = m_events.first().downloadId;
    QCOMPARE(m_events.first(), WatchEvent::newVideoDownloading(u"News"_s, u"Third"_s, downloadId));

    // Up to two minutes, because the real yt-dlp and ffmpeg run here. The macro keeps processing
    // events meanwhile, which the harness needs to see the ending.
    QTRY_VERIFY_WITH_TIMEOUT(downloads.ended(downloadId), 120000);
    const QString placed = QDir(out.path()).filePath(u"Third.mp4"_s);
    // Comparing the whole list also shows that the download ended once and with no other ending
    // beside it.
    QCOMPARE(downloads.endings(downloadId), QList{DownloadEvent::completed(downloadId, placed)});
    // Directories are included so that a working folder or partial file left behind would fail the
    // test as well.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{u"Third.mp4"_s});
    const QList<Download> records = downloads.repo().list();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().url, site.videoUrl(u"n3"_s));
    QCOMPARE(records.first().formatSelector, u"bestvideo*+bestaudio/best"_s);
    QCOMPARE(knownIds(id), (QStringList{u"n1"_s, u"n2"_s, u"n3"_s}));
}

QTEST_GUILESS_MAIN(TestChannelWatcher)
#include "tst_channel_watcher.moc"
