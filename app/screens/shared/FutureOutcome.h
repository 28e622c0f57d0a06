#pragma once

#include <QFuture>
#include <QString>

#include <exception>
#include <optional>

// The result of a finished future: its value, absent when it was cancelled without a result;
// an error stored in it is thrown again.
template<typename T>
std::optional<T> takeResult(QFuture<T> future)
{
    if (future.resultCount() == 0) {
        future.waitForFinished(); // finished already; rethrows a stored error
        return std::nullopt;
    }
    return future.result();
}

// The readable description of an error (its what()).
inline QString describeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return {};
    }
}
