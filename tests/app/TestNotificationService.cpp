/*
 * Plays the notification service on a private bus connection, or a bystander that connects without
 * taking the name. Calls from the bus arrive at the slots, where Notify records what it was given
 * or refuses. Signals travel the other way: invokeAction and closeNotification go through
 * sendSignal, which waits for the bus to answer. isReady tells whether the setup worked, so it
 * needs checking before anything else is relied on.
 */
#include "TestNotificationService.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QUuid>

using namespace Qt::StringLiterals;

// Qt looks connections up by name, so the random part keeps several instances in one process
// apart.
TestNotificationService::TestNotificationService(Role role, uint firstId)
    : m_connectionName(u"test-notifications-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)),
      m_nextId(firstId)
{
    if (!m_bus.isConnected())
        return;
    if (role == Role::bystander) {
        m_ready = true;
        return;
    }
    m_ready = m_bus.registerObject(objectPath(), this, QDBusConnection::ExportAllSlots)
        && m_bus.registerService(serviceName());
}

TestNotificationService::~TestNotificationService()
{
    // Released by name first, so that a successor can take it as soon as this returns.
    if (m_ready)
        m_bus.unregisterService(serviceName());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void TestNotificationService::invokeAction(uint id, const QString &actionKey)
{
    sendSignal(u"ActionInvoked"_s, {id, actionKey});
}

void TestNotificationService::closeNotification(uint id, uint reason)
{
    sendSignal(u"NotificationClosed"_s, {id, reason});
}

void TestNotificationService::sendSignal(const QString &name, const QList<QVariant> &arguments)
{
    // The service name doubles as the interface, so a bystander's signal matches the real one in
    // path, interface and name and differs in its sender.
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), serviceName(), name);
    signal.setArguments(arguments);
    m_bus.send(signal);
    // A round trip to the bus after the signal: the bus handles one connection's messages in
    // order, so once this answers it has already passed the signal on.
    m_bus.interface()->isServiceRegistered(serviceName());
}

uint TestNotificationService::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                     const QString &summary, const QString &body, const QStringList &actions,
                                     const QVariantMap &hints, int expireTimeout)
{
    if (m_refusing) {
        sendErrorReply(QDBusError::AccessDenied, u"notifications are switched off"_s);
        return 0;
    }
    // A refused call uses up no id: with firstId 7, calls accepted, refused and accepted again get
    // 7, an error and 8.
    const uint id = m_nextId++;
    m_shown.append({id, appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    return id;
}

QStringList TestNotificationService::GetCapabilities()
{
    return {u"actions"_s, u"body"_s};
}

QString TestNotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = u"Reelhold tests"_s;
    version = u"1"_s;
    specVersion = u"1.2"_s;
    return u"test-notification-service"_s;
}

void TestNotificationService::CloseNotification(uint id)
{
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), serviceName(), u"NotificationClosed"_s);
    signal << id << 3u;
    m_bus.send(signal);
}
