#include "voice/kernels/KernelTable.h"

namespace kv9::kernels {

const KernelTable& kernelsFor(VectorLevel level)
{
#if KV9_AVX2
    if (level >= VectorLevel::kAvx2) return avx2Kernels();
#endif
#if KV9_SSE2
    if (level >= VectorLevel::kSse2) return sse2Kernels();
#endif
    (void)level;
    return plainKernels();
}

namespace detail {

std::atomic<const KernelTable*> activeKernels{nullptr};

const KernelTable& firstKernels()
{
    const KernelTable* unset = nullptr;
    const KernelTable* chosen = &kernelsFor(vectorLevel());
    activeKernels.compare_exchange_strong(unset, chosen, std::memory_order_relaxed);
    return *activeKernels.load(std::memory_order_relaxed);
}

} // namespace detail

} // namespace kv9::kernels
