#include "voice/Simd.h"

#include <cstdlib>
#include <cstring>

#include "voice/kernels/KernelTable.h"

namespace kv9 {

namespace {

VectorLevel detect()
{
#if KV9_AVX2
    // The processor's feature bits, read once; the check also asks whether the operating system
    // saves the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return VectorLevel::kAvx2;
#endif
    return KV9_SSE2 ? VectorLevel::kSse2 : VectorLevel::kPlain;
}

// The highest level KV9_VECTOR allows: plain, sse2 or avx2; any other value, or none, allows
// every level.
int requestedLevel(const char* value)
{
    if (value == nullptr) return static_cast<int>(VectorLevel::kAvx2);
    if (std::strcmp(value, "plain") == 0) return static_cast<int>(VectorLevel::kPlain);
    if (std::strcmp(value, "sse2") == 0) return static_cast<int>(VectorLevel::kSse2);
    return static_cast<int>(VectorLevel::kAvx2);
}

// Found out once, on the first call (at the latest as the library loads, below), so that one
// process never changes level on its own.
VectorLevel supported()
{
    static const VectorLevel level = [] {
        const int best = static_cast<int>(detect());
        const int requested = requestedLevel(std::getenv("KV9_VECTOR"));
        return static_cast<VectorLevel>(requested < best ? requested : best);
    }();
    return level;
}

} // namespace

VectorLevel vectorLevel()
{
    return kernels::kernelTable().level;
}

VectorLevel supportedVectorLevel()
{
    return supported();
}

void limitVectorLevel(VectorLevel level)
{
    const int wanted = static_cast<int>(level);
    const int best = static_cast<int>(supported());
    const int chosen = wanted < best ? wanted : best;
    kernels::detail::activeKernels.store(&kernels::kernelsFor(static_cast<VectorLevel>(chosen)),
                                         std::memory_order_relaxed);
}

} // namespace kv9
