#pragma once

#include <QString>

#include <exception>
#include <system_error>

// Why the output folder cannot take downloads. Comparable, so a screen can tell whether a
// new check changed anything.
struct OutputDirProblem final
{
    enum class Kind { unreachable, accessDenied, volumeMissing };

    Kind kind = Kind::unreachable;
    QString reason; // unreachable only: the platform's description of the error

    static OutputDirProblem unreachable(QString reason) { return {Kind::unreachable, std::move(reason)}; }
    static OutputDirProblem accessDenied() { return {Kind::accessDenied, {}}; }
    static OutputDirProblem volumeMissing() { return {Kind::volumeMissing, {}}; }

    // A failed create or write: refused permission gives accessDenied, anything else
    // unreachable with the error's own description.
    static OutputDirProblem fromError(std::error_code error);
    static OutputDirProblem fromError(const std::exception &error);

    // EACCES or EPERM, looked for in the error itself and then in whatever it wraps
    // (std::throw_with_nested), so a permission refusal reported through another layer's
    // exception is still recognised.
    static bool isPermissionError(std::error_code error);
    static bool isPermissionError(const std::exception &error);

    friend bool operator==(const OutputDirProblem &, const OutputDirProblem &) = default;
};
