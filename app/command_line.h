#pragma once

#include "platform/display_session.h"

class QCoreApplication;

// Answers --help and --version without a display: either ends the process with status 0. Returns
// when the program is to start, with the way to put the rugs on the desktop that --x11 or
// --wayland asks for (both at once end it with status 1). Options it does not know are left for
// refuseUnknownOptions: they may be Qt's own (-platform, -display, -style, ...), which only the
// real application takes out.
platform::RugHost answerHelpAndVersion(int argc, char *argv[]);

// Ends the process with status 1 and a line on standard error for an option that neither Kvastro
// nor Qt knows; application is the real one, its arguments without Qt's own options.
void refuseUnknownOptions(const QCoreApplication &application);
