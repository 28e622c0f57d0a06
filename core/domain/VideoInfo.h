#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One format yt-dlp offers for a video. Its identity in lists and selections is `formatId`.
struct VideoFormat
{
    QString formatId;
    QString ext;
    std::optional<qint64> height;
    std::optional<double> fps;
    QString vcodec;
    QString acodec;
    bool hasVideo = false;
    bool hasAudio = false;
    std::optional<qint64> filesize;
    std::optional<double> tbr;
    std::optional<QString> formatNote;
    // Only when yt-dlp gives no size: the size the bit rate (tbr, else vbr + abr) makes over
    // the video's duration. Newer yt-dlp versions no longer estimate one for the formats of a
    // DASH or HLS manifest.
    std::optional<qint64> estimatedFilesize;

    // Bytes that `kilobitsPerSecond` (1000 bits) makes in `seconds`; absent without either,
    // or when either is not above 0.
    static std::optional<qint64> sizeFromBitrate(std::optional<double> kilobitsPerSecond,
                                                 std::optional<double> seconds);

    friend bool operator==(const VideoFormat &, const VideoFormat &) = default;
};

// What a link holds, as the screens show it.
struct VideoInfo
{
    QString id;
    QString title;
    std::optional<QString> thumbnail;
    std::optional<double> duration; // seconds
    QList<VideoFormat> formats;
    int chapterCount = 0;

    friend bool operator==(const VideoInfo &, const VideoInfo &) = default;

    // Decodes the document printed by "yt-dlp -j". Throws JsonDecodingError.
    static VideoInfo fromJson(const QByteArray &json);
};

struct VideoInfoFetch
{
    VideoInfo info;
    QStringList warnings;

    friend bool operator==(const VideoInfoFetch &, const VideoInfoFetch &) = default;
};
