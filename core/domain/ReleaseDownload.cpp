#include "ReleaseDownload.h"

#include "FileSystemError.h"
#include "NetworkError.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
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
QFuture<QByteArray> fetchWholeBody(QNetworkAccessManager *network, const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    if (network->transferTimeout() == 0)
        request.setTransferTimeout(int(ReleaseDownload::transferTimeout.count()));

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

QUrl appendedPath(const QUrl &host, const QString &path)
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

namespace ReleaseDownload {

QFuture<QByteArray> fetchBody(QNetworkAccessManager *network, const QUrl &url)
{
    return fetchWholeBody(network, url);
}

QUrl withPath(const QUrl &host, const QString &path)
{
    return appendedPath(host, path);
}

void installExecutable(const QString &folder, const QString &name, const QByteArray &bytes)
{
    createDirectory(folder);
    const QDir directory(folder);
    const QString temporary =
        directory.filePath(name + u".tmp-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    try {
        writeDurably(temporary, bytes);
        makeExecutable(temporary);
        replaceFile(temporary, directory.filePath(name));
    } catch (...) {
        // Nothing else ever removes these; every failed attempt would leave a whole build.
        QFile::remove(temporary);
        throw;
    }
}

} // namespace ReleaseDownload
