#pragma once

#include "models/UrlHistoryEntry.h"

#include <QList>
#include <QString>

#include <memory>

class DatabaseQueue;

// The recently fetched links, one entry per distinct link text. Each operation is one
// transaction on the shared connection; database errors reach the caller unchanged.
class UrlHistoryRepository final
{
public:
    explicit UrlHistoryRepository(std::shared_ptr<DatabaseQueue> dbQueue);

    // Records a fetch: a new entry for a new link, otherwise the same entry with the new
    // title, one more fetch and the current time. Decided by the database in one statement.
    void upsert(const QString &url, const QString &title) const;
    // Up to limit entries, most recently fetched first; a negative limit means all.
    QList<UrlHistoryEntry> list(qint64 limit) const;
    // An unknown id is not an error.
    void remove(qint64 id) const;
    // Removes every entry; ids given later still grow past the old ones.
    void clear() const;

private:
    std::shared_ptr<DatabaseQueue> m_dbQueue;
};
