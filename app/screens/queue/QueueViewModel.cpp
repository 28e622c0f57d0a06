/*
 * Keeps the list model in step with the store by reading on a worker pool and applying the
 * difference on the GUI thread. refresh captures a snapshot of the rows, its model version and a
 * generation number, and store drops a result when either number has moved on. The change count of
 * the last accepted read lets an unchanged store skip the listing. Ended and paused downloads are
 * held as id sets beside the rows and trimmed as the records and rows catch up.
 */
#include "QueueViewModel.h"

#include "data/StoreChanges.h"
#include "domain/DownloadManager.h"
#include "services/AppServices.h"
#include "services/DownloadEventCenter.h"
#include "screens/shared/StoreReadPool.h"

#include <QFuture>

#include <algorithm>
#include <memory>

// What a background read hands back. The difference fits only the rows it was computed from, so
// the version of those rows travels with it.
struct QueueViewModel::Read
{
    qint64 changeCount = 0;
    quint64 modelVersion = 0;
    std::optional<RecordListDiff<Download>> diff; // absent: nothing was written since the last read
    QSet<qint64> endedStillListed; // ended downloads whose records have not caught up yet
};

QueueViewModel::QueueViewModel(DownloadRepository repository, DownloadManager &manager,
                               const QHash<qint64, DownloadProgress> &progressById, QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_manager(manager)
    , m_model(new QueueListModel(progressById, this))
{
    // Single shot, because loopAgain arms the next wait once a refresh has finished.
    m_loop.setSingleShot(true);
    m_loop.setInterval(refreshInterval);
    connect(&m_loop, &QTimer::timeout, this, &QueueViewModel::refresh);
}

QueueViewModel &QueueViewModel::shared()
{
    // Created once and never deleted, so the two event connections stay valid until the process
    // ends.
    static QueueViewModel *const viewModel = [] {
        DownloadEventCenter &events = DownloadEventCenter::shared();
        auto *made = new QueueViewModel(AppServices::downloadRepo(), AppServices::downloadManager(),
                                        events.progressById());
        connect(&events, &DownloadEventCenter::progressChanged, made, &QueueViewModel::progressChanged);
        connect(&events, &DownloadEventCenter::downloadEnded, made, &QueueViewModel::downloadEnded);
        return made;
    }();
    return *viewModel;
}

QList<Download> QueueViewModel::displayOrder(QList<Download> records)
{
    // Queued 5, running 7 and queued 3 come out as 7, 3, 5. Records that compare equal, such as
    // two without an id, keep their order.
    std::stable_sort(records.begin(), records.end(), [](const Download &a, const Download &b) {
        const bool aRunning = a.status != DownloadStatus::queued;
        const bool bRunning = b.status != DownloadStatus::queued;
        if (aRunning != bRunning)
            return aRunning;
        return a.id.value_or(0) < b.id.value_or(0);
    });
    return records;
}

void QueueViewModel::start()
{
    if (m_started)
        return;
    m_started = true;
    // Connected before the first read, so a write during that read triggers another refresh.
    connect(&m_repository.changes(), &StoreChanges::written, this, &QueueViewModel::refresh);
    refresh();
}

void QueueViewModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Hiding stops the timer alone; writes by this process still refresh. Showing again reads at
    // once instead of waiting out an interval.
    if (!shown)
        m_loop.stop();
    else if (m_started)
        refresh();
}

void QueueViewModel::refresh()
{
    const quint64 generation = ++m_generation;
    // Shared, so that clearing it on the reading thread lets go of the rows at once: the GUI
    // thread then changes them without copying the whole list first.
    auto before = std::make_shared<QList<Download>>(m_model->rows());
    QtFuture::makeReadyFuture()
        .then(&StoreReadPool::pool(),
              [repository = m_repository, seen = m_readAtChangeCount, before, version = m_model->version(),
               ended = m_endedIds] {
                  // The count is taken before the listing: a write in between leaves an older
                  // count behind, and the next refresh reads again. Taken afterwards, it could
                  // hide that write.
                  Read read {repository.changeCount(), version, std::nullopt, {}};
                  // Before the first accepted read the remembered count is empty and equals no
                  // number, so the listing is made.
                  if (read.changeCount != seen) {
                      QList<Download> after = displayOrder(repository.listUnfinished());
                      after.removeIf([&](const Download &record) {
                          // With 4 and 9 ended and the store listing 4 and 7, only 7 stays; 4 is
                          // noted as still listed, and store then forgets 9.
                          const bool gone = ended.contains(record.id.value_or(-1));
                          if (gone)
                              read.endedStillListed.insert(*record.id);
                          return gone;
                      });
                      read.diff = RecordListDiff<Download>::between(*before, after);
                  }
                  before->clear();
                  return std::make_shared<Read>(std::move(read));
              })
        .then(this, [this, generation](const std::shared_ptr<Read> &read) { store(generation, std::move(*read)); })
        .onFailed(this, [this, generation] { readFailed(generation); });
}

