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

// One progress report with what yt-dlp counted: the bytes of the current file so far and its
// expected size, when it said.
struct DownloadProgressSample
{
    DownloadProgress progress;
    std::optional<qint64> downloadedBytes;
    std::optional<qint64> totalBytes;

    friend bool operator==(const DownloadProgressSample &, const DownloadProgressSample &) = default;
};

// Recognises a progress line with its byte counts in front
// ("WEX-BYTES|downloaded|total|pct|speed|eta", the three texts read as in a "WEX|" line), and
// a plain "WEX|" line, which counts no bytes.
std::optional<DownloadProgressSample> parseDownloadProgressSample(QStringView line);

// Recognises the line printed before each video ("WEX-ENTRY|index"): its playlist index,
// empty for a video that is not an entry of a playlist.
std::optional<QString> parsePlaylistIndexLine(QStringView line);

// Trims spaces, tabs and other horizontal white space, but no line breaks.
QStringView trimmedHorizontalSpace(QStringView text);
