/*
 * Words an errno through the generic category, whose codes are the POSIX errno values, once for
 * what() and again each time description() is called.
 */
#include "FileSystemError.h"

#include <system_error>

using namespace Qt::StringLiterals;

namespace {

QString describe(int errorCode)
{
    return QString::fromStdString(std::generic_category().message(errorCode));
}

} // namespace

FileSystemError::FileSystemError(const QString &action, const QString &path, int errorCode)
    : std::runtime_error(u"%1 “%2”: %3"_s.arg(action, path, describe(errorCode)).toStdString()),
      m_errorCode(errorCode)
{
}

QString FileSystemError::description() const
{
    return describe(m_errorCode);
}
