#pragma once

#include "DownloadStarting.h"
#include "PlaylistEntry.h"
#include "StartDownloadRequest.h"
#include "WatchEvent.h"
#include "data/WatchedChannelRepository.h"
#include "models/WatchedChannel.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

// Keeps watched channels up to date: every pass lists the newest entries of each due channel
// and starts a download for every entry not seen on that channel before, announcing each one
// on `events`. Everything that goes wrong on the way is skipped silently; the next pass tries
// again where that makes sense.
//
// The watcher lives on its own thread. Its operations are posted there and answered through
// futures; it never blocks that thread, because the playlist lister may run its command on it
// (the yt-dlp client does) and needs the thread's event loop. Passes never overlap: a pass
// asked for while one runs begins when that one has ended.
class ChannelWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChannelWatcher)

public:
    // How many of a channel's newest entries each pass looks at.
    static constexpr int listingLimit = 5;

    // The collaborators are shared: the watcher keeps them alive for as long as it may call
    // them (a caller whose instances live for the whole run anyway can hand in non-owning
    // pointers). Neither may be null. The lister is called on the watcher's thread. The
    // watcher moves itself to its own thread, so it takes no parent; no loop runs yet.
    ChannelWatcher(std::shared_ptr<const PlaylistDumping> playlistDumper,
                   WatchedChannelRepository channelRepo,
                   std::shared_ptr<DownloadStarting> downloadStarter);
    ~ChannelWatcher() override;

    // Starts the polling loop: a pass at once, then each next pass `pollInterval` after the
    // previous one ended. Does nothing while a loop is running.
    QFuture<void> start(std::chrono::milliseconds pollInterval);
    // Ends the loop, if any, so that a later start() begins a new one. A pass in progress
    // still runs to its end (an entry marked as seen always gets its download asked for).
    QFuture<void> stop();
    // One pass over the channels due now. Answers when a pass that began after this call has
    // ended; never fails.
    QFuture<void> tick();

Q_SIGNALS:
    void events(const WatchEvent &event);

private:
    struct Walk;

    template<typename T, typename Then>
    void await(QFuture<T> future, Then then);

    void startLoop(std::chrono::milliseconds pollInterval);
    void stopLoop();
    void runLoopPass(quint64 generation);

    QFuture<void> requestPass();
    void beginPass();
    void pollNextChannel();
    void endPass();

    QFuture<void> poll(const WatchedChannel &channel);
    void walkEntries(const std::shared_ptr<Walk> &walk);
    std::optional<StartDownloadRequest> claim(const WatchedChannel &channel,
                                              const YtDlpPlaylistEntry &entry) const;
    void markSeen(qint64 channelId, const QString &videoId) const;
    void touch(qint64 channelId) const;

    const std::shared_ptr<const PlaylistDumping> m_playlistDumper;
    const WatchedChannelRepository m_channelRepo;
    const std::shared_ptr<DownloadStarting> m_downloadStarter;

    // The loop. Each start() begins a new generation; a pass of an older one that ends late
    // must not arm the timer again.
    bool m_loopRunning = false;
    quint64 m_loopGeneration = 0;
    std::chrono::milliseconds m_pollInterval{0};
    QTimer m_loopTimer{this};

    // The pass in progress: the due channels it read at its start, the next of them to poll
    // and whom to tell when it ends; and who asked for a pass meanwhile. Everyone gets a
    // promise of his own, since a future carries only one continuation.
    bool m_passRunning = false;
    QList<WatchedChannel> m_passChannels;
    qsizetype m_nextChannel = 0;
    QList<std::shared_ptr<QPromise<void>>> m_passWaiters;
    QList<std::shared_ptr<QPromise<void>>> m_nextPassWaiters;

    QThread m_thread;
};
