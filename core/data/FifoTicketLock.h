#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// A lock that serves its callers in the order they asked for it. A plain mutex lets a
// thread that just released it take it again ahead of the waiting ones, so a busy writer
// could keep the main thread's reads waiting indefinitely.
class FifoTicketLock final
{
public:
    FifoTicketLock() = default;
    FifoTicketLock(const FifoTicketLock &) = delete;
    FifoTicketLock &operator=(const FifoTicketLock &) = delete;

    void lock();
    void unlock();

    // The holder plus every waiting caller.
    std::size_t queueLength() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_turnChanged;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_nowServing = 0;
};
