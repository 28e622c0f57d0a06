#include "YtdlpUpdater.h"

#include "FileSystemError.h"
#include "GithubRelease.h"
#include "NetworkError.h"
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

namespace {

constexpr QLatin1StringView checksumListName = "SHA2-256SUMS"_L1;
constexpr QLatin1StringView installedName = "yt-dlp"_L1;
constexpr QLatin1StringView temporaryPrefix = "yt-dlp.tmp-"_L1;

// The codes Qt derives from an HTTP error status. Such a response still carries the
// server's body, which is used like any other.
bool isHttpStatusCode(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

bool failedInTransport(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return false;
    // A reset after the status line arrived still counts as a transport failure: the
    // status attribute is set, but the code is not one of the status codes.
    return !isHttpStatusCode(error)
        || !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Qt 6.4 now and then finishes a reply without any error when the server closes the
// connection in the middle of a body of announced length. Compressed bodies are left out:
// their announced length is not the length Qt hands on.
std::optional<qint64> missingBytes(const QNetworkReply &reply, qsizetype received)
{
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!announced.isValid() || reply.hasRawHeader("Content-Encoding"))
        return std::nullopt;
    const qint64 missing = announced.toLongLong() - received;
    return missing > 0 ? std::optional<qint64>(missing) : std::nullopt;
}

// The whole body of a GET, whatever its HTTP status.
QFuture<QByteArray> fetchBody(QNetworkAccessManager *network, const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    if (network->transferTimeout() == 0)
        request.setTransferTimeout(int(YtdlpUpdater::transferTimeout.count()));

    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QNetworkReply *reply = network->get(request);
    // Should the manager delete the reply first, the promise goes with this connection and
    // the future ends cancelled.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise] {
        reply->deleteLater();
        QByteArray body = reply->readAll();
        if (failedInTransport(*reply)) {
            promise->setException(std::make_exception_ptr(
                NetworkError(reply->error(), reply->errorString(), reply->url())));
        } else if (const std::optional<qint64> missing = missingBytes(*reply, body.size())) {
            promise->setException(std::make_exception_ptr(NetworkError(
                QNetworkReply::RemoteHostClosedError,
                u"Connection closed with %1 bytes of the body missing"_s.arg(*missing),
                reply->url())));
        } else {
            promise->addResult(std::move(body));
        }
        promise->finish();
    });
    return promise->future();
}

QUrl withPath(const QUrl &host, const QString &path)
{
    QUrl url = host;
    QString base = host.path(QUrl::FullyDecoded);
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path, QUrl::DecodedMode);
    return url;
}

std::filesystem::path fileSystemPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

void createDirectory(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(fileSystemPath(path), error);
    if (error)
        throw FileSystemError(u"Couldn't create the folder"_s, path, error.value());
}

void writeDurably(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          0600);
    if (fd < 0)
        throw FileSystemError(u"Couldn't write the file"_s, path, errno);
    const auto fail = [&](int errorCode) {
        ::close(fd);
        throw FileSystemError(u"Couldn't write the file"_s, path, errorCode);
    };
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno != EINTR)
            fail(errno);
        written += std::max<qsizetype>(count, 0);
    }
    // The rename below must never publish contents that are still only in memory: after a
    // power loss "yt-dlp" would be empty.
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0)
        throw FileSystemError(u"Couldn't write the file"_s, path, errno);
}

void makeExecutable(const QString &path)
{
    using std::filesystem::perms;
    constexpr perms mode = perms::owner_all | perms::group_read | perms::group_exec
        | perms::others_read | perms::others_exec; // 0755
    std::error_code error;
    std::filesystem::permissions(fileSystemPath(path), mode, std::filesystem::perm_options::replace,
                                 error);
    if (error)
        throw FileSystemError(u"Couldn't set the permissions of"_s, path, error.value());
}

// One rename(2): "yt-dlp" is either the old build or the new one, never missing or partial,
// and a missing "yt-dlp" (first installation) is simply created.
void replaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(fileSystemPath(from), fileSystemPath(to), error);
    if (error)
        throw FileSystemError(u"Couldn't replace the file"_s, to, error.value());
}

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
    const YtdlpUpdater updater = *this;
    return YtdlpClient::run(m_ytdlpPath, {u"--version"_s}, versionTimeout)
        .then(network,
              [updater, network](const CommandOutput &version) {
                  const QString installed = version.output.trimmed();
                  return fetchBody(network, updater.releaseUrl())
                      .then(network,
                            [updater, network, installed](const QByteArray &document) {
                                const GithubRelease release = GithubRelease::fromJson(document);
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
    return fetchBody(network, downloadUrl(tag, m_assetName))
        .then(network,
              [updater, network, tag](const QByteArray &build) {
                  // Hashing tens of megabytes and writing them to disk stays off the
                  // caller's thread.
                  return fetchBody(network, updater.downloadUrl(tag, checksumListName))
                      .then(QtFuture::Launch::Async,
                            [updater, build, tag](const QByteArray &checksumList) {
                                updater.verifyAndInstall(build, checksumList);
                                return std::optional<QString>(tag);
                            });
              })
        .unwrap();
}

QString YtdlpUpdater::expectedDigest(const QByteArray &checksumList, const QString &assetName)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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
    return withPath(m_webHost, u"/yt-dlp/yt-dlp/releases/download/%1/%2"_s.arg(tag, file));
}

void YtdlpUpdater::verifyAndInstall(const QByteArray &build, const QByteArray &checksumList) const
{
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
    createDirectory(m_binDirectory);
    const QDir directory(m_binDirectory);
    const QString temporary =
        directory.filePath(temporaryPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
    try {
        writeDurably(temporary, build);
        makeExecutable(temporary);
        replaceFile(temporary, directory.filePath(installedName));
    } catch (...) {
        // Nothing else ever removes these; every failed attempt would leave a whole build.
        QFile::remove(temporary);
        throw;
    }
}
