/*
 * Chains three downloads, each started only when the one before has succeeded: the release
 * document gives a tag, the tag gives the archive's address, and the archive is followed by its
 * checksum file. The last step compares digests and unpacks on a pool thread. A failure at any
 * point skips the remaining steps and reaches the caller through the returned future.
 */
#include "DenoInstaller.h"

#include "GithubRelease.h"
#include "ReleaseDownload.h"
#include "YtdlpUpdater.h"
#include "YtdlpUpdaterError.h"
#include "ZipEntryReader.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>

using namespace Qt::StringLiterals;

DenoInstaller::DenoInstaller(QString binDirectory, QUrl apiHost, QUrl webHost, QString assetName)
    : m_binDirectory(std::move(binDirectory)), m_apiHost(std::move(apiHost)), m_webHost(std::move(webHost)),
      m_assetName(std::move(assetName))
{
}

QString DenoInstaller::platformAssetName()
{
#if defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    return u"deno-x86_64-unknown-linux-gnu.zip"_s;
#elif defined(Q_OS_LINUX) && defined(Q_PROCESSOR_ARM_64)
    return u"deno-aarch64-unknown-linux-gnu.zip"_s;
#elif defined(Q_OS_MACOS) && defined(Q_PROCESSOR_ARM_64)
    return u"deno-aarch64-apple-darwin.zip"_s;
#elif defined(Q_OS_MACOS)
    // Reached only after the ARM test above, so every other macOS build gets the x86_64 archive.
    return u"deno-x86_64-apple-darwin.zip"_s;
#else
    return {};
#endif
}

QFuture<QString> DenoInstaller::install(QNetworkAccessManager *network) const
{
    // The continuations capture this copy, not `this`, so the installer may be destroyed while
    // downloads are still running.
    const DenoInstaller installer = *this;
    return ReleaseDownload::fetchBody(network, ReleaseDownload::withPath(m_apiHost, u"/repos/denoland/deno/releases/latest"_s))
        .then(network,
              [installer, network](const QByteArray &document) {
                  // Both later addresses use this one tag, so archive and digest belong to the
                  // same release even if a newer one appears meanwhile.
                  const QString tag = GithubRelease::fromJson(document).tagName;
                  return ReleaseDownload::fetchBody(network, installer.downloadUrl(tag, installer.m_assetName))
                      .then(network,
                            [installer, network, tag](const QByteArray &archive) {
                                return ReleaseDownload::fetchBody(
                                           network, installer.downloadUrl(tag, installer.m_assetName + u".sha256sum"_s))
                                    // Hashing and inflating a hundred megabytes stays off the
                                    // caller's thread.
                                    .then(QtFuture::Launch::Async, [installer, archive, tag](const QByteArray &sums) {
                                        // A throw here fails the future, so the tag is answered
                                        // only after the executable is in place.
                                        installer.verifyAndInstall(archive, sums);
                                        return tag;
                                    });
                            })
                      .unwrap();
              })
        .unwrap();
}

void DenoInstaller::verifyAndInstall(const QByteArray &archive, const QByteArray &checksumFile) const
{
    // The published file is sha256sum's output: the digest, blanks, the archive's name.
    const QString expected = YtdlpUpdater::expectedDigest(checksumFile, m_assetName).toLower();
    const QString actual = QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
    // toHex() gives 64 lowercase digits, hence the lowered expected value; an empty one can never
    // match. Nothing is unpacked or written before this check.
    if (actual != expected)
        throw YtdlpUpdaterError::checksumMismatch();
    ReleaseDownload::installExecutable(m_binDirectory, u"deno"_s, ZipEntryReader::extract(archive, u"deno"_s));
}

QUrl DenoInstaller::downloadUrl(const QString &tag, const QString &file) const
{
    // Tag "v2.0.0" and file "a.zip" give "/denoland/deno/releases/download/v2.0.0/a.zip". The
    // two-argument arg() substitutes both in one pass, so a "%2" inside the tag stays literal.
    return ReleaseDownload::withPath(m_webHost, u"/denoland/deno/releases/download/%1/%2"_s.arg(tag, file));
}
