#include "StatusNotifierHostWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

const QString kInterface = u"org.kde.StatusNotifierWatcher"_s;
// A watcher that takes longer than this to answer is not a tray anyone sees.
constexpr int kAnswerTimeoutMs = 5000;

} // namespace

StatusNotifierHostWatcher::StatusNotifierHostWatcher(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        setKnown();
        return;
    }
    m_serviceWatcher =
        new QDBusServiceWatcher(serviceName(), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { ownerChanged(newOwner); });
    // No sender filter: filtering by the well-known name would make Qt look up its owner with
    // a blocking call. The sender is checked against the owner instead.
    m_bus.connect(QString(), objectPath(), kInterface, u"StatusNotifierHostRegistered"_s, this,
                  SLOT(onHostRegistered(QDBusMessage)));
    m_bus.connect(QString(), objectPath(), kInterface, u"StatusNotifierHostUnregistered"_s, this,
                  SLOT(onHostUnregistered(QDBusMessage)));
    askOwner();
}

StatusNotifierHostWatcher::~StatusNotifierHostWatcher() = default;

void StatusNotifierHostWatcher::askOwner()
{
    const quint64 generation = ++m_generation;
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                       u"org.freedesktop.DBus"_s, u"GetNameOwner"_s);
    call << serviceName();
    auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kAnswerTimeoutMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (generation != m_generation)
            return; // the owner changed meanwhile, and that change asked again
        const QDBusPendingReply<QString> reply = *call;
        ownerChanged(reply.isError() ? QString() : reply.value());
    });
}

void StatusNotifierHostWatcher::ownerChanged(const QString &owner)
{
    ++m_generation;
    m_owner = owner;
    if (m_owner.isEmpty()) {
        setPresent(false);
        setKnown();
        return;
    }
    askHost();
}

void StatusNotifierHostWatcher::askHost()
{
    const quint64 generation = ++m_generation;
    // Asked of the owner's unique name, so that the answer is that watcher's.
    QDBusMessage call = QDBusMessage::createMethodCall(m_owner, objectPath(), u"org.freedesktop.DBus.Properties"_s,
                                                       u"Get"_s);
    call << kInterface << u"IsStatusNotifierHostRegistered"_s;
    auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kAnswerTimeoutMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        setPresent(!reply.isError() && reply.value().variant().toBool());
        setKnown();
    });
}

void StatusNotifierHostWatcher::onHostRegistered(const QDBusMessage &message)
{
    if (m_owner.isEmpty() || message.service() != m_owner)
        return;
    ++m_generation; // an answer still on its way predates this
    setPresent(true);
    setKnown();
}

void StatusNotifierHostWatcher::onHostUnregistered(const QDBusMessage &message)
{
    if (m_owner.isEmpty() || message.service() != m_owner)
        return;
    // Another host may still be registered.
    askHost();
}

void StatusNotifierHostWatcher::setPresent(bool present)
{
    if (present == m_present)
        return;
    m_present = present;
    Q_EMIT presenceChanged(present);
}

void StatusNotifierHostWatcher::setKnown()
{
    if (m_known)
        return;
    m_known = true;
    Q_EMIT known();
}
