#include "DownloadEventCenter.h"

#include "AppServices.h"

#include "settings/AppSettings.h"
#include "i18n/Localization.h"
#include "domain/DownloadManager.h"
#include "notifications/NotificationManager.h"

#include <QFuture>
#include <QMetaObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The record's title; empty when it is gone or cannot be read. Runs off the GUI thread.
QString recordTitle(const DownloadRepository &repository, qint64 downloadId)
{
    try {
        return repository.title(downloadId).value_or(QString());
    } catch (...) {
        // An unreadable table leaves the notification without a body, nothing more.
    }
    return {};
}

} // namespace

DownloadEventCenter::DownloadEventCenter(DownloadManager &manager, DownloadRepository repository,
                                         NotificationManager &notifications, QObject *parent)
    : QObject(parent), m_manager(manager), m_repository(std::move(repository)),
      m_notifications(notifications)
{
}

void DownloadEventCenter::start()
{
    if (m_started)
        return;
    m_started = true;
    // Queued also when an event is sent from this thread, so that handling never runs inside
    // the sender's call and the order of sending is kept.
    connect(&m_manager, &DownloadManager::events, this, &DownloadEventCenter::handle,
            Qt::QueuedConnection);
}

void DownloadEventCenter::handle(const DownloadEvent &event)
{
    switch (event.kind) {
    case DownloadEvent::Kind::progress:
        storeProgress(event.downloadId, event.progress);
        return;
    case DownloadEvent::Kind::completed:
        dropProgress(event.downloadId);
        Q_EMIT downloadEnded(event.downloadId);
        if (AppSettings::notificationsEnabled())
            announce(event.downloadId, t(u"notification.downloadComplete.title"));
        return;
    case DownloadEvent::Kind::failed:
        dropProgress(event.downloadId);
        Q_EMIT downloadEnded(event.downloadId);
        if (AppSettings::notificationsEnabled())
            announce(event.downloadId, t(u"notification.downloadError.title"));
        return;
    case DownloadEvent::Kind::canceled:
        dropProgress(event.downloadId);
        Q_EMIT downloadEnded(event.downloadId);
        return;
    }
}

void DownloadEventCenter::storeProgress(qint64 downloadId, const DownloadProgress &progress)
{
    m_progressById.insert(downloadId, progress);
    markChanged(downloadId);
}

void DownloadEventCenter::dropProgress(qint64 downloadId)
{
    if (m_progressById.remove(downloadId))
        markChanged(downloadId);
}

void DownloadEventCenter::markChanged(qint64 downloadId)
{
    const bool queued = !m_changedIds.isEmpty();
    m_changedIds.insert(downloadId);
    if (!queued)
        QMetaObject::invokeMethod(this, &DownloadEventCenter::emitProgressChanged, Qt::QueuedConnection);
}

void DownloadEventCenter::emitProgressChanged()
{
    QList<qint64> ids(m_changedIds.cbegin(), m_changedIds.cend());
    m_changedIds.clear();
    std::sort(ids.begin(), ids.end());
    Q_EMIT progressChanged(ids);
}

void DownloadEventCenter::announce(qint64 downloadId, const QString &title)
{
    // The repository answers synchronously from SQLite: read it on a pool thread and come back
    // here to post. Handling the next event does not wait for either.
    QtFuture::makeReadyFuture()
        .then(QtFuture::Launch::Async,
              [repository = m_repository, downloadId] { return recordTitle(repository, downloadId); })
        .then(this, [this, title](const QString &body) {
            m_notifications.notify(title, body, u"library"_s);
        });
}

DownloadEventCenter &DownloadEventCenter::shared()
{
    static DownloadEventCenter *center = new DownloadEventCenter(
        AppServices::downloadManager(), AppServices::downloadRepo(), NotificationManager::shared());
    return *center;
}
