#pragma once

#include <QDBusConnection>
#include <QObject>

class StatusNotifierHostWatcher;
class XEmbedTrayWatcher;

// Whether the desktop has a tray for the application's icon: an XEmbed tray on the X screen
// or a StatusNotifier host on the session bus, followed as either comes and goes. On macOS
// the menu bar always has room for the icon, so there always is one. Made after the
// QApplication; GUI thread only.
class TrayPresence final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayPresence)

public:
    explicit TrayPresence(const QDBusConnection &bus, QObject *parent = nullptr);
    ~TrayPresence() override;

    // On the session bus; made on first use and kept until the process ends.
    static TrayPresence &shared();

    bool hasXEmbedTray() const;
    bool hasStatusNotifierHost() const;
    bool hasAny() const { return hasXEmbedTray() || hasStatusNotifierHost(); }
    // The first answers are in: the X server's at once, the bus's once it has answered (or
    // failed to, within a few seconds). Until then a StatusNotifier host counts as absent.
    bool isSettled() const;

Q_SIGNALS:
    // Any of the above changed.
    void changed();

private:
    XEmbedTrayWatcher *m_xembed = nullptr;
    StatusNotifierHostWatcher *m_statusNotifier = nullptr;
};
