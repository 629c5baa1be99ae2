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

// Below 0 until first asked: the level is found out on first use, not during static start-up.
std::atomic<int> current{-1};

} // namespace

VectorLevel vectorLevel()
{
    int level = current.load(std::memory_order_relaxed);
    if (level < 0) {
        level = static_cast<int>(supported());
        int unset = -1;
        current.compare_exchange_strong(unset, level, std::memory_order_relaxed);
        level = current.load(std::memory_order_relaxed);
    }
    return static_cast<VectorLevel>(level);
}

VectorLevel supportedVectorLevel()
{
    return supported();
}

void limitVectorLevel(VectorLevel level)
{
    const int wanted = static_cast<int>(level);
    const int best = static_cast<int>(supported());
    current.store(wanted < best ? wanted : best, std::memory_order_relaxed);
}

} // namespace kv9
