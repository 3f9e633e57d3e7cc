#pragma once

class QCoreApplication;

namespace platform {

// SIGTERM (a session ending), SIGINT and SIGHUP (a terminal or a session closing) quit the
// application as "Avslutt" does, through its event loop, so that a batch in the middle is
// cancelled cleanly. A second one ends the process at once, as if nothing handled it. The handler
// only writes to a pipe, which the event loop reads, and puts the default action back. Call once,
// after the application is made.
void quitOnTerminationSignals(QCoreApplication &app);

} // namespace platform
