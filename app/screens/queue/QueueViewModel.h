#pragma once

#include "QueueListModel.h"

#include "data/DownloadRepository.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <optional>

class DownloadManager;

// The Queue screen's state: the waiting and running downloads (running first, then waiting,
// each oldest first) and the downloads paused from this screen. Lives on the GUI thread. The
// records are read on the store's reading thread when this process writes the store, and,
// while the screen is shown, once a second if another program wrote it; the rows change by
// the difference alone.
class QueueViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueueViewModel)

public:
    static constexpr std::chrono::milliseconds refreshInterval {1000};

    // `progressById` (the download event centre's) must outlive the view model.
    QueueViewModel(DownloadRepository repository, DownloadManager &manager,
                   const QHash<qint64, DownloadProgress> &progressById, QObject *parent = nullptr);

    // Made on first use on the shared repository, manager and download event centre, and kept
    // until the process ends.
    static QueueViewModel &shared();

    QueueListModel *model() const { return m_model; }
    const QList<Download> &downloads() const { return m_model->rows(); }
    const QSet<qint64> &pausedIds() const { return m_pausedIds; }

    // Refreshes now and after every write this process makes. A second call does nothing.
    void start();
    bool isStarted() const { return m_started; }
    // Whether the screen is in view; the look for other programs' writes, a second after
    // each refresh has ended, runs only then.
    void setShown(bool shown);
    // Re-reads the records. A failed read leaves everything as it was.
    void refresh();

    // Continues a download paused here, or pauses it; the button flips whatever the manager
    // answers (a download that has just ended is pruned by the next refresh).
    QFuture<void> togglePause(qint64 downloadId);
    // Asks the manager to cancel, then refreshes.
    QFuture<void> cancel(qint64 downloadId);

    // The download event centre's progress changed for these downloads.
    void progressChanged(const QList<qint64> &downloadIds);
    // The download has ended: its row goes at once, also while its record still says it runs
    // (another program holding the database delays the write, never the screen).
    void downloadEnded(qint64 downloadId);

    // Running first, then waiting, each by ascending id (no id counts as 0).
    static QList<Download> displayOrder(QList<Download> records);

Q_SIGNALS:
    void downloadsChanged();
    void pausedIdsChanged();

private:
    struct Read;
    void store(quint64 generation, Read read);
    void readFailed(quint64 generation);
    void loopAgain(quint64 generation);
    void setPaused(qint64 downloadId, bool paused);
    void prunePausedIds();

    const DownloadRepository m_repository;
    DownloadManager &m_manager;
    QueueListModel *m_model = nullptr;
    QSet<qint64> m_pausedIds;
    // Ended downloads whose records may still read as waiting or running.
    QSet<qint64> m_endedIds;
    std::optional<qint64> m_readAtChangeCount;
    quint64 m_generation = 0;
    bool m_started = false;
    bool m_shown = false;
    QTimer m_loop;
};
