#pragma once

#include <QString>

#include <stdexcept>

// A file-system operation failed with an errno. what() reads "<action> “<path>”: <reason>",
// the reason in the platform's wording.
class FileSystemError final : public std::runtime_error
{
public:
    FileSystemError(const QString &action, const QString &path, int errorCode);

    int errorCode() const { return m_errorCode; }
    // The platform's wording of errorCode().
    QString description() const;

private:
    int m_errorCode = 0;
};
