// Drives the pointer of a wlroots compositor through a virtual pointer, for tests on a headless
// compositor that has no input devices. Usage: wayland_pointer WIDTH HEIGHT, the size of the
// output layout; then one command a line on standard input, each answered with "ok" once the
// compositor has handled it:
//   move X Y         the pointer to (X, Y) of the layout
//   press BUTTON     left, right or middle
//   release BUTTON

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Filled in by global() during the first roundtrip; still null afterwards if the compositor does
// not offer it.
zwlr_virtual_pointer_manager_v1 *manager = nullptr;
// The first seat announced is kept; it may stay null.
wl_seat *seat = nullptr;

// Called once for each global the compositor announces. Both interfaces are bound at version 1,
// which has all the requests used here.
void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

// Does nothing, but must exist: libwayland aborts when an event arrives for a null listener entry.
void globalRemove(void *, wl_registry *, uint32_t) { }

const wl_registry_listener registryListener = {global, globalRemove};

// Milliseconds of the monotonic clock, so 5 s and 250000000 ns give 5250. The cast lets the value
// wrap after about 49 days.
uint32_t now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Any word other than "right" or "middle", even an empty one, counts as left.
uint32_t button(const std::string &name)
{
    if (name == "right")
        return BTN_RIGHT;
    if (name == "middle")
        return BTN_MIDDLE;
    return BTN_LEFT;
}

} // namespace

// Exits with 2 for wrong usage, 1 when the compositor is absent, lacks virtual pointers or drops
// the connection, and 0 at the end of input.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wayland_pointer WIDTH HEIGHT\n");
        return 2;
    }
    const uint32_t width = uint32_t(std::atoi(argv[1]));
    const uint32_t height = uint32_t(std::atoi(argv[2]));
    // A null name makes libwayland take the display from the environment.
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_pointer: no compositor\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    // Waits until the announced globals have been delivered; without it manager would still be
    // null below.
    wl_display_roundtrip(display);
    if (!manager) {
        std::fprintf(stderr, "wayland_pointer: the compositor has no virtual pointers\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer
        = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "move") {
            double x = 0;
            double y = 0;
            // A missing or unreadable number leaves 0, and fractions are cut off below: 12.7
            // becomes 12.
            words >> x >> y;
            // The position is sent relative to the given extent: x 720 with width 1440 is the
            // middle of the layout. A wrong size on the command line therefore shifts every move.
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), uint32_t(x), uint32_t(y), width,
                                                    height);
        } else if (command == "press" || command == "release") {
            std::string which;
            words >> which;
            zwlr_virtual_pointer_v1_button(pointer, now(), button(which),
                                           command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                              : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (!command.empty()) {
            // An unknown command is reported on standard error and gets no "ok". A blank line does
            // get one, after an empty frame.
            std::fprintf(stderr, "wayland_pointer: unknown command %s\n", command.c_str());
            continue;
        }
        // Closes the group of pointer events, which the compositor may hold back until the frame
        // arrives.
        zwlr_virtual_pointer_v1_frame(pointer);
        // Returns once the compositor has processed the requests sent so far, which is what "ok"
        // promises.
        if (wl_display_roundtrip(display) < 0)
            return 1;
        // endl flushes, so a caller reading through a pipe gets the answer before sending its next
        // command.
        std::cout << "ok" << std::endl;
    }
    // The objects go before the connection they belong to.
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (seat)
        wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
