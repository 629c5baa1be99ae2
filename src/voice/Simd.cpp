#include "voice/Simd.h"

#include <atomic>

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

VectorLevel supported()
{
    static const VectorLevel level = detect();
    return level;
}

} // namespace

namespace detail {

std::atomic<int> currentVectorLevel{-1};

VectorLevel firstVectorLevel()
{
    int unset = -1;
    currentVectorLevel.compare_exchange_strong(unset, static_cast<int>(supported()),
                                               std::memory_order_relaxed);
    return static_cast<VectorLevel>(currentVectorLevel.load(std::memory_order_relaxed));
}

} // namespace detail

VectorLevel supportedVectorLevel()
{
    return supported();
}

void limitVectorLevel(VectorLevel level)
{
    const int wanted = static_cast<int>(level);
    const int best = static_cast<int>(supported());
    detail::currentVectorLevel.store(wanted < best ? wanted : best, std::memory_order_relaxed);
}

} // namespace kv9
