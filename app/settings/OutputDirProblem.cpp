/*
 * Turns a failed folder check into the problem shown to the user, from either an error code or an
 * exception. Both `fromError` overloads first ask `isPermissionError` and fall back to the
 * platform's text for anything else.
 */
#include "OutputDirProblem.h"

#include "domain/FileSystemError.h"

#include <cerrno>
#include <optional>

namespace {

bool isPermissionCode(int code)
{
    return code == EACCES || code == EPERM;
}

// The errno an exception carries, if it carries one at all.
std::optional<int> errnoOf(const std::exception &error)
{
    if (const auto *fileError = dynamic_cast<const FileSystemError *>(&error))
        return fileError->errorCode();
    if (const auto *systemError = dynamic_cast<const std::system_error *>(&error)) {
        const std::error_code code = systemError->code();
        // Only these two categories carry errno values; the same number in another category means
        // something different.
        if (code.category() == std::generic_category() || code.category() == std::system_category())
            return code.value();
    }
    return std::nullopt;
}

QString describe(const std::exception &error)
{
    if (const auto *fileError = dynamic_cast<const FileSystemError *>(&error))
        return fileError->description();
    // The code's message is used because `what()` may put the thrower's own text in front of it.
    if (const auto *systemError = dynamic_cast<const std::system_error *>(&error))
        return QString::fromStdString(systemError->code().message());
    return QString::fromUtf8(error.what());
}

} // namespace

OutputDirProblem OutputDirProblem::fromError(std::error_code error)
{
    if (isPermissionError(error))
        return accessDenied();
    return unreachable(QString::fromStdString(error.message()));
}

OutputDirProblem OutputDirProblem::fromError(const std::exception &error)
{
    if (isPermissionError(error))
        return accessDenied();
    // Describes the outer exception, even when it wraps another.
    return unreachable(describe(error));
}

bool OutputDirProblem::isPermissionError(std::error_code error)
{
    const bool posix = error.category() == std::generic_category()
        || error.category() == std::system_category();
    return posix && isPermissionCode(error.value());
}

// Walks the chain of wrapped exceptions from the outside in, so an EACCES two layers down is still
// found.
bool OutputDirProblem::isPermissionError(const std::exception &error)
{
    if (const std::optional<int> code = errnoOf(error); code && isPermissionCode(*code))
        return true;
    const auto *nested = dynamic_cast<const std::nested_exception *>(&error);
    // `nested_ptr` is null when nothing was being handled at construction, and `rethrow_nested`
    // would then end the process.
    if (!nested || !nested->nested_ptr())
        return false;
    try {
        // Rethrowing is how the wrapped exception is reached with its real type; one not derived
        // from `std::exception` counts as no permission error.
        nested->rethrow_nested();
    } catch (const std::exception &inner) {
        return isPermissionError(inner);
    } catch (...) {
    }
    return false;
}
