#pragma once

#include "FulfilPromise.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <memory>

// Runs `work` on the thread of `context` (queued, in posting order) and answers through a
// future; an exception thrown by `work` travels inside the future. The engines' public
// operations use it to keep their state on their own thread.
template<typename T, typename Work>
QFuture<T> postToThread(QObject *context, Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    QMetaObject::invokeMethod(
        context, [promise, work = std::move(work)]() mutable { fulfilPromise(*promise, work); },
        Qt::QueuedConnection);
    return future;
}
