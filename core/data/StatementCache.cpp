/*
 * Finds prepared statements by their SQL text, prepares those not yet known and finalizes them all
 * at destruction. acquire() only reads inUse; setting it is left to the caller.
 */
#include "StatementCache.h"

#include "DatabaseError.h"

#include <sqlite3.h>

StatementCache::~StatementCache()
{
    for (auto &[sql, entry] : m_entries)
        sqlite3_finalize(entry.handle);
}

StatementCache::Entry *StatementCache::acquire(sqlite3 *connection, QByteArrayView sql)
{
    const std::string_view key(sql.data(), size_t(sql.size()));
    if (const auto found = m_entries.find(key); found != m_entries.end())
        return found->second.inUse ? nullptr : &found->second;

    sqlite3_stmt *handle = nullptr;
    const int resultCode = sqlite3_prepare_v3(connection, sql.data(), int(sql.size()),
                                              SQLITE_PREPARE_PERSISTENT, &handle, nullptr);
    // A failed prepare stores nothing, so the next request tries again.
    if (resultCode != SQLITE_OK)
        throw DatabaseError::fromConnection(connection, resultCode);
    // Elements of an unordered_map keep their address when it grows, so entries handed out earlier
    // stay valid.
    return &m_entries.emplace(std::string(key), Entry{handle, false}).first->second;
}
