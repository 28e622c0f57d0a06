#pragma once

#include <QFuture>

class DownloadRepository;
class WatchedChannelRepository;

// Whether the application has work that goes on without its window: a download not finished
// (queued or running) or a watched channel that is not paused. A desktop without a tray lets
// the application quit when its window closes only when there is none.
class BackgroundWork final
{
public:
    BackgroundWork() = delete;

    // Reads both stores; their errors reach the caller.
    static bool isPending(const DownloadRepository &downloads, const WatchedChannelRepository &channels);
    // On the application's stores, read off the GUI thread (a write of the download manager,
    // or another program's lock on the file, may keep them busy). An error counts as work, so
    // that nothing is given up on a guess.
    static QFuture<bool> ofApplication();
};
