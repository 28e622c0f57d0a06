/*
 * Plays the watcher's side of tray registration on the session bus. start() exports the object and
 * claims the name, calls from items then append to m_registrations, and the latestItem methods
 * turn the last entry into an address to call. stop() withdraws both and empties the list, so
 * entries belong to a single run.
 */
#include "TestStatusNotifierWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUuid>

using namespace Qt::StringLiterals;

// QtDBus looks connections up by name, so a fresh UUID gives each watcher a connection that no
// other one shares.
TestStatusNotifierWatcher::TestStatusNotifierWatcher()
    : m_connectionName(u"test-status-notifier-watcher-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
}

TestStatusNotifierWatcher::~TestStatusNotifierWatcher()
{
    stop();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool TestStatusNotifierWatcher::start(bool withHost)
{
    // While running, a second call changes nothing, not even the host flag; setHostRegistered() is
    // for that.
    if (m_running)
        return true;
    m_hostRegistered = withHost;
    // The object is exported before the name is claimed, so a client that reacts to the name finds
    // the object already there.
    m_running = m_bus.isConnected()
        && m_bus.registerObject(objectPath(), this,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                    | QDBusConnection::ExportAllProperties)
        && m_bus.registerService(serviceName());
    return m_running;
}

void TestStatusNotifierWatcher::stop()
{
    if (!m_running)
        return;
    m_bus.unregisterService(serviceName());
    m_bus.unregisterObject(objectPath());
    m_running = false;
    // Registrations do not outlive the watcher, as with a real panel.
    m_registrations.clear();
}

void TestStatusNotifierWatcher::setHostRegistered(bool registered)
{
    // Signals go out only on a real change, so repeating a state is silent.
    if (registered == m_hostRegistered)
        return;
    m_hostRegistered = registered;
    if (registered)
        Q_EMIT StatusNotifierHostRegistered();
    else
        Q_EMIT StatusNotifierHostUnregistered();
}

QString TestStatusNotifierWatcher::latestItemService() const
{
    if (m_registrations.isEmpty())
        return {};
    const Registration &latest = m_registrations.constLast();
    // An item gives its own bus name, or only its object path and is reached at the sender.
    return latest.argument.startsWith(u'/') ? latest.sender : latest.argument;
}

QString TestStatusNotifierWatcher::latestItemPath() const
{
    if (m_registrations.isEmpty())
        return {};
    const Registration &latest = m_registrations.constLast();
    // An argument "/Item" sent by ":1.42" gives service ":1.42" and path "/Item"; an argument
    // ":1.42" gives that service and the default path.
    return latest.argument.startsWith(u'/') ? latest.argument : u"/StatusNotifierItem"_s;
}

QStringList TestStatusNotifierWatcher::registeredItems() const
{
    QStringList items;
    for (const Registration &registration : m_registrations)
        items.append(registration.argument);
    return items;
}

void TestStatusNotifierWatcher::RegisterStatusNotifierItem(const QString &service)
{
    // message() is only meaningful while a D-Bus call is being handled, so the sender is copied
    // here. An item that registers twice is listed twice.
    m_registrations.append({service, message().service()});
    Q_EMIT StatusNotifierItemRegistered(service);
}

void TestStatusNotifierWatcher::RegisterStatusNotifierHost(const QString &service)
{
    Q_UNUSED(service);
    setHostRegistered(true);
}
