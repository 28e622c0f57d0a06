#pragma once

#include "domain/VideoInfo.h"

#include <QString>

#include <optional>

// How the Home screen writes sizes, durations and a format's quality for people.

// "—" for absent, 0 or negative; otherwise megabytes with one decimal ("12.3 MB"), or
// gigabytes with two once past 1024 MB ("1.10 GB"). No kilobytes.
QString formatSize(std::optional<qint64> bytes);
// A format's size as yt-dlp gives it; without one, the estimate from its bit rate marked as
// such ("≈ 12.3 MB"); "—" without either.
QString formatSizeLabel(const VideoFormat &format);
// "—" for absent or not above 0; otherwise minutes:seconds ("62:05"), no hours.
QString formatDuration(std::optional<double> seconds);
// The height ("1080p"), else the bit rate ("129kbps"), else the extension in upper case.
QString qualityLabel(const VideoFormat &format);
