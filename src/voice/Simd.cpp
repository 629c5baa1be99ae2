#include "voice/Simd.h"

#include <atomic>

namespace kv9 {

namespace {

// Fixed by the build: SSE2 is compiled in only where every processor of the target has it.
constexpr VectorLevel supported = KV9_SSE2 ? VectorLevel::kSse2 : VectorLevel::kPlain;
std::atomic<int> current{static_cast<int>(supported)};

} // namespace

VectorLevel vectorLevel()
{
    return static_cast<VectorLevel>(current.load(std::memory_order_relaxed));
}

VectorLevel supportedVectorLevel()
{
    return supported;
}

void limitVectorLevel(VectorLevel level)
{
    const int wanted = static_cast<int>(level);
    const int best = static_cast<int>(supported);
    current.store(wanted < best ? wanted : best, std::memory_order_relaxed);
}

} // namespace kv9
