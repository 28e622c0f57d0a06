#pragma once

#include "DownloadProgress.h"

#include <QString>

#include <chrono>
#include <deque>
#include <optional>

// How fast one download's bytes arrive, measured from the counts yt-dlp reports, for when its
// own speed says nothing: fragment downloads (DASH, HLS) report none or zero in newer versions.
// The rate is the average over the last few seconds, so one quick fragment does not make it
// jump; a count that goes down starts the next file of the download, whose bytes add on.
class TransferRate final
{
public:
    using Clock = std::chrono::steady_clock;

    // The span the rate is averaged over, and the least span that gives one at all.
    static constexpr std::chrono::milliseconds window{3000};
    static constexpr std::chrono::milliseconds shortestSpan{500};

    void note(qint64 downloadedBytes, Clock::time_point at);
    // Bytes a second; absent until the counts cover shortestSpan.
    std::optional<double> bytesPerSecond() const;

    // The sample's texts, with the measured speed in place of yt-dlp's where it gave none or
    // zero, and the time left from it (when the expected size is known) where it gave none.
    DownloadProgress fillIn(const DownloadProgressSample &sample) const;

    // yt-dlp's own ways of writing these: "1.20MiB/s", "00:42", "01:02:03".
    static QString speedText(double bytesPerSecond);
    static QString etaText(double seconds);
    // Whether yt-dlp's text holds no speed: empty, unknown ("Unknown B/s", "NA") or zero.
    static bool saysNoSpeed(QStringView speed);
    // Whether yt-dlp's text holds no time: empty or unknown ("Unknown", "NA", "--:--:--").
    static bool saysNoEta(QStringView eta);

private:
    struct Count
    {
        Clock::time_point at;
        qint64 bytes = 0;
    };
    std::deque<Count> m_counts; // bytes of the whole download so far
    qint64 m_earlierFiles = 0;
    qint64 m_lastFileBytes = 0;
};
