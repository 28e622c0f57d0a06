/*
 * Keeps a count of running downloads up to date. A store write triggers refresh, which counts on a
 * worker thread and hands the result to store on this object's thread, where it is kept or
 * dropped.
 */
#include "MenuBarStatsViewModel.h"

#include "data/StoreChanges.h"
#include "services/AppServices.h"

#include <QFuture>

#include <algorithm>

namespace {

int countRunning(const MenuBarStatsViewModel::DownloadLister &listDownloads)
{
    try {
        const QList<Download> records = listDownloads();
        return static_cast<int>(std::count_if(records.cbegin(), records.cend(), [](const Download &record) {
            return record.status == DownloadStatus::downloading;
        }));
    } catch (...) {
        return 0;
    }
}

} // namespace

MenuBarStatsViewModel::MenuBarStatsViewModel(DownloadLister listDownloads, QObject *parent)
    : QObject(parent)
    , m_listDownloads(std::move(listDownloads))
{
}

MenuBarStatsViewModel &MenuBarStatsViewModel::shared()
{
    // Allocated and not deleted, so no destructor runs during static teardown.
    static auto *const viewModel = new MenuBarStatsViewModel([] { return AppServices::downloadRepo().listUnfinished(); });
    return *viewModel;
}

void MenuBarStatsViewModel::start(StoreChanges &changes)
{
    if (m_started)
        return;
    m_started = true;
    connect(&changes, &StoreChanges::written, this, &MenuBarStatsViewModel::refresh);
    refresh();
}

void MenuBarStatsViewModel::refresh()
{
    const quint64 generation = ++m_generation;
    // The ready future only starts the chain. The worker gets its own copy of the lister and does
    // not touch this object.
    QtFuture::makeReadyFuture()
        .then(QtFuture::Launch::Async, [listDownloads = m_listDownloads] { return countRunning(listDownloads); })
        .then(this, [this, generation](int count) { store(generation, count); });
}

void MenuBarStatsViewModel::store(quint64 generation, int count)
{
    // If refreshes 4 and 5 overlap, m_generation is 5 and the result of 4 is dropped, whichever
    // arrives first.
    if (generation != m_generation || count == m_activeDownloadCount)
        return;
    m_activeDownloadCount = count;
    Q_EMIT activeDownloadCountChanged();
}
