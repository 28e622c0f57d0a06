#pragma once

#include <QFuture>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

// Writes that must not be lost when another program holds the database for a while (a
// database browser with unsaved edits, a backup or sync tool): each runs on the writer's own
// thread, in the order it was handed in, and one that fails because the file is busy, locked,
// full or cannot be written for now is tried again, after a pause that grows, until it is
// written. Whoever handed it in goes on meanwhile and hears through the answered future.
//
// A write that fails for any other reason (the record is gone, the file is damaged) is not
// tried again: its future fails with that error.
class DurableWriter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DurableWriter)

public:
    explicit DurableWriter(std::chrono::milliseconds firstPause = std::chrono::milliseconds(250),
                           std::chrono::milliseconds longestPause = std::chrono::seconds(4));
    // Writes still waiting are dropped: the records keep what they said, and the next start
    // deals with them as with any run cut short.
    ~DurableWriter() override;

    // Hands `write` in, behind every write handed in before it.
    QFuture<void> write(std::function<void()> write);

    // Whether an error is one that goes away by itself (busy, locked, full, read-only for now).
    static bool isPassing(std::exception_ptr error);

private:
    struct Pending;

    void enqueue(std::shared_ptr<Pending> pending);
    void drain();

    const std::chrono::milliseconds m_firstPause;
    const std::chrono::milliseconds m_longestPause;
    std::chrono::milliseconds m_pause;
    std::deque<std::shared_ptr<Pending>> m_queue;
    QTimer m_retry;
    QThread m_thread;
};
