/*
 * Runs a real DownloadManager for a test and turns its event signal into a list the test can
 * query. Events flow from the manager through one connection into the list, and the queries pick
 * out those of one download. The repository is shared with the manager, so reads of stored records
 * first wait for the manager's pending writes.
 */
#pragma once

#include "data/AppDatabase.h"
#include "data/DownloadRepository.h"
#include "domain/DownloadManager.h"

#include "AwaitFuture.h"

#include <QFuture>
#include <QObject>
#include <QTest>

#include <memory>

// A download manager on an in-memory database, with every event it sends recorded.
class DownloadManagerHarness final : public QObject
{
public:
    DownloadManagerHarness(const QString &ytdlpPath, int maxConcurrent,
                           std::optional<QString> ffmpegPath = std::nullopt)
        : DownloadManagerHarness(ytdlpPath, maxConcurrent, DownloadRepository(AppDatabase::inMemory().dbQueue()),
                                 std::move(ffmpegPath))
    {
    }

    // On the records of `repo`, such as a database file another connection can lock.
    DownloadManagerHarness(const QString &ytdlpPath, int maxConcurrent, DownloadRepository repo,
                           std::optional<QString> ffmpegPath = std::nullopt)
        : m_repo(std::move(repo)),
          m_manager(std::make_unique<DownloadManager>(ytdlpPath, std::move(ffmpegPath), m_repo,
                                                      maxConcurrent))
    {
        // With `this` as context, an event sent from another thread is queued to the harness's
        // thread. The list therefore needs no lock, but grows only while events are processed.
        connect(m_manager.get(), &DownloadManager::events, this,
                [this](const DownloadEvent &event) { m_events.append(event); });
    }

    ~DownloadManagerHarness() override
    {
        // The list is declared after the manager and would be destroyed before it, so the manager
        // has to go here, while its events still have somewhere to land.
        m_manager->terminateAll();
        m_manager.reset();
    }

    DownloadManager &manager() { return *m_manager; }
    const DownloadRepository &repo() const { return m_repo; }
    const QList<DownloadEvent> &events() const { return m_events; }

    // Anything but progress counts as an ending, in order of arrival, so a download that ended
    // twice shows up as two entries.
    QList<DownloadEvent> endings(qint64 id) const
    {
        QList<DownloadEvent> result;
        for (const DownloadEvent &event : m_events)
            if (event.downloadId == id && event.kind != DownloadEvent::Kind::progress)
                result.append(event);
        return result;
    }
    bool ended(qint64 id) const { return !endings(id).isEmpty(); }
    int progressCount(qint64 id) const
    {
        int count = 0;
        for (const DownloadEvent &event : m_events)
            count += event.downloadId == id && event.kind == DownloadEvent::Kind::progress;
        return count;
    }
    // Records are written behind the events: these read them once the writes so far are in.
    std::optional<DownloadStatus> status(qint64 id) const
    {
        awaitResult(m_manager->recordsWritten());
        return m_repo.status(id);
    }
    Download record(qint64 id) const
    {
        awaitResult(m_manager->recordsWritten());
        for (const Download &download : m_repo.list())
            if (download.id == id)
                return download;
        // An unknown id gives a default Download, not a failure.
        return {};
    }

private:
    // Has to stay declared before m_manager, whose initializer copies it.
    DownloadRepository m_repo;
    std::unique_ptr<DownloadManager> m_manager;
    QList<DownloadEvent> m_events;
};
