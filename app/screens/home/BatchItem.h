#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// One link of a batch run and where it stands.
struct BatchItem
{
    enum class Status { pending, working, done, error };

    QUuid id = QUuid::createUuid();
    QString url;
    Status status = Status::pending;
    // The media title once its download has started, or why it failed.
    std::optional<QString> message;
    // yt-dlp's own words behind a failure message; empty when the message says it all.
    QString details;

    friend bool operator==(const BatchItem &, const BatchItem &) = default;
};
