/*
 * Tracks which X window owns the system tray selection of the application's screen. The
 * constructor finds the screen, interns the atoms, installs an event filter on the application and
 * asks for the owner once. After that nativeEventFilter() calls refresh() when a tray manager
 * announces itself or the known owner is destroyed, and refresh() stores the owner and signals a
 * change of presence. Without XCB support the class compiles to stubs that watch nothing.
 */
#include "XEmbedTrayWatcher.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qtgui-config.h>

#if defined(REELHOLD_HAVE_XCB) && QT_CONFIG(xcb)
#define REELHOLD_XEMBED_TRAY 1
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#endif

#ifdef REELHOLD_XEMBED_TRAY

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // Blocks until the server replies. The 0 (only_if_exists) has the server create a missing
    // atom, so the name resolves even before a tray has ever run.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

XEmbedTrayWatcher::XEmbedTrayWatcher(QObject *parent)
    : QObject(parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();

    // The screen Qt connected to, as DISPLAY names it (":0.1" is screen 1).
    int screenNumber = 0;
    int displayNumber = 0;
    char *host = nullptr;
    // A null name makes XCB read DISPLAY; a return of 0 means it could not be parsed, and screen 0
    // is taken.
    if (!xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber))
        screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem <= 0)
        return;

    // Set only after a screen is found: a null m_connection tells the filter and the destructor
    // that nothing was installed.
    m_connection = connection;
    m_root = screens.data->root;
    m_selection = internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    m_managerAtom = internAtom(connection, "MANAGER");
    QCoreApplication::instance()->installNativeEventFilter(this);
    // Gives a first answer before the constructor returns. Nobody can be connected to
    // presenceChanged yet, so the creator has to read isPresent().
    refresh();
}

XEmbedTrayWatcher::~XEmbedTrayWatcher()
{
    if (m_connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XEmbedTrayWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(result);
    if (!m_connection || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events another client sent through SendEvent, as tray announcements are:
    // 161 becomes 33, XCB_CLIENT_MESSAGE.
    switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
        const auto *announcement = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (announcement->window == m_root && announcement->type == m_managerAtom && announcement->format == 32
            && announcement->data.data32[1] == m_selection)
            refresh();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        if (m_owner != 0 && destroyed->window == m_owner)
            refresh();
        break;
    }
    default:
        break;
    }
    // Qt's own tray code reads the same events.
    return false;
}

void XEmbedTrayWatcher::refresh()
{
    xcb_window_t owner = XCB_WINDOW_NONE;
    // The owner may go between the question and the request to hear of its end; then the
    // request fails and the question is asked again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
        owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        // An owner that is already stored had its events requested in an earlier call, so there is
        // nothing more to ask for.
        if (owner == XCB_WINDOW_NONE || owner == m_owner)
            break;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_change_window_attributes_checked(m_connection, owner, XCB_CW_EVENT_MASK, &mask));
        if (!error)
            break;
        std::free(error);
        // After a third failure this leaves no owner stored, rather than a window whose end would
        // go unheard.
        owner = XCB_WINDOW_NONE;
    }
    const bool wasPresent = isPresent();
    m_owner = owner;
    if (isPresent() != wasPresent)
        Q_EMIT presenceChanged(isPresent());
}

#else

XEmbedTrayWatcher::XEmbedTrayWatcher(QObject *parent)
    : QObject(parent)
{
}

XEmbedTrayWatcher::~XEmbedTrayWatcher() = default;

bool XEmbedTrayWatcher::nativeEventFilter(const QByteArray &, void *, qintptr *)
{
    return false;
}

void XEmbedTrayWatcher::refresh()
{
    m_connection = nullptr;
    m_root = m_selection = m_managerAtom = m_owner = 0;
}

#endif
