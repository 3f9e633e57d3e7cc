#include "desktop_layer.h"

#include "x11_connection.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cstdint>

namespace x11 {
namespace {

// Asks the window manager to show the mapped window on every virtual desktop. Some window managers
// (KWin) put a window that Qt marks transient, as it does a tool window, on the current desktop
// when they take it on, whatever its property asked for; the request after mapping they follow.
void requestAllDesktops(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = internAtom(connection, "_NET_WM_DESKTOP");
    message.data.data32[0] = 0xFFFFFFFF;
    message.data.data32[1] = 1; // from an application
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

// Sends that request each time the window is first exposed after being mapped, which is after the
// window manager has taken it on.
class AllDesktopsKeeper : public QObject
{
    Q_OBJECT

public:
    AllDesktopsKeeper(QWidget *window, xcb_connection_t *connection)
        : QObject(window)
        , window(window)
        , connection(connection)
    {
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!window || window->windowHandle() != watched)
            return false;
        if (event->type() == QEvent::Hide) {
            exposed = false;
        } else if (event->type() == QEvent::Expose && !exposed
                   && window->windowHandle()->isExposed()) {
            exposed = true;
            requestAllDesktops(connection, static_cast<xcb_window_t>(window->winId()));
        }
        return false;
    }

private:
    QPointer<QWidget> window;
    xcb_connection_t *connection;
    bool exposed = false;
};

} // namespace

void placeOnDesktopLayer(QWidget *window)
{
    xcb_connection_t *connection = window ? qtX11Connection() : nullptr;
    if (!connection)
        return;

    // Creates the native window without mapping it. The window manager reads these properties
    // when the window is first mapped; Qt merges its own states into _NET_WM_STATE on show and
    // keeps ours.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::array<xcb_atom_t, 4> states {internAtom(connection, "_NET_WM_STATE_BELOW"),
                                            internAtom(connection, "_NET_WM_STATE_STICKY"),
                                            internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                            internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                        internAtom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, states.size(),
                        states.data());
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                        internAtom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(connection);
    new AllDesktopsKeeper(window, connection);
}

} // namespace x11

#include "desktop_layer.moc"
