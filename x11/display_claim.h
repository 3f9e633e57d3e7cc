#pragma once

struct xcb_connection_t;

namespace x11 {

// One Kvastro per user and X display. The claim is an X selection named by the user's id, owned
// through a connection of its own: the X server itself says whether someone holds it, whatever
// name the display was reached by, and lets go of it the moment the holder's connection closes,
// however the process ended (a SIGKILL or a crash included). Nothing is left on disk.
class DisplayClaim
{
public:
    // Claims the display that DISPLAY names; no claim at all without a reachable X display.
    DisplayClaim();
    ~DisplayClaim();
    DisplayClaim(const DisplayClaim &) = delete;
    DisplayClaim &operator=(const DisplayClaim &) = delete;

    // Another process of this user holds the display: Kvastro already runs there.
    bool heldElsewhere() const { return elsewhere; }

private:
    xcb_connection_t *connection = nullptr;
    bool elsewhere = false;
};

} // namespace x11
