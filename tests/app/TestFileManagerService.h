#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

// A stand-in for the desktop's file manager on a connection of its own to the session bus
// (run the test inside dbus-run-session): it owns org.freedesktop.FileManager1 and records the
// items it is asked to show.
class TestFileManagerService final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
    Q_DISABLE_COPY_MOVE(TestFileManagerService)

public:
    TestFileManagerService();
    // Leaves the bus, which gives up the service name.
    ~TestFileManagerService() override;

    bool isReady() const { return m_ready; }
    // The uris of every ShowItems call, in order.
    const QStringList &shownItems() const { return m_shownItems; }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_ready = false;
    QStringList m_shownItems;
};
