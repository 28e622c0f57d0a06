#pragma once

#include <QFuture>
#include <QObject>

#include <utility>

// Work its owner may give up on later, with the reaction attached to its outcome.
//
// Qt 6.4 keeps a bare pointer from a future to the state of the continuation attached to it,
// and follows that pointer whenever the future is cancelled, even after it has finished. The
// state lives only as long as a future of the continuation does, so cancelling work whose
// continuation has run and been let go writes to freed memory. This holds the continuation's
// future for exactly as long as the work may still be cancelled.
class CancellableWork final
{
public:
    CancellableWork() = default;

    // Runs `reaction` on `context`'s thread once `work` has finished, whatever its outcome.
    template<typename T, typename Reaction>
    static CancellableWork attach(QFuture<T> work, QObject *context, Reaction &&reaction)
    {
        CancellableWork attached;
        attached.m_reaction = QFuture<void>(work.then(context, std::forward<Reaction>(reaction)));
        attached.m_work = QFuture<void>(work);
        return attached;
    }

    // Ends the work (a child process behind it ends too) and lets go of it; the reaction then
    // sees a cancelled future.
    void cancel()
    {
        m_work.cancel();
        *this = {};
    }

private:
    QFuture<void> m_work;
    // Never read: holding it keeps the state `m_work` points to alive.
    QFuture<void> m_reaction;
};
