/*
 * Updates yt-dlp through one chain of futures: version query, release document, build, checksum
 * list, then verification and install. updateIfNeeded compares the installed version with the
 * release tag and hands a differing tag to downloadAndInstall, which requests the checksum list
 * only once the build has arrived. The steps share nothing but the values their lambdas capture.
 * An exception thrown in one step skips those after it and reaches the caller through the returned
 * future, so the install is attempted only after the digest has matched.
 */
#include "YtdlpUpdater.h"

#include "FileSystemError.h"
#include "GithubRelease.h"
#include "NetworkError.h"
#include "ReleaseDownload.h"
#include "YtdlpClient.h"
#include "YtdlpUpdaterError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ReleaseDownload;

namespace {

constexpr QLatin1StringView checksumListName = "SHA2-256SUMS"_L1;
// Whichever asset was downloaded, the installed file keeps this one name: "yt-dlp_macos" also
// lands as "yt-dlp".
const QString installedName = u"yt-dlp"_s;

} // namespace

YtdlpUpdater::YtdlpUpdater(QString ytdlpPath, QString binDirectory, QUrl apiHost, QUrl webHost,
                           QString assetName)
    : m_ytdlpPath(std::move(ytdlpPath)), m_binDirectory(std::move(binDirectory)),
      m_apiHost(std::move(apiHost)), m_webHost(std::move(webHost)),
      m_assetName(std::move(assetName))
{
}

QString YtdlpUpdater::platformAssetName()
{
#if defined(Q_OS_MACOS)
    // The processor is not tested here, so Intel and ARM Macs get the same asset.
    return u"yt-dlp_macos"_s;
#elif defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    return u"yt-dlp_linux"_s;
#elif defined(Q_OS_LINUX) && defined(Q_PROCESSOR_ARM_64)
    return u"yt-dlp_linux_aarch64"_s;
#else
    // No native build is published here; the platform-independent zipapp runs on python3.
    return u"yt-dlp"_s;
#endif
}

QFuture<std::optional<QString>> YtdlpUpdater::updateIfNeeded(QNetworkAccessManager *network) const
{
    // The continuations may run after this object is gone, so they capture a copy rather than
    // `this`.
    const YtdlpUpdater updater = *this;
    // Passing `network` as context runs the continuations on its thread, where its requests must
    // be made. Each continuation returns a future itself, so unwrap() flattens the nesting.
    return YtdlpClient::run(m_ytdlpPath, {u"--version"_s}, versionTimeout)
        .then(network,
              [updater, network](const CommandOutput &version) {
                  const QString installed = version.output.trimmed();
                  return fetchBody(network, updater.releaseUrl())
                      .then(network,
                            [updater, network, installed](const QByteArray &document) {
                                const GithubRelease release = GithubRelease::fromJson(document);
                                // This is plain text equality, not an ordering: an installed
                                // 2025.01.02 facing the tag 2025.01.01 counts as different and is
                                // replaced.
                                if (release.tagName == installed)
                                    return QtFuture::makeReadyFuture(std::optional<QString>());
                                return updater.downloadAndInstall(network, release.tagName);
                            })
                      .unwrap();
              })
        .unwrap();
}

QFuture<std::optional<QString>> YtdlpUpdater::downloadAndInstall(QNetworkAccessManager *network,
                                                                 const QString &tag) const
{
    const YtdlpUpdater updater = *this;
    // Build and checksum list are both addressed by the tag already read, so a release published
    // in between cannot pair one version's build with another's list.
    return fetchBody(network, downloadUrl(tag, m_assetName))
        .then(network,
              [updater, network, tag](const QByteArray &build) {
                  // Hashing tens of megabytes and writing them to disk stays off the
                  // caller's thread.
                  return fetchBody(network, updater.downloadUrl(tag, checksumListName))
                      .then(QtFuture::Launch::Async,
                            [updater, build, tag](const QByteArray &checksumList) {
                                // Throws when verification or the install fails, so the tag below
                                // is reported only for a finished install.
                                updater.verifyAndInstall(build, checksumList);
                                return std::optional<QString>(tag);
                            });
              })
        .unwrap();
}

QString YtdlpUpdater::expectedDigest(const QByteArray &checksumList, const QString &assetName)
{
    // Stateless makes a multi-byte sequence cut off at the end of the list an error instead of
    // keeping it for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() has to be asked
    // afterwards.
    const QString text = decoder.decode(checksumList);
    if (decoder.hasError())
        throw YtdlpUpdaterError::checksumMissing();

    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // "yt-dlp_macos" ends its own line, not the one of "yt-dlp_macos.zip".
        if (line.endsWith(assetName))
            return line.split(u' ', Qt::SkipEmptyParts).constFirst();
    }
    throw YtdlpUpdaterError::checksumMissing();
}

QUrl YtdlpUpdater::releaseUrl() const
{
    return withPath(m_apiHost, u"/repos/yt-dlp/yt-dlp/releases/latest"_s);
}

QUrl YtdlpUpdater::downloadUrl(const QString &tag, const QString &file) const
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the tag would not be
    // replaced by the file name.
    return withPath(m_webHost, u"/yt-dlp/yt-dlp/releases/download/%1/%2"_s.arg(tag, file));
}

void YtdlpUpdater::verifyAndInstall(const QByteArray &build, const QByteArray &checksumList) const
{
    // Looked up before hashing: a list without a line for the asset ends in checksumMissing,
    // whatever the build contains.
    const QString expected = expectedDigest(checksumList, m_assetName);
    const QString actual = QString::fromLatin1(
        QCryptographicHash::hash(build, QCryptographicHash::Sha256).toHex());
    // Exact text comparison: a digest listed in upper case does not count as equal.
    if (actual != expected)
        throw YtdlpUpdaterError::checksumMismatch();
    install(build);
}

void YtdlpUpdater::install(const QByteArray &build) const
{
    ReleaseDownload::installExecutable(m_binDirectory, installedName, build);
}
