#pragma once

#include "StartDownloadRequest.h"

#include <QString>
#include <QStringList>

#include <optional>

// How a download is put to yt-dlp: the folder it works in and its argument vector.
namespace DownloadInvocation {

// yt-dlp's list of the videos a working folder's download has finished.
inline const QString archiveName = QStringLiteral(".reelhold-archive");

// Where the working folders live: <cache>/wex-downloader.
QString workingFoldersRoot();
// The private working folder of one download: <cache>/wex-downloader/<id>. Only computed.
QString tempDownloadDir(qint64 downloadId);
// yt-dlp's complete argument vector for a request, without the executable.
QStringList buildArguments(const StartDownloadRequest &request, const QString &tempDir,
                           const std::optional<QString> &ffmpegPath);

} // namespace DownloadInvocation
