// Fixed-point helpers of the generators. The accumulators are 32-bit and wrap as 32-bit values;
// doing the wrapping adds and shifts on unsigned values keeps them defined for every input.
#pragma once

#include <cstdint>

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

// The block loops run in groups of kLanes values with a fixed inner count, a shape the compiler
// turns into vector code even at its most cautious vectorising level; a scalar tail finishes.
constexpr int kLanes = 8;

// The linear segment loop: n times accumulator += slope, write the level.
inline void rampWrite(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift)
{
    uint32_t acc = static_cast<uint32_t>(accumulator);
    const uint32_t step = static_cast<uint32_t>(slope);
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int k = 0; k < kLanes; ++k)
            out[i + k] = static_cast<int16_t>(
                static_cast<int32_t>(acc + step * static_cast<uint32_t>(k + 1)) >> shift);
        acc += step * kLanes;
    }
    for (; i < n; ++i) {
        acc += step;
        out[i] = static_cast<int16_t>(static_cast<int32_t>(acc) >> shift);
    }
    accumulator = static_cast<int32_t>(acc);
}

// As rampWrite, adding each level into the buffer with 16-bit wrap.
inline void rampAdd(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift)
{
    uint32_t acc = static_cast<uint32_t>(accumulator);
    const uint32_t step = static_cast<uint32_t>(slope);
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int k = 0; k < kLanes; ++k)
            out[i + k] = static_cast<int16_t>(
                out[i + k] +
                (static_cast<int32_t>(acc + step * static_cast<uint32_t>(k + 1)) >> shift));
        acc += step * kLanes;
    }
    for (; i < n; ++i) {
        acc += step;
        out[i] = static_cast<int16_t>(out[i] + (static_cast<int32_t>(acc) >> shift));
    }
    accumulator = static_cast<int32_t>(acc);
}

inline void fillWrite(int16_t* out, int n, int16_t value)
{
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int k = 0; k < kLanes; ++k)
            out[i + k] = value;
    for (; i < n; ++i)
        out[i] = value;
}

inline void fillAdd(int16_t* out, int n, int16_t value)
{
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int k = 0; k < kLanes; ++k)
            out[i + k] = static_cast<int16_t>(out[i + k] + value);
    for (; i < n; ++i)
        out[i] = static_cast<int16_t>(out[i] + value);
}

} // namespace kv9::fixed
