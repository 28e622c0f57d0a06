#include "ChannelWatcher.h"

#include "FormatChoice.h"
#include "PostToThread.h"
#include "data/DatabaseError.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// One channel's poll after its listing arrived: the entries still to look at, walked from the
// last (oldest in a newest-first listing) to the first, and whom to tell when it is over.
struct ChannelWatcher::Walk
{
    WatchedChannel channel;
    QList<YtDlpPlaylistEntry> entries;
    qsizetype remaining = 0;
    QPromise<void> done;
};

namespace {

// New videos of watched channels download with fixed options, not with the user's settings:
// nobody is there to choose, and the channel's own folder and format are what the user set.
StartDownloadRequest automaticRequest(const WatchedChannel &channel, const QString &url,
                                      const QString &title)
{
    return StartDownloadRequest{
        .url = url,
        .title = title,
        .formatSelector = FormatChoice::automaticSelector,
        .outputDir = channel.outputDir,
        .outputFormat = channel.outputFormat,
        .embedMetadata = false,
        .audioOnly = false,
        .cookiesBrowser = std::nullopt,
        .useAria2c = false,
        .rateLimit = std::nullopt,
        .subtitleLanguages = u"en,vi"_s,
        .cookiesFile = std::nullopt,
        .splitChapters = false,
    };
}

// A collaborator that throws instead of answering a failed future fails the same way.
template<typename T, typename Call>
QFuture<T> guarded(Call call)
{
    try {
        return call();
    } catch (...) {
        return QtFuture::makeExceptionalFuture<T>(std::current_exception());
    }
}

// Whether a start failed before its download's record existed: the database refused the
// record or another program held it longer than the wait. Any later failure leaves a record
// (of a download that could not be launched) that the Library shows and can retry.
bool turnedAwayByTheStore(QFuture<qint64> started)
{
    try {
        started.waitForFinished(); // finished already; rethrows its error
    } catch (const DatabaseError &) {
        return true;
    } catch (...) {
    }
    return false;
}

template<typename T>
std::optional<T> valueOf(const QFuture<T> &ended)
{
    try {
        if (ended.resultCount() > 0)
            return ended.result();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

ChannelWatcher::ChannelWatcher(std::shared_ptr<const PlaylistDumping> playlistDumper,
                               WatchedChannelRepository channelRepo,
                               std::shared_ptr<DownloadStarting> downloadStarter)
    : m_playlistDumper(std::move(playlistDumper)), m_channelRepo(std::move(channelRepo)),
      m_downloadStarter(std::move(downloadStarter))
{
    Q_ASSERT(m_playlistDumper && m_downloadStarter);
    m_loopTimer.setSingleShot(true);
    m_loopTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_loopTimer, &QTimer::timeout, this, [this] { runLoopPass(m_loopGeneration); });
    // A timer can only be stopped on its own thread: do it there as the thread ends.
    connect(&m_thread, &QThread::finished, &m_loopTimer, &QTimer::stop, Qt::DirectConnection);

    m_thread.setObjectName(u"ChannelWatcher"_s);
    moveToThread(&m_thread);
    m_thread.start();
}

ChannelWatcher::~ChannelWatcher()
{
    m_thread.quit();
    m_thread.wait();
}

// Runs `then` on the watcher's thread once `future` has ended, with its value, or with nothing
// when it failed or was cancelled: to the watcher, every failure of a collaborator means
// "skip it and go on".
template<typename T, typename Then>
void ChannelWatcher::await(QFuture<T> future, Then then)
{
    auto handler = std::make_shared<Then>(std::move(then));
    future.then(this, [handler](const QFuture<T> &ended) { (*handler)(valueOf(ended)); })
        .onCanceled(this, [handler] { (*handler)(std::nullopt); });
}

QFuture<void> ChannelWatcher::start(std::chrono::milliseconds pollInterval)
{
    return postToThread<void>(this, [this, pollInterval] { startLoop(pollInterval); });
}

QFuture<void> ChannelWatcher::stop()
{
    return postToThread<void>(this, [this] { stopLoop(); });
}

QFuture<void> ChannelWatcher::tick()
{
    return postToThread<QFuture<void>>(this, [this] { return requestPass(); }).unwrap();
}

void ChannelWatcher::startLoop(std::chrono::milliseconds pollInterval)
{
    if (m_loopRunning)
        return;
    m_loopRunning = true;
    m_pollInterval = std::max(pollInterval, std::chrono::milliseconds(0));
    runLoopPass(++m_loopGeneration);
}

void ChannelWatcher::stopLoop()
{
    m_loopRunning = false;
    ++m_loopGeneration;
    m_loopTimer.stop();
}

void ChannelWatcher::runLoopPass(quint64 generation)
{
    // The interval counts from the end of the pass, so a long pass delays the next one.
    requestPass().then(this, [this, generation] {
        if (m_loopRunning && generation == m_loopGeneration)
            m_loopTimer.start(m_pollInterval);
    });
}

QFuture<void> ChannelWatcher::requestPass()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    if (m_passRunning) {
        m_nextPassWaiters.append(std::move(done));
    } else {
        m_passWaiters.append(std::move(done));
        beginPass();
    }
    return future;
}

void ChannelWatcher::beginPass()
{
    m_passRunning = true;
    m_nextChannel = 0;
    try {
        m_passChannels = m_channelRepo.due();
    } catch (...) {
        m_passChannels.clear(); // the next pass reads them again
    }
    pollNextChannel();
}

void ChannelWatcher::pollNextChannel()
{
    if (m_nextChannel == m_passChannels.size()) {
        endPass();
        return;
    }
    const WatchedChannel channel = m_passChannels.at(m_nextChannel++);
    poll(channel).then(this, [this] {
        // Through the event loop, so that collaborators answering at once cannot turn a pass
        // over many channels into one deep call chain.
        QMetaObject::invokeMethod(this, [this] { pollNextChannel(); }, Qt::QueuedConnection);
    });
}

void ChannelWatcher::endPass()
{
    const QList<std::shared_ptr<QPromise<void>>> told = std::exchange(m_passWaiters, {});
    m_passRunning = false;
    m_passChannels.clear();
    // The waiting pass takes over before anyone hears of this one's end, so that nobody
    // told of the end can slip a third pass in beside it.
    if (!m_nextPassWaiters.isEmpty()) {
        m_passWaiters = std::exchange(m_nextPassWaiters, {});
        beginPass();
    }
    for (const std::shared_ptr<QPromise<void>> &done : told)
        done->finish();
}

QFuture<void> ChannelWatcher::poll(const WatchedChannel &channel)
{
    if (!channel.id)
        return QtFuture::makeReadyFuture();
    auto walk = std::make_shared<Walk>();
    walk->channel = channel;
    walk->done.start();
    QFuture<void> finished = walk->done.future();

    const QString url = channel.url;
    await(guarded<YtDlpPlaylistDump>(
              [&] { return m_playlistDumper->dumpPlaylist(url, listingLimit); }),
          [this, walk](const std::optional<YtDlpPlaylistDump> &listing) {
              if (!listing) {
                  // Not marked as checked: the channel stays due for the next pass.
                  walk->done.finish();
                  return;
              }
              walk->entries = listing->entries;
              walk->remaining = walk->entries.size();
              walkEntries(walk);
          });
    return finished;
}

void ChannelWatcher::walkEntries(const std::shared_ptr<Walk> &walk)
{
    while (walk->remaining > 0) {
        const YtDlpPlaylistEntry &entry = walk->entries.at(--walk->remaining);
        const std::optional<StartDownloadRequest> request = claim(walk->channel, entry);
        if (!request)
            continue;
        guarded<qint64>([&] { return m_downloadStarter->start(*request); })
            .then(this,
                  [this, walk, title = request->title, videoId = entry.id](const QFuture<qint64> &started) {
                      const std::optional<qint64> downloadId = valueOf(started);
                      if (downloadId || !turnedAwayByTheStore(started))
                          markSeen(*walk->channel.id, videoId);
                      if (downloadId) {
                          Q_EMIT events(
                              WatchEvent::newVideoDownloading(walk->channel.title, title, *downloadId));
                      }
                      walkEntries(walk);
                  })
            // Given up before it ran (the application is quitting): nothing was stored.
            .onCanceled(this, [this, walk] { walkEntries(walk); });
        return;
    }
    touch(*walk->channel.id);
    walk->done.finish();
}

// Answers the start request of an entry that is new on the channel. It is marked seen only
// once its download's record is stored (markSeen), so that dying in between, or a store that
// turned the record away, leaves it unseen: at worst downloaded twice, never lost.
std::optional<StartDownloadRequest> ChannelWatcher::claim(const WatchedChannel &channel,
                                                          const YtDlpPlaylistEntry &entry) const
{
    try {
        if (m_channelRepo.isVideoKnown(*channel.id, entry.id))
            return std::nullopt;
    } catch (...) {
        return std::nullopt; // unmarked, so the next pass asks again
    }
    // Not marked either: the entry may come with a link at a later pass.
    if (!entry.url)
        return std::nullopt;
    return automaticRequest(channel, *entry.url, entry.title.value_or(entry.id));
}

// Marked also when the start failed after its record was stored: that download is in the
// Library to retry, and is not started again by every pass.
void ChannelWatcher::markSeen(qint64 channelId, const QString &videoId) const
{
    try {
        m_channelRepo.markVideoKnown(channelId, videoId);
    } catch (...) {
        // The entry may come up again at a later pass.
    }
}

void ChannelWatcher::touch(qint64 channelId) const
{
    try {
        m_channelRepo.touch(channelId);
    } catch (...) {
        // The channel is simply polled again at the next pass.
    }
}
