#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One row of watched_channels: a channel or playlist checked for new videos.
struct WatchedChannel final
{
    std::optional<qint64> id;  // absent until the channel is stored
    QString url;
    QString title;
    bool enabled = true;  // false while paused
    int intervalMinutes = 30;  // minimum time between two checks
    QString outputDir;
    QString outputFormat;
    std::optional<QDateTime> lastCheckedAt;  // UTC; absent until first checked
    QDateTime createdAt;                     // UTC

    friend bool operator==(const WatchedChannel &, const WatchedChannel &) = default;
};
