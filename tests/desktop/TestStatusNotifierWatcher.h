#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// A stand-in for a panel's org.kde.StatusNotifierWatcher, on a connection of its own to the
// session bus (run the test inside dbus-run-session). Comes onto the bus with start() and
// leaves it with stop(), as a panel that starts late or restarts does; records every item that
// registers, and can say a host (the part that shows the items) came or went.
class TestStatusNotifierWatcher final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_DISABLE_COPY_MOVE(TestStatusNotifierWatcher)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // One RegisterStatusNotifierItem call: its argument and the unique name that sent it.
    struct Registration
    {
        QString argument;
        QString sender;
    };

    TestStatusNotifierWatcher();
    ~TestStatusNotifierWatcher() override;

    // Takes the watcher's name, with a host registered (or not); false when the bus refused.
    bool start(bool withHost = true);
    // Gives the name up.
    void stop();
    bool isRunning() const { return m_running; }
    // A host registers or leaves; the signal goes out with the change.
    void setHostRegistered(bool registered);

    const QList<Registration> &registrations() const { return m_registrations; }
    // The bus name and object path of the latest item, as a host would reach it.
    QString latestItemService() const;
    QString latestItemPath() const;

    QStringList registeredItems() const;
    bool isHostRegistered() const { return m_hostRegistered; }
    int protocolVersion() const { return 0; }

    static QString serviceName() { return QStringLiteral("org.kde.StatusNotifierWatcher"); }
    static QString objectPath() { return QStringLiteral("/StatusNotifierWatcher"); }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service);
    void RegisterStatusNotifierHost(const QString &service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_running = false;
    bool m_hostRegistered = false;
    QList<Registration> m_registrations;
};
