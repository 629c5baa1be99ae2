// Floating-point mode for the audio path. Hosts do not reliably switch off denormal numbers, and
// a decaying voice or filter that slides into the denormal range costs a hundred times more per
// sample. Every process call therefore runs with flush-to-zero (and denormals-are-zero where the
// processor has it) and hands the host its own mode back on return.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#define KV9_FPU_SSE 1
#include <xmmintrin.h>
#elif defined(__aarch64__)
#define KV9_FPU_AARCH64 1
#endif

namespace kv9 {

namespace fpu {

#if defined(KV9_FPU_SSE)
constexpr std::uint32_t kFlushToZero = 0x8000;    // MXCSR.FZ
constexpr std::uint32_t kDenormalsAreZero = 0x40; // MXCSR.DAZ, absent on the first SSE chips

// Bits of MXCSR that this processor lets us set. The FXSAVE image reports the mask; a zero mask
// means the default one, which lacks DAZ. Computed once; a race only computes it twice.
std::uint32_t writableMxcsrBits();

inline std::uint32_t readMode()
{
    return _mm_getcsr();
}
inline void writeMode(std::uint32_t mode)
{
    _mm_setcsr(mode);
}
inline std::uint32_t audioMode(std::uint32_t hostMode)
{
    return (hostMode | kFlushToZero | kDenormalsAreZero) & writableMxcsrBits();
}
#elif defined(KV9_FPU_AARCH64)
constexpr std::uint64_t kFlushToZero = std::uint64_t{1} << 24; // FPCR.FZ
inline std::uint64_t readMode()
{
    std::uint64_t mode;
    __asm__ volatile("mrs %0, fpcr" : "=r"(mode));
    return mode;
}
inline void writeMode(std::uint64_t mode)
{
    __asm__ volatile("msr fpcr, %0" : : "r"(mode));
}
inline std::uint64_t audioMode(std::uint64_t hostMode)
{
    return hostMode | kFlushToZero;
}
#else
inline std::uint32_t readMode()
{
    return 0;
}
inline void writeMode(std::uint32_t) {}
inline std::uint32_t audioMode(std::uint32_t hostMode)
{
    return hostMode;
}
#endif

} // namespace fpu

// Sets the audio mode for its lifetime and restores the mode it found. Audio thread; makes no
// system call (reading and writing the control register are plain instructions).
class FpuGuard {
public:
    FpuGuard() : saved(fpu::readMode()) { fpu::writeMode(fpu::audioMode(saved)); }
    ~FpuGuard() { fpu::writeMode(saved); }
    FpuGuard(const FpuGuard&) = delete;
    FpuGuard& operator=(const FpuGuard&) = delete;

private:
    decltype(fpu::readMode()) saved;
};

} // namespace kv9
