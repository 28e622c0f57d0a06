/*
 * Hands the single connection to one thread at a time, in order of arrival, and remembers which
 * thread holds it.
 */
#include "DatabaseQueue.h"

#include <stdexcept>

DatabaseQueue::DatabaseQueue(const QString &path, std::chrono::milliseconds busyTimeout)
    : m_path(path)
    , m_database(std::make_unique<Database>(path, busyTimeout))
{
}

std::shared_ptr<DatabaseQueue> DatabaseQueue::inMemory()
{
    return std::make_shared<DatabaseQueue>(QStringLiteral(":memory:"));
}

DatabaseQueue::Turn::Turn(DatabaseQueue &queue)
    : m_queue(queue)
{
    // Only the holding thread can find its own id here, so other threads go on to wait.
    if (m_queue.m_holder.load() == std::this_thread::get_id())
        throw std::logic_error("database access from inside a database closure");
    m_queue.m_turns.lock();
    m_queue.m_holder.store(std::this_thread::get_id());
}

DatabaseQueue::Turn::~Turn()
{
    // Cleared before unlocking; afterwards it could erase the id of the next holder.
    m_queue.m_holder.store(std::thread::id());
    m_queue.m_turns.unlock();
}
