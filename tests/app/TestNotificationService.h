#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A stand-in for the desktop's notification service, on a connection of its own to the
// session bus (run the test inside dbus-run-session). It records every notification it is
// asked to show, answers with ids counting up from `firstId` (or with an error once told to
// refuse), and sends the signals a desktop sends when the user clicks or closes one.
//
// A bystander connects the same way but does not own the service name: another program on the
// bus, sending look-alike signals.
class TestNotificationService final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_DISABLE_COPY_MOVE(TestNotificationService)

public:
    enum class Role { service, bystander };

    struct Shown
    {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    explicit TestNotificationService(Role role = Role::service, uint firstId = 1);
    // Leaves the bus, which gives up the service name.
    ~TestNotificationService() override;

    // Whether the connection is up and, for a service, the name is ours.
    bool isReady() const { return m_ready; }
    const QList<Shown> &shown() const { return m_shown; }
    // While refusing, Notify answers with an error instead of an id.
    void setRefusing(bool refusing) { m_refusing = refusing; }

    // The user clicked a notification (action "default") or it went away. Each returns once
    // the bus has taken the signal, so anything sent afterwards from any connection reaches
    // the receiver later.
    void invokeAction(uint id, const QString &actionKey = QStringLiteral("default"));
    void closeNotification(uint id, uint reason = 2);

    static QString serviceName() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/Notifications"); }

public Q_SLOTS:
    // The service's bus interface.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    void CloseNotification(uint id);

private:
    void sendSignal(const QString &name, const QList<QVariant> &arguments);

    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_ready = false;
    bool m_refusing = false;
    uint m_nextId = 1;
    QList<Shown> m_shown;
};
