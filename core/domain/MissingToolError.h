#pragma once

#include <QString>

#include <stdexcept>

// A download needs a tool that is not there: it is refused before anything is started, so
// the user reads why instead of a confusing failure at the end.
class MissingToolError final : public std::runtime_error
{
public:
    explicit MissingToolError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};
