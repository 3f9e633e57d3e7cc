#pragma once

class QCoreApplication;

namespace platform {

// SIGTERM (a session ending) and SIGINT quit the application as "Avslutt" does, through its event
// loop, so that a batch in the middle is cancelled cleanly. The handler only writes to a pipe;
// the event loop reads it. Call once, after the application is made.
void quitOnTerminationSignals(QCoreApplication &app);

} // namespace platform
