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

// The table in use starts as the plain one, fixed before any code of the process runs, so a
// caller never finds it unset.
constinit std::atomic<const KernelTable*> activeKernels{&plainTable};

namespace {

// Puts the best table allowed in place as the library loads; this unit is linked wherever a
// kernel is called. Code that runs before it (other units' start-up) uses the plain table,
// which renders the same.
[[maybe_unused]] const bool kBestChosen = [] {
    limitVectorLevel(supportedVectorLevel());
    return true;
}();

} // namespace

} // namespace detail

} // namespace kv9::kernels
