#pragma once

#include <QString>

// One video of the fixture site's catalogue, as the test extractor serves it.
struct FixtureVideo
{
    QString title{};
    // Above zero: the video has one progressive format of exactly this many bytes (a playable
    // mp4 padded with a "free" box), instead of the usual progressive + DASH formats.
    qint64 sizedBytes = 0;
    // Above zero: the progressive (or sized) format is served at this many bytes per second.
    qint64 bytesPerSecond = 0;
    // Only the progressive format, no DASH ones.
    bool progressiveOnly = false;
    // Non-empty: yt-dlp reports "WARNING: [reelhold:fixture] <id>: <warning>" during extraction.
    QString warning{};
    // Non-empty: extraction fails with "ERROR: [reelhold:fixture] <id>: <error>" and exit code 1.
    QString error{};
    // Above zero: extraction takes this many seconds, for a fetch that is still running
    // whatever the machine's speed when a test ends it.
    int extractionSeconds = 0;

    bool operator==(const FixtureVideo &) const = default;
};
