#pragma once

#include <QDeadlineTimer>
#include <QFuture>
#include <QTest>

#include <stdexcept>

// Waits for a future while the event loop runs, then answers its result or throws its error.
// Throws std::runtime_error when the future does not finish in time.
template<typename T>
T awaitResult(QFuture<T> future, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QTest::qWait(5);
    if (!future.isFinished())
        throw std::runtime_error("the future did not finish in time");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows a stored error
    else
        return future.result();
}

// The error a future failed with, as type E; absent when it succeeded or failed otherwise.
template<typename E, typename T>
std::optional<E> awaitError(QFuture<T> future, int timeoutMs = 30000)
{
    try {
        awaitResult(std::move(future), timeoutMs);
    } catch (const E &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}
