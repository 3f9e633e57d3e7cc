#pragma once

class QCoreApplication;

// Answers --help and --version without a display: either ends the process with status 0. Returns
// when the program is to start. Options it does not know are left for refuseUnknownOptions: they
// may be Qt's own (-platform, -display, -style, ...), which only the real application takes out.
void answerHelpAndVersion(int argc, char *argv[]);

// Ends the process with status 1 and a line on standard error for an option that neither Kvastro
// nor Qt knows; application is the real one, its arguments without Qt's own options.
void refuseUnknownOptions(const QCoreApplication &application);
