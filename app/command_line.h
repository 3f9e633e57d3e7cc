#pragma once

// Answers --help and --version, and refuses what it does not know, without a display: each of
// those ends the process (0, or 1 for an unknown option). Returns when the program is to start.
void answerCommandLine(int argc, char *argv[]);
