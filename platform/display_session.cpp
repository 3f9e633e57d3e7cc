/*
 * Decides how the program reaches the display and applies that before Qt starts. planDisplay
 * chooses purely from its arguments, while prepareDisplay feeds it the environment and carries out
 * the result. adoptDisplayOptions writes to the same environment, so it must run before
 * prepareDisplay for the command line to count.
 */
#include "display_session.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// Unset and empty variables look the same to the caller. The view points into the environment, so
// use it before that variable is changed.
std::string_view environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

bool xDisplayReachable()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, so the error is asked for here and
    // the object is released either way.
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

} // namespace

DisplayPlan planDisplay(std::string_view chosenPlatform, std::string_view display,
                        std::string_view waylandDisplay, RugHost asked, bool layerShell)
{
    DisplayPlan plan;
    if (asked == RugHost::wayland) {
        if (waylandDisplay.empty())
            plan.problem
                = "kvastro: --wayland needs a Wayland session (WAYLAND_DISPLAY is not set).";
        else if (!layerShell)
            plan.problem = "kvastro: this Wayland compositor cannot put the rug on the desktop (it "
                           "offers no zwlr_layer_shell_v1).";
        else
            plan.layerSurfaces = true;
        if (plan.layerSurfaces && chosenPlatform.empty())
            plan.platform = "wayland";
        return plan;
    }
    // With QT_QPA_PLATFORM=xcb this is false, so the default choice goes on to X11 even where the
    // layer shell is offered.
    const bool qtOnWayland = chosenPlatform.empty() || chosenPlatform.starts_with("wayland");
    if (asked == RugHost::chosenByDesktop && !waylandDisplay.empty() && layerShell && qtOnWayland) {
        plan.layerSurfaces = true;
        if (chosenPlatform.empty())
            plan.platform = "wayland";
        return plan;
    }
    if (asked == RugHost::x11 && chosenPlatform.starts_with("wayland")) {
        plan.problem = "kvastro: --x11 needs Qt on X11, and QT_QPA_PLATFORM asks for Wayland.";
        return plan;
    }
    if (!chosenPlatform.empty()) {
        // A platform such as offscreen leaves this false and starts without an X check.
        plan.needsX = chosenPlatform.starts_with("xcb");
        if (chosenPlatform.starts_with("wayland"))
            plan.warning = "kvastro: the rug needs XWayland to stay below other windows; with "
                           "QT_QPA_PLATFORM=wayland it is an ordinary window.";
        return plan;
    }
    if (display.empty()) {
        plan.problem = waylandDisplay.empty()
            ? "kvastro: no display (DISPLAY is not set); start it from a desktop session."
            : "kvastro: needs X11, and this Wayland session has no XWayland (DISPLAY is not set).";
        return plan;
    }
    plan.platform = "xcb";
    plan.needsX = true;
    return plan;
}

void adoptDisplayOptions(int argc, char *argv[])
{
    // The bound keeps a value after each option, so a trailing -platform is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view option = argv[i];
        // Drops one of two dashes: --platform is compared as -platform.
        if (option.starts_with("--"))
            option.remove_prefix(1);
        if (option == "-platform")
            ::setenv("QT_QPA_PLATFORM", argv[++i], 1);
        else if (option == "-display")
            ::setenv("DISPLAY", argv[++i], 1);
    }
}

DisplayPlan prepareDisplay(RugHost asked, bool layerShell)
{
    DisplayPlan plan = planDisplay(environment("QT_QPA_PLATFORM"), environment("DISPLAY"),
                                   environment("WAYLAND_DISPLAY"), asked, layerShell);
    // Returning here leaves the environment untouched when the plan has failed.
    if (!plan.problem.empty())
        return plan;
    if (!plan.warning.empty())
        std::fprintf(stderr, "%s\n", plan.warning.c_str());
    if (!plan.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", plan.platform);
    if (plan.needsX && !xDisplayReachable())
        plan.problem
            = "kvastro: cannot open the X display \"" + std::string(environment("DISPLAY")) + "\".";
    return plan;
}

} // namespace platform
