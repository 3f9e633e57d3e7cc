/*
 * Asks the X11 window manager, through window properties, to keep a widget's window beneath
 * others, on all desktops and out of taskbar and pager. The connection is Qt's own, and each
 * property or state name is first resolved to an atom. On other platforms, or without a
 * connection, nothing happens.
 */
#include "desktop_layer.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    // Waiting for the reply costs a round trip per name; xcb allocates it with malloc, so free
    // releases it.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

void placeOnDesktopLayer(QWidget *window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;

    // Creates the native window without mapping it. The window manager reads these properties
    // when the window is first mapped; Qt merges its own states into _NET_WM_STATE on show and
    // keeps ours.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::array<xcb_atom_t, 4> states {atom(connection, "_NET_WM_STATE_BELOW"),
                                            atom(connection, "_NET_WM_STATE_STICKY"),
                                            atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                            atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    // Replaces the whole list of states; 32 is the bits per item, and the length counts items, not
    // bytes.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, states.size(), states.data());
    // All bits set is the EWMH value for every desktop, not an index.
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    // Xcb buffers requests, so without this they could sit unsent after the return.
    xcb_flush(connection);
}

} // namespace platform
