#pragma once

#include <QByteArray>

#include <string>
#include <string_view>

namespace platform {

// Which way the rugs are put on the desktop, as the command line asks.
enum class RugHost {
    // Layer surfaces where the Wayland compositor offers them, else X11 windows.
    chosenByDesktop,
    x11,
    wayland,
};

// How the program meets the display, decided before the application object exists (Qt aborts
// when it cannot open its display).
struct DisplayPlan
{
    // The rugs are layer surfaces of the Wayland compositor, through a connection of the
    // program's own; otherwise they are X11 windows.
    bool layerSurfaces = false;
    // The Qt platform to ask for; empty leaves the choice as it is.
    QByteArray platform;
    // The X display must be reachable before the program starts.
    bool needsX = false;
    // When not empty the program cannot start, and this line says why.
    std::string problem;
    // When not empty the program starts, and says this line first.
    std::string warning;
};

// The rug must sit at the desktop layer. A Wayland compositor that offers the layer shell
// (layerShell) lets a client put a surface there; then Qt runs on Wayland too. Elsewhere (GNOME's
// compositor, X sessions) only X11 lets a client choose the layer, and on a Wayland session the
// program goes through XWayland. A Qt platform the user chose is kept.
DisplayPlan planDisplay(std::string_view chosenPlatform, std::string_view display,
                        std::string_view waylandDisplay, RugHost asked = RugHost::chosenByDesktop,
                        bool layerShell = false);

// Qt takes -platform NAME and -display NAME (with one dash or two) from the command line before
// its environment. They are put into the environment, so that the plan, the checks made before Qt
// starts, and the programs the rug opens go by the display Qt will use.
void adoptDisplayOptions(int argc, char *argv[]);

// Applies the plan for this process's environment, prints its warning on standard error and
// checks the X display. The plan's problem is empty when the program can start; otherwise it is
// the one line to print.
DisplayPlan prepareDisplay(RugHost asked = RugHost::chosenByDesktop, bool layerShell = false);

} // namespace platform
