#pragma once

#include "data/DownloadRepository.h"
#include "domain/DownloadEvent.h"
#include "domain/DownloadProgress.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class DownloadManager;
class NotificationManager;

// The one reader of the download manager's events for the whole run. Keeps the latest
// progress of every running download where the screens can read it, and announces finished
// and failed downloads with a notification whose click opens the Library. Lives on the GUI
// thread; the database is only read off it.
class DownloadEventCenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadEventCenter)

public:
    DownloadEventCenter(DownloadManager &manager, DownloadRepository repository,
                        NotificationManager &notifications, QObject *parent = nullptr);

    // The application's one centre, on the shared manager, repository and notification
    // manager; made on first use on the GUI thread and kept until the process ends.
    static DownloadEventCenter &shared();

    // Begins handling the manager's events, each once and in the order they were sent.
    // Calling it again changes nothing.
    void start();

    // The latest progress of each download between its first progress event and its end.
    const QHash<qint64, DownloadProgress> &progressById() const { return m_progressById; }

Q_SIGNALS:
    // progressById() changed for these downloads (ascending ids): a newer progress, or the
    // entry dropped because the download ended. Coalesced: at most one emission per turn of
    // the event loop, naming every download touched since the previous one, so a screen
    // redraws once per burst of output lines rather than once per line.
    void progressChanged(const QList<qint64> &downloadIds);
    // The download completed, failed or was cancelled: sent at once, while its record may
    // still be on its way to the database.
    void downloadEnded(qint64 downloadId);

private:
    void handle(const DownloadEvent &event);
    void storeProgress(qint64 downloadId, const DownloadProgress &progress);
    void dropProgress(qint64 downloadId);
    void markChanged(qint64 downloadId);
    void emitProgressChanged();
    // Posts `title` with the download's own title as the body, once that is read.
    void announce(qint64 downloadId, const QString &title);

    DownloadManager &m_manager;
    const DownloadRepository m_repository;
    NotificationManager &m_notifications;
    QHash<qint64, DownloadProgress> m_progressById;
    // Touched since the last progressChanged; non-empty while an emission is queued.
    QSet<qint64> m_changedIds;
    bool m_started = false;
};
