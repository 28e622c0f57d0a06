#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One video of a playlist, ready to be fetched or downloaded.
struct PlaylistEntry
{
    QString title;
    QString url;

    friend bool operator==(const PlaylistEntry &, const PlaylistEntry &) = default;
};

struct YtDlpPlaylistEntry
{
    QString id;
    std::optional<QString> title;
    std::optional<QString> url;

    friend bool operator==(const YtDlpPlaylistEntry &, const YtDlpPlaylistEntry &) = default;
};

// The flat listing printed by "yt-dlp -J --flat-playlist".
struct YtDlpPlaylistDump
{
    std::optional<QString> title;
    QList<YtDlpPlaylistEntry> entries;

    friend bool operator==(const YtDlpPlaylistDump &, const YtDlpPlaylistDump &) = default;

    // Throws JsonDecodingError.
    static YtDlpPlaylistDump fromJson(const QByteArray &json);

    // Every entry's id, in order, also of entries without a link.
    QStringList entryIds() const;
    // The entries that have a link; no link is made up from an id.
    QList<PlaylistEntry> asPlaylistEntries() const;
};

// Lists a playlist or channel, whole or limited to its first `limit` entries.
class PlaylistDumping
{
public:
    virtual ~PlaylistDumping() = default;
    virtual QFuture<YtDlpPlaylistDump> dumpPlaylist(const QString &url,
                                                    std::optional<int> limit) const = 0;
};
