#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;

// An error reported by SQLite. what() is SQLite's own message, word for word, so that
// callers can show it as the error's description.
class DatabaseError final : public std::runtime_error
{
public:
    DatabaseError(int resultCode, int extendedResultCode, const std::string &message);

    // Takes the message and extended code from the connection at once, before a later
    // call on it can overwrite them. A null connection (failed allocation) falls back
    // to SQLite's generic text for the code.
    static DatabaseError fromConnection(sqlite3 *connection, int resultCode);

    // The primary result code, e.g. SQLITE_CONSTRAINT.
    int resultCode() const noexcept { return m_resultCode; }
    // The extended result code, e.g. SQLITE_CONSTRAINT_UNIQUE.
    int extendedResultCode() const noexcept { return m_extendedResultCode; }

private:
    int m_resultCode = 0;
    int m_extendedResultCode = 0;
};
