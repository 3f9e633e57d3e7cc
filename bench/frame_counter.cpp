// Reports what windows show, as the X server sees it: one line per damage rectangle,
//   damage <window> <microseconds> <x> <y> <width> <height>
// on the windows named on the command line, or with --new on every window made on the root from
// now on (each also reported as "create <window> <microseconds> <width> <height>"). The times
// are CLOCK_MONOTONIC, taken as each event arrives. Runs until it is stopped or the X connection
// closes.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

long long microseconds()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

void watch(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_damage_create(connection, xcb_generate_id(connection), window,
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: frame_counter --new | WINDOW...\n");
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "frame_counter: no X display\n");
        return 1;
    }
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present) {
        std::fprintf(stderr, "frame_counter: the X server has no DAMAGE\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(
        connection, xcb_damage_query_version(connection, 1, 1), nullptr));

    const bool fresh = std::strcmp(argv[1], "--new") == 0;
    if (fresh) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    } else {
        for (int i = 1; i < argc; ++i)
            watch(connection, xcb_window_t(std::strtoul(argv[i], nullptr, 0)));
    }
    xcb_flush(connection);
    std::printf("ready\n");
    std::fflush(stdout);

    const uint8_t damageNotify = extension->first_event + XCB_DAMAGE_NOTIFY;
    while (xcb_generic_event_t *raw = xcb_wait_for_event(connection)) {
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(raw, &std::free);
        const long long now = microseconds();
        const uint8_t type = event->response_type & 0x7f;
        if (type == damageNotify) {
            const auto *d = reinterpret_cast<xcb_damage_notify_event_t *>(raw);
            std::printf("damage %u %lld %d %d %d %d\n", d->drawable, now, d->area.x, d->area.y,
                        d->area.width, d->area.height);
        } else if (type == XCB_CREATE_NOTIFY && fresh) {
            const auto *c = reinterpret_cast<xcb_create_notify_event_t *>(raw);
            watch(connection, c->window);
            xcb_flush(connection);
            std::printf("create %u %lld %d %d\n", c->window, now, c->width, c->height);
        }
        std::fflush(stdout);
    }
    return 0;
}
