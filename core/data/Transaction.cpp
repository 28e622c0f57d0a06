#include "Transaction.h"

#include "Database.h"

Transaction::Transaction(Database &database, Kind kind)
    : m_database(database)
    , m_kind(kind)
{
    if (m_kind == Kind::write) {
        // Take the write lock up front: with no busy timeout, a file locked by another
        // process fails here, before the closure has done half its work.
        m_database.execute("BEGIN IMMEDIATE");
        return;
    }
    m_database.execute("PRAGMA query_only = 1");
    try {
        m_database.execute("BEGIN DEFERRED");
    } catch (...) {
        leaveReadOnly();
        throw;
    }
}

Transaction::~Transaction()
{
    if (!m_finished)
        rollback();
}

void Transaction::commit()
{
    m_finished = true;
    try {
        m_database.execute("COMMIT");
    } catch (...) {
        rollback();
        throw;
    }
    if (m_kind == Kind::readOnly)
        leaveReadOnly();
}

void Transaction::rollback() noexcept
{
    m_finished = true;
    try {
        // Some errors (a full disk, an interrupt) have already rolled SQLite back.
        if (m_database.isInsideTransaction())
            m_database.execute("ROLLBACK");
    } catch (...) {
        // Nothing more can be done; the closure's own error is the one worth reporting.
    }
    if (m_kind == Kind::readOnly)
        leaveReadOnly();
}

void Transaction::leaveReadOnly() noexcept
{
    try {
        m_database.execute("PRAGMA query_only = 0");
    } catch (...) {
        // Setting a pragma flag does not touch the file and does not fail in practice.
    }
}
