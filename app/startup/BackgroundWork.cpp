/*
 * Tells whether unfinished downloads or enabled channels remain; the channel store is read only
 * when no download is unfinished, and ofApplication() runs the same check in the background.
 */
#include "BackgroundWork.h"

#include "data/DownloadRepository.h"
#include "data/WatchedChannelRepository.h"
#include "domain/RunInBackground.h"
#include "services/AppServices.h"

#include <algorithm>

bool BackgroundWork::isPending(const DownloadRepository &downloads, const WatchedChannelRepository &channels)
{
    if (!downloads.listUnfinished().isEmpty())
        return true;
    const QList<WatchedChannel> watched = channels.list();
    return std::any_of(watched.cbegin(), watched.cend(), [](const WatchedChannel &channel) { return channel.enabled; });
}

QFuture<bool> BackgroundWork::ofApplication()
{
    return runInBackground<bool>([] {
        try {
            // The stores are fetched inside the try, so an exception from that step is answered
            // with true as well.
            return isPending(AppServices::downloadRepo(), AppServices::watchedChannelRepo());
        } catch (...) {
            return true;
        }
    });
}
