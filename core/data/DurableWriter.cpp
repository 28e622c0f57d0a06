/*
 * Runs database writes one at a time on a private thread and keeps the front one in the queue
 * until it succeeds or fails for good. write() only posts to enqueue(), so once the thread runs,
 * the queue, the pause and the timer are used on that thread alone and need no lock. drain() works
 * the queue off; when a write has to wait, it arms the timer and returns, and the timer calls
 * drain() again.
 */
#include "DurableWriter.h"

#include "DatabaseError.h"

#include <QPromise>

#include <sqlite3.h>

struct DurableWriter::Pending
{
    std::function<void()> write;
    QPromise<void> done;
};

DurableWriter::DurableWriter(std::chrono::milliseconds firstPause, std::chrono::milliseconds longestPause)
    : m_firstPause(firstPause), m_longestPause(std::max(firstPause, longestPause)), m_pause(firstPause),
      m_retry(this)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &DurableWriter::drain);
    // A timer can only be stopped on its own thread: do it there as the thread ends.
    connect(&m_thread, &QThread::finished, &m_retry, &QTimer::stop, Qt::DirectConnection);
    m_thread.setObjectName(QStringLiteral("DurableWriter"));
    // m_retry moves along because this object is its parent, so its timeouts run drain() on the
    // new thread.
    moveToThread(&m_thread);
    m_thread.start();
}

DurableWriter::~DurableWriter()
{
    // A write in progress ends first; wait() then ensures that nothing on the thread still uses
    // the members about to be destroyed.
    m_thread.quit();
    m_thread.wait();
}

QFuture<void> DurableWriter::write(std::function<void()> write)
{
    auto pending = std::make_shared<Pending>();
    pending->write = std::move(write);
    pending->done.start();
    QFuture<void> written = pending->done.future();
    QMetaObject::invokeMethod(this, [this, pending] { enqueue(pending); }, Qt::QueuedConnection);
    return written;
}

void DurableWriter::enqueue(std::shared_ptr<Pending> pending)
{
    m_queue.push_back(std::move(pending));
    // While a pause runs, the new write waits behind the one that is paused.
    if (m_queue.size() == 1 && !m_retry.isActive())
        drain();
}

void DurableWriter::drain()
{
    while (!m_queue.empty()) {
        const std::shared_ptr<Pending> next = m_queue.front();
        try {
            next->write();
        } catch (...) {
            if (isPassing(std::current_exception())) {
                // The write stays at the front, so no later one overtakes it. With the default
                // limits the pauses are 250, 500, 1000, 2000 and then 4000 ms each time.
                m_retry.start(m_pause);
                m_pause = std::min(m_pause * 2, m_longestPause);
                return;
            }
            next->done.setException(std::current_exception());
        }
        // Reached after success and after a final error alike: either way the next write starts
        // with the short pause again.
        m_pause = m_firstPause;
        m_queue.pop_front();
        next->done.finish();
    }
}

// The type behind an exception_ptr shows only by throwing it again. Anything other than a
// DatabaseError counts as final.
bool DurableWriter::isPassing(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError &databaseError) {
        switch (databaseError.resultCode()) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}
