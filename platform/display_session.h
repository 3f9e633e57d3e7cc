#pragma once

#include <QByteArray>

#include <string>
#include <string_view>

namespace platform {

// How the program meets the display, decided before the application object exists (Qt aborts
// when it cannot open its display).
struct DisplayPlan
{
    // The Qt platform to ask for; empty leaves the choice as it is.
    QByteArray platform;
    // The X display must be reachable before the program starts.
    bool needsX = false;
    // When not empty the program cannot start, and this line says why.
    std::string problem;
    // When not empty the program starts, and says this line first.
    std::string warning;
};

// The rug must sit at the desktop layer, which only X11 lets a client choose; on a Wayland session
// the program therefore goes through XWayland. A platform the user chose is kept.
DisplayPlan planDisplay(std::string_view chosenPlatform, std::string_view display,
                        std::string_view waylandDisplay);

// Qt takes -platform NAME and -display NAME (with one dash or two) from the command line before
// its environment. They are put into the environment, so that the plan, the checks made before Qt
// starts, and the programs the rug opens go by the display Qt will use.
void adoptDisplayOptions(int argc, char *argv[]);

// Applies the plan for this process's environment, prints its warning on standard error and
// checks the X display. Empty when the program can start; otherwise the one line to print.
std::string prepareDisplay();

} // namespace platform
