#pragma once

#include "models/Download.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class DatabaseQueue;
class StoreChanges;

// The download records. Each operation is one transaction on the shared connection;
// database errors reach the caller unchanged.
class DownloadRepository final
{
public:
    // The error message of a download cut short by the end of a run. A key, not a text
    // for display: the Library shows its own hint for it.
    static inline const QString interruptedErrorMessage = QStringLiteral("wex.error.interrupted");

    explicit DownloadRepository(std::shared_ptr<DatabaseQueue> dbQueue);

    // Stores a new record, created now, with the given status; answers its id.
    qint64 insert(const QString &url, const QString &title, const QString &formatSelector,
                  const QString &outputDir,
                  DownloadStatus status = DownloadStatus::downloading) const;
    // Writes both the status and the message; no message clears an earlier one.
    void setStatus(qint64 id, DownloadStatus status,
                   const std::optional<QString> &errorMessage = std::nullopt) const;
    void setOutputPath(qint64 id, const QString &outputPath) const;
    // Completed, with where its file went, in one write: never one without the other.
    void complete(qint64 id, const QString &outputPath) const;
    // Absent when no record has that id.
    std::optional<Download> find(qint64 id) const;
    // Absent when no record has that id or its status text is not a known one.
    std::optional<DownloadStatus> status(qint64 id) const;
    // Absent when no record has that id or no path is recorded.
    std::optional<QString> outputPath(qint64 id) const;
    // Absent when no record has that id.
    std::optional<QString> title(qint64 id) const;
    // Turns every record still queued or downloading into an interrupted error.
    void reconcileInterrupted() const;
    // Removes the record only; an unknown id is not an error.
    void remove(qint64 id) const;
    // Every record, highest id first. One unreadable row makes the whole call throw.
    QList<Download> list() const;
    // The records still queued or downloading, highest id first: what is waiting or running,
    // without reading the finished history.
    QList<Download> listUnfinished() const;
    // How many records are downloading now, read without touching the history.
    qint64 countDownloading() const;

    // Part of the finished history (completed, failed, cancelled), highest id first, read
    // in one transaction with its place in the whole.
    struct FinishedPage
    {
        qint64 total = 0;        // finished records in all
        qint64 start = 0;        // the place of records.first() among them, from 0
        QList<Download> records; // at most the limit asked for
    };
    // The finished records from place `start` on. Costs the records read plus a walk over
    // an index of ids up to `start`; never a read of the rows before it.
    FinishedPage finishedAt(qint64 start, qint64 limit) const;
    // The finished records from the one with id `fromId` on, or from the next older one when
    // that is gone or no longer finished: a page that keeps its first record where a read by
    // place would shift under newer records.
    FinishedPage finishedFrom(qint64 fromId, qint64 limit) const;
    // Records a quit or crash interrupted that were not started again since (no later record
    // of the same link, format and folder), oldest first.
    QList<Download> listInterrupted() const;
    // The indexes and running totals the reads above rely on, as a migration applies them.
    static QString pagingSchema();
    // Grows with every write made through the shared connection (to any table) and with every
    // write another program commits. Readers that poll compare it with the count they saw at
    // their last read and skip the read when it is unchanged. Read it before the list it
    // guards, so that a write in between is seen again.
    qint64 changeCount() const;
    // Where this process's writes to the store are announced (see StoreChanges).
    StoreChanges &changes() const;

private:
    std::shared_ptr<DatabaseQueue> m_dbQueue;
};
