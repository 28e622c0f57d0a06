/*
 * Turns links into started downloads through a chain of continuations instead of a loop. run()
 * enters startChunk(), which fetches the next links and calls settle(0) once all have an outcome;
 * settle() and startDownload() then walk the chunk by position, and past its end settle() returns
 * to startChunk(). A failed fetch, format choice or start is reported for its own item and the
 * walk goes on. When no link is left, the promise finishes and the object deletes itself.
 */
#include "BatchRun.h"

#include "screens/shared/FutureOutcome.h"
#include "RecentLinks.h"

#include "domain/FormatChoice.h"
#include "domain/YtdlpError.h"
#include "i18n/Localization.h"

#include <QFuture>

using namespace Qt::StringLiterals;

BatchRun::BatchRun(Collaborators collaborators, DownloadSettings settings, QList<Link> links,
                   QObject *parent)
    : QObject(parent), m_collaborators(std::move(collaborators)),
      m_settings(std::move(settings)), m_links(std::move(links))
{
}

QFuture<void> BatchRun::run()
{
    m_promise.start();
    // With no links this finishes the promise at once. deleteLater() waits for the event loop, so
    // m_promise can still be read on the next line.
    startChunk();
    return m_promise.future();
}

void BatchRun::startChunk()
{
    if (m_nextLink >= m_links.size()) {
        m_promise.finish();
        deleteLater();
        return;
    }
    // mid() stops at the end of the list: ten links give chunks of 4, 4 and 2.
    m_chunk = m_links.mid(m_nextLink, chunkSize);
    m_nextLink += m_chunk.size();

    QList<QFuture<VideoInfoFetch>> fetches;
    for (const Link &link : std::as_const(m_chunk)) {
        m_collaborators.update(link.index, BatchItem::Status::working, std::nullopt, {});
        fetches.append(m_collaborators.ytdlpClient.fetchVideoInfo(
            link.url, m_settings.cookiesBrowser, m_settings.cookiesFile));
    }
    QtFuture::whenAll(fetches.begin(), fetches.end())
        .then(this, [this](const QList<QFuture<VideoInfoFetch>> &finished) {
            // Outcomes are matched to m_chunk by position, so each fetch must append exactly one
            // entry, failures included; a skipped one would give later links the wrong
            // information.
            m_outcomes.clear();
            for (const QFuture<VideoInfoFetch> &fetch : finished) {
                try {
                    if (const std::optional<VideoInfoFetch> result = takeResult(fetch))
                        m_outcomes.append(result->info);
                    else
                        m_outcomes.append(FetchFailure());
                } catch (...) {
                    m_outcomes.append(FetchFailure::of(std::current_exception()));
                }
            }
            settle(0);
        });
}

void BatchRun::settle(qsizetype position)
{
    if (position >= m_chunk.size()) {
        startChunk();
        return;
    }
    const Link &link = m_chunk.at(position);
    if (const FetchFailure *failure = std::get_if<FetchFailure>(&m_outcomes.at(position))) {
        m_collaborators.update(link.index, BatchItem::Status::error, failure->summary, failure->details);
        settle(position + 1);
        return;
    }
    startDownload(position, std::get<VideoInfo>(m_outcomes.at(position)));
}

void BatchRun::startDownload(qsizetype position, const VideoInfo &info)
{
    const Link link = m_chunk.at(position);
    recordRecentLink(m_collaborators.urlHistoryRepo, link.url, info.title);
    // Read once per item, so the selector and the request below agree on the mode.
    const bool audioOnly = m_collaborators.audioOnly();
    const std::optional<QString> selector = FormatChoice::unattendedSelector(info, audioOnly);
    if (!selector) {
        const YtdlpError noVideo = YtdlpError::processFailed(t(u"home.noFormatSelected"));
        m_collaborators.update(link.index, BatchItem::Status::error,
                               QString::fromUtf8(noVideo.what()), {});
        settle(position + 1);
        return;
    }
    const StartDownloadRequest request =
        m_settings.request(link.url, info.title, *selector, audioOnly, false);
    // The continuation takes the future itself, so it also runs when the start failed. It has to
    // reach settle() either way, or the run would never finish.
    m_collaborators.downloadManager->start(request).then(
        this, [this, position, link, title = info.title](QFuture<qint64> started) {
            try {
                takeResult(started);
                // An item is done as soon as its download has started; the run does not follow the
                // transfer.
                m_collaborators.update(link.index, BatchItem::Status::done, title, {});
            } catch (...) {
                m_collaborators.update(link.index, BatchItem::Status::error,
                                       describeError(std::current_exception()), {});
            }
            settle(position + 1);
        });
}
