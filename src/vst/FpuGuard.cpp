/*
 * Finds which MXCSR bits may be written, since setting a reserved one faults, and caches the
 * result.
 */
#include "vst/FpuGuard.h"

#if defined(KV9_FPU_SSE)
#include <atomic>
#include <cstring>

namespace kv9::fpu {

namespace {

std::uint32_t queryMxcsrMask()
{
    // FXSAVE writes a 512-byte image; MXCSR_MASK sits at byte 28.
    alignas(16) unsigned char image[512];
    std::memset(image, 0, sizeof image);
#if defined(__GNUC__)
    __asm__ volatile("fxsave %0" : "=m"(image));
#else
    _fxsave(image);
#endif
    std::uint32_t mask;
    std::memcpy(&mask, image + 28, sizeof mask);
    return mask != 0 ? mask : 0xFFBFu;
}

// Zero means not yet queried; queryMxcsrMask cannot return it. Relaxed order is enough because no
// other data depends on this value.
std::atomic<std::uint32_t> cachedMask{0};

} // namespace

std::uint32_t writableMxcsrBits()
{
    std::uint32_t mask = cachedMask.load(std::memory_order_relaxed);
    if (mask == 0) {
        mask = queryMxcsrMask();
        cachedMask.store(mask, std::memory_order_relaxed);
    }
    return mask;
}

} // namespace kv9::fpu
#endif
