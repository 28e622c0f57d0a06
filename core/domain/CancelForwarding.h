#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

// A continuation's future does not pass a cancel back to the future it came from, so a child
// process behind `source` would run on after its caller gave up. This applies `work` to the
// result of `source` on the thread pool and answers a future whose cancellation also cancels
// `source`. The watcher that listens for the cancel lives on the calling thread (which runs an
// event loop) until the answered future has finished.
template<typename T, typename S, typename Work>
QFuture<T> thenForwardingCancel(QFuture<S> source, Work work)
{
    QFuture<T> result = source.then(QtFuture::Launch::Async, std::move(work));
    auto *watcher = new QFutureWatcher<T>;
    QObject::connect(watcher, &QFutureWatcherBase::canceled, watcher,
                     [source]() mutable { source.cancel(); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(result);
    return result;
}
