#pragma once

#include <string>

namespace wayland {

// One Kvastro per user and Wayland display. The claim is a listening socket in the abstract
// namespace, named by the user's id and by the compositor's socket file (its device and inode, so
// any name for the same display finds it): the kernel lets go of it the moment the holder ends,
// however it ends (a SIGKILL or a crash included), and nothing is left on disk.
class WaylandClaim
{
public:
    // Claims the display WAYLAND_DISPLAY names (in XDG_RUNTIME_DIR unless a path).
    WaylandClaim();
    ~WaylandClaim();
    WaylandClaim(const WaylandClaim &) = delete;
    WaylandClaim &operator=(const WaylandClaim &) = delete;

    // Another process of this user holds the display: Kvastro already runs there.
    bool heldElsewhere() const { return elsewhere; }
    // The abstract name claimed, or empty when the display's socket could not be found.
    const std::string &name() const { return name_; }

    // The compositor's socket file, as libwayland finds it; empty without WAYLAND_DISPLAY.
    static std::string socketPath();

private:
    int fd = -1;
    bool elsewhere = false;
    std::string name_;
};

} // namespace wayland
