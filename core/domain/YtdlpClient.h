#pragma once

#include "BoundedCommand.h"
#include "PlaylistEntry.h"
#include "VideoInfo.h"

#include <QFuture>
#include <QStringList>

#include <chrono>
#include <optional>

// Asks yt-dlp about links: media information and flat playlist listings, each as a short
// command with a time limit. Holds nothing but the executable's path.
//
// Call it from a thread that runs an event loop; results arrive through futures and failures
// travel inside them (ProcessLaunchError, YtdlpError, JsonDecodingError, PlaylistLinkError).
// Cancelling a future it answers ends the yt-dlp child behind it.
class YtdlpClient final : public PlaylistDumping
{
public:
    static constexpr std::chrono::milliseconds commandTimeout = std::chrono::seconds(90);

    explicit YtdlpClient(QString ytdlpPath,
                         std::chrono::milliseconds timeout = commandTimeout)
        : m_ytdlpPath(std::move(ytdlpPath)), m_timeout(timeout)
    {
    }

    QString ytdlpPath() const { return m_ytdlpPath; }

    // Fails with PlaylistLinkError when the link turns out to stand for several videos; the
    // child is then ended as soon as the second video's document begins.
    QFuture<VideoInfoFetch> fetchVideoInfo(const QString &url,
                                           const std::optional<QString> &cookiesBrowser,
                                           const std::optional<QString> &cookiesFile) const;
    QFuture<YtDlpPlaylistDump> dumpPlaylist(const QString &url,
                                            std::optional<int> limit) const override;
    QFuture<QList<PlaylistEntry>> expandPlaylist(const QString &url) const;

    static QStringList fetchArguments(const QString &url,
                                      const std::optional<QString> &cookiesBrowser,
                                      const std::optional<QString> &cookiesFile);
    static QStringList dumpArguments(const QString &url, std::optional<int> limit);

    static QFuture<CommandOutput> run(const QString &executable, const QStringList &arguments,
                                      std::chrono::milliseconds timeout);
    // The media information in a fetch's output; PlaylistLinkError when the output holds no
    // document, several, or a playlist's; JsonDecodingError when it does not decode.
    static VideoInfo decodeVideoInfo(const QString &output);
    static QStringList parseWarnings(const QStringList &errorLines);
    static QString failureMessage(const QStringList &errorLines);
    // A cookies file wins over a browser; empty texts count as absent.
    static void appendCookiesArg(QStringList &arguments, const std::optional<QString> &browser,
                                 const std::optional<QString> &file);

private:
    QString m_ytdlpPath;
    std::chrono::milliseconds m_timeout = commandTimeout;
};
