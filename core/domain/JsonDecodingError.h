#pragma once

#include <QString>

#include <stdexcept>

// yt-dlp printed something that is not the JSON document expected of it.
class JsonDecodingError final : public std::runtime_error
{
public:
    explicit JsonDecodingError(const QString &reason)
        : std::runtime_error(QStringLiteral("The data couldn't be read: %1").arg(reason).toStdString())
    {
    }
};
