#pragma once

#include <QString>

#include <optional>

// One entry of a fixture channel listing. The entry's link, when it has one, is the site's
// watch link of videoId, which need not be in the catalogue (downloading it then fails).
struct FixtureChannelEntry
{
    QString videoId{};
    // Absent: the listing holds "title": null for this entry.
    std::optional<QString> title{};
    // False: the listing holds "url": null for this entry.
    bool hasUrl = true;

    bool operator==(const FixtureChannelEntry &) const = default;
};
