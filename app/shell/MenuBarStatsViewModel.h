#pragma once

#include "models/Download.h"

#include <QList>
#include <QObject>

#include <functional>

class StoreChanges;

// How many downloads are running right now, for the tray menu. Lives on the GUI thread; the
// records are read on a worker thread, because the store answers synchronously and may be
// busy with the download manager's writes. Read when the store was written, never on a timer,
// so an idle application does not wake for it.
class MenuBarStatsViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuBarStatsViewModel)
    Q_PROPERTY(int activeDownloadCount READ activeDownloadCount NOTIFY activeDownloadCountChanged)

public:
    // Answers every download record; called on a worker thread, so it must be safe there.
    // A throw counts as no running download.
    using DownloadLister = std::function<QList<Download>()>;

    explicit MenuBarStatsViewModel(DownloadLister listDownloads, QObject *parent = nullptr);

    // Made on first use, reading the shared download repository, and kept until the process ends.
    static MenuBarStatsViewModel &shared();

    // Records whose status is downloading, as of the last refresh; queued ones do not count.
    int activeDownloadCount() const { return m_activeDownloadCount; }

    // Refreshes at once, then after every write `changes` announces. A second call does
    // nothing.
    void start(StoreChanges &changes);
    bool isStarted() const { return m_started; }
    // Recounts now. When refreshes overlap, only the most recently started one is stored.
    void refresh();

Q_SIGNALS:
    void activeDownloadCountChanged();

private:
    void store(quint64 generation, int count);

    DownloadLister m_listDownloads;
    int m_activeDownloadCount = 0;
    bool m_started = false;
    quint64 m_generation = 0;
};
