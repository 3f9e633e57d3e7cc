#pragma once

// The painting's SSE2 paths are chosen here. Where SSE2 is missing, or KVASTRO_PLAIN_PIXELS asks
// for it, each gives way to its plain C++ twin beside it, which gives the same pixels.
#if defined(__SSE2__) && !defined(KVASTRO_PLAIN_PIXELS)
#define KVASTRO_SSE2 1
#include <emmintrin.h>
#else
#define KVASTRO_SSE2 0
#endif
