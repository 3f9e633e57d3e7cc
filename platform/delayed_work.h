#pragma once

#include <functional>

namespace platform {

// Runs work once on the main thread, not before `seconds` have passed; work given the same delay
// runs in the order it was given.
void runAfter(double seconds, std::function<void()> work);

} // namespace platform
