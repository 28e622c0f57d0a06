#pragma once

#include "DownloadEvent.h"
#include "DownloadFiles.h"
#include "DownloadInvocation.h"
#include "DownloadStarting.h"
#include "StartDownloadRequest.h"
#include "WorkingFolder.h"
#include "data/DownloadRepository.h"
#include "data/DurableWriter.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class ProcessRunner;

// Runs downloads: each request becomes a record and a yt-dlp child, at most `maxConcurrent`
// at a time, the rest waiting oldest first. Finished files move from a private temporary
// folder into the output folder under a name that replaces nothing.
//
// The manager lives on its own thread. Its operations are posted there and answered through
// futures; its state is only ever touched on that thread. `events` may be connected from any
// thread.
class DownloadManager final : public QObject, public DownloadStarting
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadManager)

public:
    // The manager moves itself to its own thread, so it takes no parent. Records left
    // queued or downloading by an earlier run are marked interrupted before anything else.
    DownloadManager(QString ytdlpPath, std::optional<QString> ffmpegPath,
                    DownloadRepository downloadRepo, int maxConcurrent);
    ~DownloadManager() override;

    // Stores the record, then runs the download or queues it. Fails when the record cannot be
    // stored, or when the child cannot be launched at once (the record then ends as error).
    QFuture<qint64> start(const StartDownloadRequest &request) override;
    QFuture<void> cancel(qint64 downloadId);
    QFuture<bool> pause(qint64 downloadId);
    QFuture<bool> resume(qint64 downloadId);
    QFuture<void> setMaxConcurrent(int limit);
    // Asks every running child to end, right away from the calling thread, so that quitting
    // straight afterwards still reaches them. Writes nothing and waits for nothing.
    QFuture<void> terminateAll();
    // For quitting: from now on the manager handles nothing, without waiting, so children
    // that end on the way out leave their records as they were (the next launch marks them
    // interrupted). Call it before terminateAll(). Nothing posted afterwards runs.
    void shutDown();
    // For start-up, after the interrupted records are marked: deals with the working folders
    // of downloads that are neither waiting nor running. Files a crash or a quit left unplaced
    // are placed and their record completed (partial copies in the output folder removed);
    // an interrupted download's partial data waits a month for its retry; other partial data
    // is removed, other finished files are kept.
    QFuture<void> recoverWorkingFolders();
    // Answers once every record write handed to the writer so far is in.
    QFuture<void> recordsWritten() { return m_writer.write([] {}); }

    // How long an interrupted download's partial data waits for a retry.
    static constexpr int keptPartialDataDays = 30;

Q_SIGNALS:
    void events(const DownloadEvent &event);

private:
    struct Running;
    struct Pending
    {
        qint64 downloadId = -1;
        StartDownloadRequest request;
    };


    qint64 startNow(const StartDownloadRequest &request);
    void launch(qint64 downloadId, const StartDownloadRequest &request);
    bool takeOverFolder(qint64 earlierId, const QString &tempDir, const StartDownloadRequest &request);
    void startNextPending();
    void observe(qint64 downloadId);
    void notePlaylist(qint64 downloadId);
    static std::optional<QString> failureMessage(const Running &running);
    void finish(qint64 downloadId, int exitCode, const QList<QByteArray> &finalPaths,
                const std::optional<QString> &errorMessage, const QString &outputDir,
                bool splitChapters);
    void finishCompleted(qint64 downloadId, const QList<QByteArray> &finalPaths,
                         const QString &outputDir, bool splitChapters);
    void cancelNow(qint64 downloadId);
    void recoverWorkingFoldersNow();
    bool recoverOwnFolder(const Download &record, const QString &tempDir,
                          const WorkingFolder::Description &description);
    static void removeUnreportedFiles(const QString &tempDir, bool splitChapters);
    bool placeLeftFiles(const Download &record, const QString &tempDir, const QStringList &files,
                        const WorkingFolder::Description &description, bool complete);
    bool signalRunner(qint64 downloadId, bool pause);
    void forget(qint64 downloadId);

    // A record write after the insert: never lost, never waited for. It is tried again while
    // another program holds the database; the manager and its events go on meanwhile.
    // Marks a record whose download could not be started as failed.
    void recordFailedStart(qint64 id, const QString &message);
    QFuture<void> persist(std::function<void(const DownloadRepository &)> change);
    // Removes a working folder once the record write that makes it redundant is in; until
    // then the folder's notes are what lets the next start finish the record.
    void removeFolderOnceWritten(QFuture<void> written, const QString &tempDir);
    // The start-up marking of the last run's downloads as interrupted, before anything of
    // this run is stored: tried again until it is in, or until the manager shuts down.
    void reconcileInterrupted();

    const QString m_ytdlpPath;
    const std::optional<QString> m_ffmpegPath;
    const DownloadRepository m_downloadRepo;
    std::unordered_map<qint64, std::unique_ptr<Running>> m_runners;
    QSet<qint64> m_canceledIds;
    int m_maxConcurrent = 1;
    QList<Pending> m_pending;

    // The running children, readable from any thread for terminateAll().
    std::mutex m_liveLock;
    QHash<qint64, ProcessRunner *> m_live;

    std::atomic<bool> m_shutDown = false;
    DurableWriter m_writer;
    QThread m_thread;
};
