#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts program (looked up in PATH) with the arguments, in a session of its own, with every
// signal at its default action and none blocked, whatever this process ignores or blocks: a
// disposition of ours must not reach the programs the user then works in. The child is reaped
// once it ends. False when it could not be started (errno says why).
bool startProgram(const std::string &program, const std::vector<std::string> &arguments);

} // namespace platform