void QueueViewModel::store(quint64 generation, Read read)
{
    // Comes first, because the early returns below would otherwise end the timed refreshing.
    loopAgain(generation);
    // A later refresh is under way, or the rows changed since this one began: it is stale.
    if (generation != m_generation || !read.diff || read.modelVersion != m_model->version())
        return;
    // Recorded for accepted reads only; after a dropped one the old count makes the next refresh
    // list the records again.
    m_readAtChangeCount = read.changeCount;
    m_endedIds.intersect(read.endedStillListed);
    if (read.diff->isEmpty())
        return;
    m_model->apply(std::move(*read.diff));
    // Follows apply, because it looks the paused ids up among the new rows.
    prunePausedIds();
    Q_EMIT downloadsChanged();
}

void QueueViewModel::readFailed(quint64 generation)
{
    // The remembered count is untouched, so the next refresh tries the same read again.
    loopAgain(generation);
}

void QueueViewModel::loopAgain(quint64 generation)
{
    // The wait runs from the end of the latest refresh, so reads never pile up behind a slow store.
    if (m_started && m_shown && generation == m_generation)
        m_loop.start();
}

QFuture<void> QueueViewModel::togglePause(qint64 downloadId)
{
    // The direction is fixed before the call. Two quick presses both ask for a pause, and
    // setPaused ignores the second answer.
    const bool paused = m_pausedIds.contains(downloadId);
    QFuture<bool> call = paused ? m_manager.resume(downloadId) : m_manager.pause(downloadId);
    return call.then(this, [this, downloadId, paused](bool) { setPaused(downloadId, !paused); });
}

QFuture<void> QueueViewModel::cancel(qint64 downloadId)
{
    return m_manager.cancel(downloadId).then(this, [this] { refresh(); });
}

void QueueViewModel::progressChanged(const QList<qint64> &downloadIds)
{
    m_model->progressChanged(downloadIds);
}

void QueueViewModel::downloadEnded(qint64 downloadId)
{
    // Remembered even without a row, so that a later read cannot add a download that has already
    // ended.
    m_endedIds.insert(downloadId);
    if (m_model->rowOf(downloadId) < 0)
        return;
    QList<Download> after = m_model->rows();
    after.removeIf([downloadId](const Download &record) { return record.id == downloadId; });
    // Changing the rows also makes a read already under way stale, so it cannot bring the row
    // back.
    m_model->apply(RecordListDiff<Download>::between(m_model->rows(), after));
    prunePausedIds();
    Q_EMIT downloadsChanged();
}

void QueueViewModel::setPaused(qint64 downloadId, bool paused)
{
    if (m_pausedIds.contains(downloadId) == paused)
        return;
    if (paused)
        m_pausedIds.insert(downloadId);
    else
        m_pausedIds.remove(downloadId);
    m_model->setPausedIds(m_pausedIds);
    Q_EMIT pausedIdsChanged();
}

// Drops paused ids that have no row: with 3 and 8 paused and rows 7 and 8, 8 is kept. Without this
// the set would hold on to ended downloads.
void QueueViewModel::prunePausedIds()
{
    QSet<qint64> kept;
    for (const qint64 id : std::as_const(m_pausedIds))
        if (m_model->rowOf(id) >= 0)
            kept.insert(id);
    if (kept == m_pausedIds)
        return;
    m_pausedIds = kept;
    m_model->setPausedIds(m_pausedIds);
    Q_EMIT pausedIdsChanged();
}
