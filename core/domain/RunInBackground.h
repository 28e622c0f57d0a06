#pragma once

#include "FulfilPromise.h"

#include <QFuture>
#include <QPromise>
#include <QThread>

#include <memory>

// Runs `work` on a thread of its own and answers through a future; an exception thrown by
// `work` travels inside the future. For blocking file-system work that must stay off the GUI
// thread: a folder on a dead network volume may block for minutes, and on a thread of its own
// it holds up nothing else (the global pool has only as many threads as cores). Attach
// continuations with a context object.
template<typename T, typename Work>
QFuture<T> runInBackground(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    QThread *thread = QThread::create(
        [promise, work = std::move(work)]() mutable { fulfilPromise(*promise, work); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return future;
}
