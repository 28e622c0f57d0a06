/*
 * Hands out numbered tickets under a mutex and lets in the caller whose number is being served.
 */
#include "FifoTicketLock.h"

void FifoTicketLock::lock()
{
    std::unique_lock guard(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    m_turnChanged.wait(guard, [&] { return m_nowServing == ticket; });
}

void FifoTicketLock::unlock()
{
    {
        const std::lock_guard guard(m_mutex);
        ++m_nowServing;
    }
    // All waiters wake: notify_one could pick a thread with a later ticket, and the one whose turn
    // it is would sleep on.
    m_turnChanged.notify_all();
}

std::size_t FifoTicketLock::queueLength() const
{
    const std::lock_guard guard(m_mutex);
    return std::size_t(m_nextTicket - m_nowServing);
}
