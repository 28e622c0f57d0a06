#pragma once

#include <QPromise>

#include <exception>
#include <type_traits>

// Runs `work` and settles `promise` with what it answers, or with the exception it throws, so
// that the exception travels inside the future instead of ending the thread that ran it.
template<typename T, typename Work>
void fulfilPromise(QPromise<T> &promise, Work &work)
{
    try {
        if constexpr (std::is_void_v<T>)
            work();
        else
            promise.addResult(work());
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}
