// Which vector instructions the render loops use. SSE2 is part of every x86-64 processor and is
// compiled in wherever the compiler offers it. Every loop also has a plain version with the same
// results, used for the rest of a block and wherever vectors are unavailable or turned off.
// (Wider vectors were measured and left out: the oscillator's 8-wide gathers ran at half the
// speed of its 4-wide SSE2 loop.)
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KV9_SSE2 1
#include <emmintrin.h>
#else
#define KV9_SSE2 0
#endif

namespace kv9 {

enum class VectorLevel : int { kPlain = 0, kSse2 = 1 };

// The level the render loops use: the best this build offers, unless limited.
// Any thread; a relaxed read.
VectorLevel vectorLevel();
// The best level this build offers.
VectorLevel supportedVectorLevel();
// Lets the render loops use at most level (at most the supported one), so that tests and
// benchmarks can run every version. Not for use while audio renders on another thread.
void limitVectorLevel(VectorLevel level);

} // namespace kv9
