// Which vector instructions the render loops use. SSE2 is part of every x86-64 processor and is
// compiled in wherever the compiler offers it. AVX2 is compiled in beside it on x86 (GCC and
// clang build separate units for it) and used only where the processor and the operating
// system offer it, found out at run time. Every loop also has a plain version with the same
// results, used for the rest of a block and wherever vectors are unavailable or turned off.
// The environment variable KV9_VECTOR (plain, sse2 or avx2), read once as the library loads,
// lowers the level for the whole process; it never raises it above what the processor offers.
// Each level's loops are one unit of voice/kernels/, reached through one table of entry points.
// Every level computes the same values in the same order: the output is the same to the bit at
// every level. No level uses fused multiply-adds, which round differently.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KV9_SSE2 1
#include <emmintrin.h>
#else
#define KV9_SSE2 0
#endif

#if KV9_SSE2 && (defined(__GNUC__) || defined(__clang__)) &&                                       \
    (defined(__x86_64__) || defined(__i386__))
#define KV9_AVX2 1
#include <immintrin.h>
#else
#define KV9_AVX2 0
#endif

namespace kv9 {

enum class VectorLevel : int { kPlain = 0, kSse2 = 1, kAvx2 = 2 };

// The level the render loops use: the level of the kernel table in place, the best this build
// and processor offer unless limited. Any thread.
VectorLevel vectorLevel();
// The best level this build and processor offer, as far as KV9_VECTOR allows.
VectorLevel supportedVectorLevel();
// Lets the render loops use at most level (at most the supported one), so that tests and
// benchmarks can run every version. Not for use while audio renders on another thread.
void limitVectorLevel(VectorLevel level);

inline bool useAvx2()
{
    return KV9_AVX2 && vectorLevel() >= VectorLevel::kAvx2;
}

} // namespace kv9
