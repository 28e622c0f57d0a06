/*
 * Folds a burst of writes into one queued written() signal through an atomic flag.
 */
#include "StoreChanges.h"

void StoreChanges::noteWritten()
{
    if (m_pending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a write made while readers respond queues another
            // one.
            m_pending = false;
            Q_EMIT written();
        },
        Qt::QueuedConnection);
}
