#pragma once

class Database;

// One transaction on a connection, begun by the constructor. commit() ends it; leaving
// the scope without commit() (a closure threw) rolls it back.
class Transaction final
{
public:
    enum class Kind { readOnly, write };

    Transaction(Database &database, Kind kind);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws DatabaseError when the commit fails; the transaction is rolled back then.
    void commit();

private:
    void rollback() noexcept;
    void leaveReadOnly() noexcept;

    Database &m_database;
    Kind m_kind = Kind::write;
    bool m_finished = false;
};
