#pragma once

#include <QByteArray>
#include <QString>

// The newest-release document of the release service. Only the tag is read.
struct GithubRelease
{
    QString tagName;

    friend bool operator==(const GithubRelease &, const GithubRelease &) = default;

    // "tag_name" must be present and hold text; every other key is ignored.
    // Throws JsonDecodingError.
    static GithubRelease fromJson(const QByteArray &json);
};
