#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;
class QDBusServiceWatcher;

// Follows the StatusNotifier tray of the session bus: present while a
// org.kde.StatusNotifierWatcher is on the bus and says a host (a panel that shows the items)
// is registered with it. It follows the watcher as it comes, goes or is replaced, and its
// hosts as they register and unregister. Every question to the bus is asynchronous.
// GUI thread only.
class StatusNotifierHostWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusNotifierHostWatcher)

public:
    explicit StatusNotifierHostWatcher(const QDBusConnection &bus, QObject *parent = nullptr);
    ~StatusNotifierHostWatcher() override;

    static QString serviceName() { return QStringLiteral("org.kde.StatusNotifierWatcher"); }
    static QString objectPath() { return QStringLiteral("/StatusNotifierWatcher"); }

    bool isPresent() const { return m_present; }
    // Whether the bus has answered the first question (or failed to); until then the watcher
    // counts as absent.
    bool isKnown() const { return m_known; }

Q_SIGNALS:
    void presenceChanged(bool present);
    void known();

private Q_SLOTS:
    // Connected by name: the bus offers no other way to receive a signal without a proxy
    // object, and a proxy would ask the bus for the watcher's owner synchronously.
    void onHostRegistered(const QDBusMessage &message);
    void onHostUnregistered(const QDBusMessage &message);

private:
    void askOwner();
    void ownerChanged(const QString &owner);
    void askHost();
    void setPresent(bool present);
    void setKnown();

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    // The unique name of the watcher's current owner; empty while there is none.
    QString m_owner;
    // Answers to questions asked before the latest change are dropped.
    quint64 m_generation = 0;
    bool m_present = false;
    bool m_known = false;
};
