#include "display_claim.h"

#include "x11_connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace x11 {

DisplayClaim::DisplayClaim()
{
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    // A child the program starts (a file manager) must not keep the claim alive after it.
    ::fcntl(xcb_get_file_descriptor(connection), F_SETFD, FD_CLOEXEC);

    const xcb_atom_t atom
        = internAtom(connection, "_KVASTRO_RUNNING_U" + std::to_string(::getuid()));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (atom == XCB_ATOM_NONE || !screen)
        return;
    const xcb_window_t owner = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);

    // Looking and taking under a server grab, so that of two starts at the same moment one wins.
    xcb_grab_server(connection);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> current(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom),
                                      nullptr),
        &std::free);
    elsewhere = current && current->owner != XCB_NONE;
    if (current && !elsewhere)
        xcb_set_selection_owner(connection, owner, atom, XCB_CURRENT_TIME);
    xcb_ungrab_server(connection);
    xcb_flush(connection);
}

DisplayClaim::~DisplayClaim()
{
    if (connection)
        xcb_disconnect(connection);
}

} // namespace x11
