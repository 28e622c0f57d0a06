#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

struct xcb_connection_t;

// Follows the XEmbed tray of the application's X screen: the owner of the selection
// _NET_SYSTEM_TRAY_S<screen>. A tray that starts announces itself with a MANAGER message on
// the root window, which Qt already listens to; a tray that ends destroys its owner window,
// which this watcher listens to. Nothing is polled.
//
// On any other platform (Wayland, offscreen, macOS) it never sees a tray. Made after the
// QGuiApplication; GUI thread only.
class XEmbedTrayWatcher final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(XEmbedTrayWatcher)

public:
    explicit XEmbedTrayWatcher(QObject *parent = nullptr);
    ~XEmbedTrayWatcher() override;

    bool isPresent() const { return m_owner != 0; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void presenceChanged(bool present);

private:
    // Asks the server who owns the selection now and follows that window's end.
    void refresh();

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_selection = 0;
    std::uint32_t m_managerAtom = 0;
    std::uint32_t m_owner = 0;
};
