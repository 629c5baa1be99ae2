// Fixed-point helpers of the generators. The accumulators are 32-bit and wrap as 32-bit values;
// doing the wrapping adds and shifts on unsigned values keeps them defined for every input.
#pragma once

#include <cstdint>

#include "voice/kernels/KernelTable.h"

namespace kv9::fixed {

// value with `shift` fraction bits, modulo 2^32.
inline int32_t toFixed(int32_t value, int shift)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) << shift);
}

inline int32_t add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Integer part (rounding toward minus infinity) as a 16-bit level, wrapping.
inline int16_t level(int32_t value, int shift)
{
    return static_cast<int16_t>(value >> shift);
}

// (magnitude shifted left by shift) / divisor, truncated, formed in 64 bits and wrapped to 32.
inline int32_t slopeOf(int32_t magnitude, int shift, int32_t divisor)
{
    return static_cast<int32_t>((static_cast<int64_t>(magnitude) * (int64_t{1} << shift)) /
                                divisor);
}

// What a segment loop does with each level (kernels::Into): writes it, adds it into the buffer,
// or writes it onto a base value.
using Into = kernels::Into;

// The linear segment loop: n times accumulator += slope (wrapping in 32 bits), then the level
// accumulator >> shift (arithmetic), cut to 16 bits, is written, added into the buffer with
// 16-bit wrap, or written onto base (M). Runs the loop of the vector level in use.
template <Into M>
inline void ramp(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                 int16_t base = 0)
{
    kernels::kernelTable().segments->ramp[static_cast<int>(M)](out, n, accumulator, slope, shift,
                                                               base);
}

inline void rampWrite(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift)
{
    ramp<Into::kWrite>(out, n, accumulator, slope, shift);
}

inline void rampAdd(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift)
{
    ramp<Into::kAdd>(out, n, accumulator, slope, shift);
}

// rampWrite of base plus each level, 16-bit wrap: what fillWrite of base and then rampAdd
// would leave, in one pass.
inline void rampOnto(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                     int16_t base)
{
    ramp<Into::kOnto>(out, n, accumulator, slope, shift, base);
}

// out[i] := value for i < n.
inline void fillWrite(int16_t* out, int n, int16_t value)
{
    kernels::kernelTable().segments->fillWrite(out, n, value);
}

// out[i] += value for i < n, with 16-bit wrap.
inline void fillAdd(int16_t* out, int n, int16_t value)
{
    kernels::kernelTable().segments->fillAdd(out, n, value);
}

} // namespace kv9::fixed
