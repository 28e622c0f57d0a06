#pragma once

#include "Statement.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <memory>

struct sqlite3;
class StatementCache;

// One open SQLite connection. It is handed to the closures of DatabaseQueue, which
// serializes every use of it; it is not safe to share otherwise.
class Database final
{
public:
    // Opens (creating if needed) the file at path, or a private in-memory database for
    // ":memory:", switches foreign keys on and reads the schema once, so that a file that
    // is not a database fails here rather than at the first query. Throws DatabaseError;
    // on error the connection is closed again.
    // A busy timeout above zero is in force from the first read on (see setBusyTimeout).
    explicit Database(const QString &path,
                      std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(0));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Prepares one statement (SQL text in UTF-8, "?" placeholders). Statements are kept
    // prepared by their text, so pass fixed texts and bind the values.
    Statement prepare(QByteArrayView sql);

    // Runs one statement with the given arguments, discarding any rows.
    template <typename... Args>
    void execute(QByteArrayView sql, const Args &...args)
    {
        prepare(sql).bindAll(args...).run();
    }

    // Runs every statement of a script in turn, without parameters and without caching.
    void executeScript(const QString &script);

    // How long a statement waits for a lock another program holds before it fails with
    // SQLITE_BUSY; zero fails at once.
    void setBusyTimeout(std::chrono::milliseconds timeout);

    qint64 lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // Rows changed by every INSERT, UPDATE and DELETE since the connection opened; it only
    // grows, so an equal count means nothing was written through this connection in between.
    qint64 totalChanges() const;
    // Changes whenever another connection (another program) commits a write to the file;
    // this connection's own writes leave it as it is.
    qint64 dataVersion();
    bool isInsideTransaction() const;

private:
    void open(const QString &path);

    sqlite3 *m_connection = nullptr;
    std::unique_ptr<StatementCache> m_statements;
};
