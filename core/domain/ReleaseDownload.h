#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

// What the updaters of the application's own tools share: whole-body GETs from a release
// service and the one-step, durable installation of an executable.
namespace ReleaseDownload {

// Applied to each request unless the caller's manager sets its own transfer timeout:
// without it a stalled connection would leave a download pending for ever.
inline constexpr std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);

// The whole body of a GET, whatever its HTTP status. Transport failures (also a body shorter
// than announced) fail the future with NetworkError. Call from the manager's thread.
QFuture<QByteArray> fetchBody(QNetworkAccessManager *network, const QUrl &url);
// `host` with `path` appended to its own path.
QUrl withPath(const QUrl &host, const QString &path);
// Writes `bytes` to `folder`/`name` as an executable (0755) in one step: through a temporary
// file beginning with `name` + ".tmp-", synced, then renamed over the old one. Creates the
// folder. Throws FileSystemError; a temporary file is removed again on failure.
void installExecutable(const QString &folder, const QString &name, const QByteArray &bytes);

} // namespace ReleaseDownload
