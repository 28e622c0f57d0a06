#pragma once

#include "ReleaseDownload.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Keeps the application's own copy of yt-dlp current: asks the installed yt-dlp for its
// version and the release service for the newest tag, and when the two differ downloads that
// release's build with its checksum list, checks the build's SHA-256 digest and replaces
// "yt-dlp" in the bin folder in one step.
//
// A value type holding only paths and addresses; copies are independent. Call
// updateIfNeeded() from the thread of the QNetworkAccessManager, which must run an event loop.
// Requests and the version query only ever wait through continuations on that thread;
// verification and the install run on the global thread pool, so the returned future may
// finish there: attach continuations with a context object.
//
// HTTP statuses are not examined: an error page is decoded like any other body and fails
// as a decoding error (release document) or as a checksum error (build, checksum list).
// Transport failures (refused, reset, closed mid-body, host unknown, timeout) are thrown as
// NetworkError, also a body shorter than its announced length.
//
// After a failure nothing in the bin folder has changed: a temporary copy written before
// the failure is removed again.
class YtdlpUpdater final
{
public:
    static constexpr std::chrono::milliseconds versionTimeout = std::chrono::seconds(90);
    // Applied to each request unless the caller's manager sets its own transfer timeout:
    // without it a stalled connection would leave the update pending for ever.
    static constexpr std::chrono::milliseconds transferTimeout = ReleaseDownload::transferTimeout;

    YtdlpUpdater(QString ytdlpPath, QString binDirectory,
                 QUrl apiHost = QUrl(QStringLiteral("https://api.github.com")),
                 QUrl webHost = QUrl(QStringLiteral("https://github.com")),
                 QString assetName = YtdlpUpdater::platformAssetName());

    // The release asset built for this platform and processor.
    static QString platformAssetName();

    // Absent when the installed version already equals the newest tag; otherwise the tag that
    // was installed. Fails with ProcessLaunchError or YtdlpError (the installed yt-dlp cannot
    // run), NetworkError, JsonDecodingError (release document), YtdlpUpdaterError (checksum)
    // or FileSystemError (install).
    QFuture<std::optional<QString>> updateIfNeeded(QNetworkAccessManager *network) const;

    // The digest listed for `assetName`: the first field of the first non-empty line ending
    // with it. Throws YtdlpUpdaterError::checksumMissing.
    static QString expectedDigest(const QByteArray &checksumList, const QString &assetName);

    QString ytdlpPath() const { return m_ytdlpPath; }
    QString binDirectory() const { return m_binDirectory; }
    QUrl apiHost() const { return m_apiHost; }
    QUrl webHost() const { return m_webHost; }
    QString assetName() const { return m_assetName; }

    friend bool operator==(const YtdlpUpdater &, const YtdlpUpdater &) = default;

private:
    QFuture<std::optional<QString>> downloadAndInstall(QNetworkAccessManager *network,
                                                       const QString &tag) const;
    QUrl releaseUrl() const;
    QUrl downloadUrl(const QString &tag, const QString &file) const;
    void verifyAndInstall(const QByteArray &build, const QByteArray &checksumList) const;
    void install(const QByteArray &build) const;

    QString m_ytdlpPath;
    QString m_binDirectory;
    QUrl m_apiHost;
    QUrl m_webHost;
    QString m_assetName;
};
