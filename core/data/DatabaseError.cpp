/*
 * Builds the exception from SQLite's codes and text.
 */
#include "DatabaseError.h"

#include <sqlite3.h>

DatabaseError::DatabaseError(int resultCode, int extendedResultCode, const std::string &message)
    : std::runtime_error(message)
    , m_resultCode(resultCode)
    , m_extendedResultCode(extendedResultCode)
{
}

DatabaseError DatabaseError::fromConnection(sqlite3 *connection, int resultCode)
{
    // The low byte of an extended code is its primary code: 2067 (SQLITE_CONSTRAINT_UNIQUE) & 0xff
    // gives 19 (SQLITE_CONSTRAINT).
    if (connection == nullptr)
        return DatabaseError(resultCode & 0xff, resultCode, sqlite3_errstr(resultCode));
    return DatabaseError(resultCode & 0xff, sqlite3_extended_errcode(connection),
                         sqlite3_errmsg(connection));
}
