#pragma once

#include "Database.h"
#include "FifoTicketLock.h"
#include "StoreChanges.h"
#include "Transaction.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>

// The one serialized connection to a database. Every read and write of every thread runs
// through it one at a time, in the order the callers arrived, each in its own transaction.
class DatabaseQueue final
{
public:
    // Opens the file at path as Database does. Throws DatabaseError.
    explicit DatabaseQueue(const QString &path,
                           std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(0));
    // A fresh, private, empty database held in memory.
    static std::shared_ptr<DatabaseQueue> inMemory();

    DatabaseQueue(const DatabaseQueue &) = delete;
    DatabaseQueue &operator=(const DatabaseQueue &) = delete;

    // Runs fn(Database &) inside a read-only transaction and returns its result; any
    // statement that would change the database fails.
    template <typename Fn>
    auto read(Fn &&fn) -> std::invoke_result_t<Fn &, Database &>
    {
        return run(Transaction::Kind::readOnly, fn);
    }

    // Runs fn(Database &) inside a write transaction, committed when fn returns and
    // rolled back when it throws; fn's exception reaches the caller unchanged.
    template <typename Fn>
    auto write(Fn &&fn) -> std::invoke_result_t<Fn &, Database &>
    {
        return run(Transaction::Kind::write, fn);
    }

    QString path() const { return m_path; }
    // Where every committed write through this queue is announced; lives on the thread that
    // made the queue.
    StoreChanges &changes() const { return *m_changes; }

private:
    // Holds the turn for one closure. Calling read or write from inside a closure would
    // wait for its own turn forever, so that is refused with std::logic_error instead.
    class Turn final
    {
    public:
        explicit Turn(DatabaseQueue &queue);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

    private:
        DatabaseQueue &m_queue;
    };

    template <typename Fn>
    auto run(Transaction::Kind kind, Fn &fn) -> std::invoke_result_t<Fn &, Database &>
    {
        const Turn turn(*this);
        Transaction transaction(*m_database, kind);
        if constexpr (std::is_void_v<std::invoke_result_t<Fn &, Database &>>) {
            fn(*m_database);
            transaction.commit();
            noteCommitted(kind);
        } else {
            auto result = fn(*m_database);
            transaction.commit();
            noteCommitted(kind);
            return result;
        }
    }

    void noteCommitted(Transaction::Kind kind)
    {
        if (kind == Transaction::Kind::write)
            m_changes->noteWritten();
    }

    QString m_path;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<StoreChanges> m_changes = std::make_unique<StoreChanges>();
    FifoTicketLock m_turns;
    std::atomic<std::thread::id> m_holder;
};
