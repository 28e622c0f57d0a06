/*
 * Keeps one row per link in url_history, with its latest title, a count of fetches and the time of
 * the last one. Each operation passes a closure to the shared DatabaseQueue, which supplies the
 * database to work on. list() looks up the column positions once and decodes row after row with
 * them; a single unreadable row makes the whole call throw.
 */
#include "UrlHistoryRepository.h"

#include "DatabaseQueue.h"
#include "SqlDate.h"

// Column positions of a url_history row, looked up by name once per query.
struct UrlHistoryColumns final
{
    // SELECT * leaves the column order to the table, so looking up names keeps read() correct when
    // columns are added or moved. A missing column throws here, before a row is read.
    explicit UrlHistoryColumns(const Statement &row)
        : id(row.columnIndex(QLatin1StringView("id")))
        , url(row.columnIndex(QLatin1StringView("url")))
        , title(row.columnIndex(QLatin1StringView("title")))
        , fetchCount(row.columnIndex(QLatin1StringView("fetch_count")))
        , lastFetchedAt(row.columnIndex(QLatin1StringView("last_fetched_at")))
    {
    }

    UrlHistoryEntry read(const Statement &row) const
    {
        return UrlHistoryEntry{
            .id = row.int64(id),
            .url = row.text(url),
            .title = row.text(title),
            .fetchCount = int(row.int64(fetchCount)),
            .lastFetchedAt = SqlDate::fromColumn(row, lastFetchedAt),
        };
    }

    int id = 0;
    int url = 0;
    int title = 0;
    int fetchCount = 0;
    int lastFetchedAt = 0;
};

UrlHistoryRepository::UrlHistoryRepository(std::shared_ptr<DatabaseQueue> dbQueue)
    : m_dbQueue(std::move(dbQueue))
{
}

void UrlHistoryRepository::upsert(const QString &url, const QString &title) const
{
    m_dbQueue->write([&](Database &database) {
        // One statement covers both cases, with no gap between looking and writing. A new link
        // takes the table's defaults for the columns not named. For a known one, excluded.title is
        // the title just passed in, while the bare fetch_count is the stored value: 3 becomes 4.
        database.execute("INSERT INTO url_history (url, title) VALUES (?, ?)\n"
                         "ON CONFLICT(url) DO UPDATE SET\n"
                         "    title = excluded.title,\n"
                         "    fetch_count = fetch_count + 1,\n"
                         "    last_fetched_at = datetime('now')",
                         url, title);
    });
}

QList<UrlHistoryEntry> UrlHistoryRepository::list(qint64 limit) const
{
    return m_dbQueue->read([&](Database &database) {
        Statement statement =
            // Links fetched within the same second keep the order they were first stored in.
            database.prepare("SELECT * FROM url_history ORDER BY last_fetched_at DESC, id LIMIT ?");
        // Must come before the first step(). SQLite treats a negative limit as no limit, and 0
        // gives an empty list.
        statement.bindAll(limit);
        const UrlHistoryColumns columns(statement);
        QList<UrlHistoryEntry> entries;
        while (statement.step())
            entries.append(columns.read(statement));
        return entries;
    });
}

void UrlHistoryRepository::remove(qint64 id) const
{
    // An id that matches no row deletes nothing and raises no error.
    m_dbQueue->write([&](Database &database) {
        database.execute("DELETE FROM url_history WHERE id = ?", id);
    });
}

void UrlHistoryRepository::clear() const
{
    m_dbQueue->write([](Database &database) { database.execute("DELETE FROM url_history"); });
}
