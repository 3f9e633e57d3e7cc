#pragma once

#include <xcb/xcb.h>

#include <string_view>

namespace x11 {

// Qt's own connection to the X server; null where Qt does not run on X11 (offscreen, Wayland).
xcb_connection_t *qtX11Connection();

// The atom of that name on the connection, made if need be; XCB_ATOM_NONE when there is no answer.
xcb_atom_t internAtom(xcb_connection_t *connection, std::string_view name);

} // namespace x11
