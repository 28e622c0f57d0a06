#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One row of url_history: a link whose media information was fetched.
struct UrlHistoryEntry final
{
    std::optional<qint64> id;  // absent until the entry is stored
    QString url;
    QString title;  // the title fetched last
    int fetchCount = 0;
    QDateTime lastFetchedAt;  // UTC

    friend bool operator==(const UrlHistoryEntry &, const UrlHistoryEntry &) = default;
};
