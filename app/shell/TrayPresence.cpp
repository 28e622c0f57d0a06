/*
 * Joins an X11 tray watcher and a D-Bus one behind a single changed() signal, with the answers
 * fixed at compile time on macOS and on systems that are not Unix.
 */
#include "TrayPresence.h"

#include "StatusNotifierHostWatcher.h"
#include "XEmbedTrayWatcher.h"

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#define REELHOLD_TRAY_MAY_BE_ABSENT 1
#endif

TrayPresence::TrayPresence(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_xembed(new XEmbedTrayWatcher(this))
    , m_statusNotifier(new StatusNotifierHostWatcher(bus, this))
{
    connect(m_xembed, &XEmbedTrayWatcher::presenceChanged, this, &TrayPresence::changed);
    connect(m_statusNotifier, &StatusNotifierHostWatcher::presenceChanged, this, &TrayPresence::changed);
    // isSettled() can turn true while the presence stays false, so this needs its own connection.
    // On an unconnected bus known() is emitted inside the watcher's constructor, before this line,
    // so callers have to read isSettled() as well as listen.
    connect(m_statusNotifier, &StatusNotifierHostWatcher::known, this, &TrayPresence::changed);
}

TrayPresence::~TrayPresence() = default;

TrayPresence &TrayPresence::shared()
{
    static TrayPresence *const presence = new TrayPresence(QDBusConnection::sessionBus());
    return *presence;
}

bool TrayPresence::hasXEmbedTray() const
{
#ifdef REELHOLD_TRAY_MAY_BE_ABSENT
    return m_xembed->isPresent();
#else
    return true;
#endif
}

bool TrayPresence::hasStatusNotifierHost() const
{
#ifdef REELHOLD_TRAY_MAY_BE_ABSENT
    return m_statusNotifier->isPresent();
#else
    return false;
#endif
}

bool TrayPresence::isSettled() const
{
#ifdef REELHOLD_TRAY_MAY_BE_ABSENT
    return m_statusNotifier->isKnown();
#else
    return true;
#endif
}
