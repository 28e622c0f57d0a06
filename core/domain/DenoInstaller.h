#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Installs deno, the JavaScript runtime yt-dlp prefers, into the application's own bin folder:
// the newest release's archive for this machine and its published SHA-256 digest, checked,
// unpacked, and written as "deno" in one step, as the yt-dlp updater does.
//
// A value type holding only a path and addresses. Call install() from the thread of the
// QNetworkAccessManager, which must run an event loop; checking and unpacking run on the
// global thread pool, so the future may finish there.
class DenoInstaller final
{
public:
    DenoInstaller(QString binDirectory, QUrl apiHost = QUrl(QStringLiteral("https://api.github.com")),
                  QUrl webHost = QUrl(QStringLiteral("https://github.com")),
                  QString assetName = DenoInstaller::platformAssetName());

    // The release archive built for this processor; empty where none is published.
    static QString platformAssetName();

    // The installed release's tag. Fails with NetworkError, JsonDecodingError (release
    // document), YtdlpUpdaterError (checksum), ZipError (archive) or FileSystemError.
    QFuture<QString> install(QNetworkAccessManager *network) const;

    // The checked archive's "deno" member, written into the bin folder. Throws as install().
    void verifyAndInstall(const QByteArray &archive, const QByteArray &checksumFile) const;

    QString binDirectory() const { return m_binDirectory; }

private:
    QUrl downloadUrl(const QString &tag, const QString &file) const;

    QString m_binDirectory;
    QUrl m_apiHost;
    QUrl m_webHost;
    QString m_assetName;
};
