#pragma once

#include <QString>

#include <optional>

// yt-dlp's own texts for one progress line, trimmed but otherwise unchanged.
struct DownloadProgress
{
    QString percent;
    QString speed;
    QString eta;

    friend bool operator==(const DownloadProgress &, const DownloadProgress &) = default;
};

// Recognises a line printed through the download progress template ("WEX|pct|speed|eta").
std::optional<DownloadProgress> parseDownloadProgressLine(QStringView line);

// Recognises the line printed before each video ("WEX-ENTRY|index"): its playlist index,
// empty for a video that is not an entry of a playlist.
std::optional<QString> parsePlaylistIndexLine(QStringView line);

// Trims spaces, tabs and other horizontal white space, but no line breaks.
QStringView trimmedHorizontalSpace(QStringView text);
