#pragma once

#include "BatchItem.h"
#include "screens/shared/FetchFailure.h"
#include "settings/DownloadSettings.h"

#include "data/UrlHistoryRepository.h"
#include "domain/DownloadStarting.h"
#include "domain/YtdlpClient.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>

#include <functional>
#include <variant>

// One batch run over links that passed the link check: their information is fetched a chunk
// at a time, all of a chunk at once, and the chunk's downloads are started one after the
// other in item order, whatever order the fetches finished in. The next chunk's fetches begin
// only once every item of the current one is settled. Lives on the GUI thread.
class BatchRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchRun)

public:
    static constexpr int chunkSize = 4;

    struct Link
    {
        int index = 0; // position among the run's items
        QString url;
    };
    struct Collaborators
    {
        YtdlpClient ytdlpClient;
        DownloadStarting *downloadManager = nullptr;
        UrlHistoryRepository urlHistoryRepo;
        // The audio-only switch as it stands when an item's download is started.
        std::function<bool()> audioOnly;
        // Reports an item's new status and message, and the details behind a failure.
        std::function<void(int index, BatchItem::Status, const std::optional<QString> &message,
                           const QString &details)>
            update;
    };

    BatchRun(Collaborators collaborators, DownloadSettings settings, QList<Link> links,
             QObject *parent = nullptr);

    // Finishes when every link is settled. Call once.
    QFuture<void> run();

    // The format selector for a fetched video: the best audio, or the tallest video format
    // (with the best audio when it has none); absent when audio only is off and no format
    // has video.

private:
    using Outcome = std::variant<VideoInfo, FetchFailure>; // the information, or why it failed

    void startChunk();
    void settle(qsizetype position);
    void startDownload(qsizetype position, const VideoInfo &info);

    Collaborators m_collaborators;
    DownloadSettings m_settings;
    QList<Link> m_links;
    qsizetype m_nextLink = 0;
    QList<Link> m_chunk;
    QList<Outcome> m_outcomes;
    QPromise<void> m_promise;
};
