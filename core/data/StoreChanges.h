#pragma once

#include <QObject>

#include <atomic>

// Tells this process's readers that the store was written, so that they read again when
// something changed instead of polling on a timer. Writers on any thread call noteWritten();
// written() is sent on the object's own thread, once per turn of its event loop however
// many writes came in between. Writes of other programs are not seen here: readers that
// care compare the store's change count when they are shown.
class StoreChanges final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StoreChanges)

public:
    using QObject::QObject;

    // Thread-safe.
    void noteWritten();

Q_SIGNALS:
    void written();

private:
    std::atomic_bool m_pending {false};
};
