#pragma once

#include "StartDownloadRequest.h"
#include "ToolStatus.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <optional>

class QObject;

// Whether the tools the downloads rely on are there and work: yt-dlp itself, ffmpeg (which
// yt-dlp runs to merge formats, extract audio, embed metadata and split chapters) and aria2c
// (yt-dlp's external downloader when the user asks for it). Without them the failure comes
// late and reads like something else, so the Settings screen shows their state and the
// download manager refuses a download that cannot work.
class ToolHealth final
{
public:
    ToolHealth() = delete;

    static constexpr std::chrono::milliseconds versionTimeout = std::chrono::seconds(30);

    // Finds the tool and asks it for its version. `path` is the executable the downloads use
    // (yt-dlp, ffmpeg); absent means "looked up on the children's search path", as yt-dlp
    // does for aria2c and for an ffmpeg it is not given. The lookup runs off the calling
    // thread; the version is read without waiting on it. `context` must live on a thread with
    // an event loop, and the future finishes there. Never fails.
    static QFuture<ToolStatus> check(ToolStatus::Tool tool, const std::optional<QString> &path, QObject *context);

    // The tool's version from its version output; absent when the output is not what the
    // tool prints (a broken installation, or another program under its name).
    static std::optional<QString> parseVersion(ToolStatus::Tool tool, const QString &output);

    // A format selector that merges ("+"), audio extraction, embedding or chapter splitting.
    static bool needsFfmpeg(const StartDownloadRequest &request);
    // The ffmpeg a download's yt-dlp would run: `configured` when it is an executable file,
    // otherwise nothing (yt-dlp is told to use exactly that one); with nothing configured,
    // "ffmpeg" on the children's search path. Blocks on the file system for a moment.
    static std::optional<QString> locate(ToolStatus::Tool tool, const std::optional<QString> &configured);
    // Throws MissingToolError when the request needs ffmpeg and there is none.
    static void requireFfmpeg(const StartDownloadRequest &request, const std::optional<QString> &configured);

    // The shell command that installs the tool's package here ("sudo apt install ffmpeg");
    // absent when no known package manager is found.
    static std::optional<QString> installCommand(ToolStatus::Tool tool);
    static QString packageName(ToolStatus::Tool tool);
    static QString executableName(ToolStatus::Tool tool);
    static QString ffmpegMissingMessage();
};
