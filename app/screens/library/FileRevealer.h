#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

// Shows a file selected in the desktop's file manager, through the freedesktop FileManager1
// interface on the session bus; where no file manager answers, opens the folder holding it.
// Never waits for the answer and reports nothing.
class FileRevealer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileRevealer)

public:
    using FolderOpener = std::function<void(const QString &folder)>;

    explicit FileRevealer(QDBusConnection bus = QDBusConnection::sessionBus(),
                          FolderOpener openFolder = defaultFolderOpener(), QObject *parent = nullptr);

    // The desktop's default application for folders.
    static FolderOpener defaultFolderOpener();

    void reveal(const QString &path);

private:
    QDBusConnection m_bus;
    FolderOpener m_openFolder;
};
