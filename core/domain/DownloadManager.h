#pragma once

#include "StartDownloadRequest.h"

#include <QStringList>

#include <optional>

class DownloadManager final
{
public:
    // The private working folder of one download: <cache>/wex-downloader/<id>. Only computed.
    static QString tempDownloadDir(qint64 downloadId);

    // yt-dlp's complete argument vector for a request, without the executable.
    static QStringList buildArguments(const StartDownloadRequest &request, const QString &tempDir,
                                      const std::optional<QString> &ffmpegPath);
};
