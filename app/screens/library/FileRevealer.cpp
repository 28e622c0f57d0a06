/*
 * Asks the file manager over D-Bus to show a file, and opens the containing folder instead when
 * the bus is not connected or the call comes back with an error.
 */
#include "FileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

FileRevealer::FileRevealer(QDBusConnection bus, FolderOpener openFolder, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_openFolder(std::move(openFolder))
{
}

FileRevealer::FolderOpener FileRevealer::defaultFolderOpener()
{
    return [](const QString &folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
}

void FileRevealer::reveal(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!m_bus.isConnected()) {
        m_openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList {QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Owned by the revealer, so destroying it also drops a pending fallback; otherwise the watcher
    // deletes itself once answered.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        if (answered->isError())
            m_openFolder(folder);
    });
}
