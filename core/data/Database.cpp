/*
 * Opens one SQLite connection, prepares and runs statements on it, and turns failing result codes
 * into DatabaseError. Repeated SQL is served from a cache of prepared statements; where the cache
 * hands out nothing, a fresh statement is prepared for that one use. Prepared statements belong to
 * the connection, so the cache is destroyed before a working connection is closed.
 */
#include "Database.h"

#include "DatabaseError.h"
#include "StatementCache.h"

#include <sqlite3.h>

Database::Database(const QString &path, std::chrono::milliseconds busyTimeout)
    : m_statements(std::make_unique<StatementCache>())
{
    open(path);
    try {
        setBusyTimeout(busyTimeout);
        execute("PRAGMA foreign_keys = ON");
        execute("SELECT count(*) FROM sqlite_master");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the cleanup is repeated here.
        // sqlite3_close refuses to close while prepared statements remain, hence the cache goes
        // first.
        m_statements.reset();
        sqlite3_close(m_connection);
        throw;
    }
}

Database::~Database()
{
    m_statements.reset();
    sqlite3_close(m_connection);
}

void Database::open(const QString &path)
{
    // The queue serializes every call, so SQLite's own per-call mutex would only cost time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int resultCode = sqlite3_open_v2(path.toUtf8().constData(), &m_connection, flags,
                                           nullptr);
    if (resultCode == SQLITE_OK)
        return;
    // The message belongs to the connection, so it is copied out before the close. SQLite usually
    // hands back a handle even when opening fails, and that handle still has to be closed.
    const DatabaseError error = DatabaseError::fromConnection(m_connection, resultCode);
    sqlite3_close(m_connection);
    m_connection = nullptr;
    throw error;
}

Statement Database::prepare(QByteArrayView sql)
{
    // The entry is marked as taken before its handle leaves, and the Statement gets the flag's
    // address along with it.
    if (StatementCache::Entry *entry = m_statements->acquire(m_connection, sql)) {
        entry->inUse = true;
        return Statement(entry->handle, &entry->inUse);
    }
    sqlite3_stmt *handle = nullptr;
    const int resultCode = sqlite3_prepare_v2(m_connection, sql.data(), int(sql.size()),
                                              &handle, nullptr);
    if (resultCode != SQLITE_OK)
        throw DatabaseError::fromConnection(m_connection, resultCode);
    return Statement(handle, nullptr);
}

void Database::executeScript(const QString &script)
{
    const QByteArray utf8 = script.toUtf8();
    const char *next = utf8.constData();
    // Each pass compiles one statement and moves next past it: for "A; B;" the first pass runs A
    // and leaves next at " B;". Compiling B only after A has run lets B use a table that A
    // creates.
    while (*next != '\0') {
        sqlite3_stmt *handle = nullptr;
        const int resultCode = sqlite3_prepare_v2(m_connection, next, -1, &handle, &next);
        if (resultCode != SQLITE_OK)
            throw DatabaseError::fromConnection(m_connection, resultCode);
        if (handle != nullptr)  // null for a stretch of white space or comments
            Statement(handle, nullptr).run();
    }
}

void Database::setBusyTimeout(std::chrono::milliseconds timeout)
{
    const int resultCode = sqlite3_busy_timeout(m_connection, int(timeout.count()));
    if (resultCode != SQLITE_OK)
        throw DatabaseError::fromConnection(m_connection, resultCode);
}

qint64 Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_connection);
}

int Database::changes() const
{
    return sqlite3_changes(m_connection);
}

qint64 Database::totalChanges() const
{
    return sqlite3_total_changes64(m_connection);
}

qint64 Database::dataVersion()
{
    Statement statement = prepare("PRAGMA data_version");
    statement.step();
    return statement.int64(0);
}

bool Database::isInsideTransaction() const
{
    return sqlite3_get_autocommit(m_connection) == 0;
}
