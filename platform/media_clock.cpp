/*
 * Converts the steady clock's reading to seconds, keeping the fraction.
 */
#include "media_clock.h"

#include <chrono>

namespace platform {

double mediaTime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
