#pragma once

namespace platform {

// Monotonic seconds since an arbitrary origin; never jumps with the wall clock.
double mediaTime();

} // namespace platform
