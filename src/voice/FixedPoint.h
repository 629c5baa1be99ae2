// Fixed-point helpers of the generators. The accumulators are 32-bit and wrap as 32-bit values;
// doing the wrapping adds and shifts on unsigned values keeps them defined for every input.
#pragma once

#include <cstdint>

#include "voice/Simd.h"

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
// The AVX2 loops take sixteen values at a time. Calls of fewer than kWideFrom values stay on the
// inline loops: there the call and the set-up of the wide loop cost more than they save
// (measured with bench_dsp's BM_SegmentLoop).
constexpr int kWideLanes = 16;
constexpr int kWideFrom = 64;

// What a segment loop does with each level: writes it, adds it into the buffer, or writes it
// onto a base value (the sum with 16-bit wrap, as a fill of the base and an add would leave).
enum class Into { kWrite, kAdd, kOnto };

#if KV9_AVX2
// The segment loop, the fills and the adds below, built for AVX2 (FixedPoint.cpp): the same
// values as the inline loops for every input. Call only when useAvx2() is true.
void rampWriteAvx2(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift);
void rampAddAvx2(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift);
void rampOntoAvx2(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                  int16_t base);
void fillWriteAvx2(int16_t* out, int n, int16_t value);
void fillAddAvx2(int16_t* out, int n, int16_t value);
#endif

// Whether the accumulator's values after 1..count steps of slope from accumulator all keep
// their levels within 16 bits without wrapping the accumulator: then the vector loops' signed
// pack needs no cut. Both ends suffice, the segment being linear.
inline bool levelsFit(int32_t accumulator, int32_t slope, int64_t count, int shift)
{
    auto fits = [shift](int64_t a) {
        return a >= INT32_MIN && a <= INT32_MAX && (a >> shift) >= INT16_MIN &&
               (a >> shift) <= INT16_MAX;
    };
    return fits(int64_t{accumulator} + slope) &&
           fits(int64_t{accumulator} + int64_t{slope} * count);
}

// One level of a segment into its place in the buffer, as M says.
template <Into M> inline void put(int16_t& out, int16_t level, int16_t base)
{
    if constexpr (M == Into::kAdd)
        out = static_cast<int16_t>(out + level);
    else if constexpr (M == Into::kOnto)
        out = static_cast<int16_t>(base + level);
    else
        out = level;
}

// The segment loop of ramp below at SSE2 width or one by one, inline.
template <Into M>
inline void rampNarrow(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                       int16_t base)
{
    uint32_t acc = static_cast<uint32_t>(accumulator);
    const uint32_t step = static_cast<uint32_t>(slope);
    int i = 0;
#if KV9_SSE2
    // Eight levels at a time: two vectors of accumulators (wrapping 32-bit adds), shifted,
    // cut to 16 bits (shifting the low half up and back keeps exactly the wrapped value,
    // which the signed pack then passes unchanged) and packed into one vector.
    if (n >= kLanes && vectorLevel() >= VectorLevel::kSse2) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        const __m128i ahead = _mm_set1_epi32(static_cast<int32_t>(step * kLanes));
        __m128i low = _mm_add_epi32(
            _mm_set1_epi32(static_cast<int32_t>(acc)),
            _mm_setr_epi32(static_cast<int32_t>(step), static_cast<int32_t>(step * 2),
                           static_cast<int32_t>(step * 3), static_cast<int32_t>(step * 4)));
        __m128i high = _mm_add_epi32(low, _mm_set1_epi32(static_cast<int32_t>(step * 4)));
        const bool narrow =
            levelsFit(static_cast<int32_t>(acc), slope, int64_t{n / kLanes} * kLanes, shift);
        auto run = [&](auto cut) {
            for (; i + kLanes <= n; i += kLanes) {
                __m128i levels = _mm_packs_epi32(cut(_mm_sra_epi32(low, count)),
                                                 cut(_mm_sra_epi32(high, count)));
                __m128i* at = reinterpret_cast<__m128i*>(out + i);
                if constexpr (M == Into::kAdd) levels = _mm_add_epi16(_mm_loadu_si128(at), levels);
                if constexpr (M == Into::kOnto) levels = _mm_add_epi16(_mm_set1_epi16(base), levels);
                _mm_storeu_si128(at, levels);
                low = _mm_add_epi32(low, ahead);
                high = _mm_add_epi32(high, ahead);
            }
        };
        if (narrow)
            run([](__m128i level) { return level; });
        else
            run([](__m128i level) { return _mm_srai_epi32(_mm_slli_epi32(level, 16), 16); });
        acc += step * static_cast<uint32_t>(i);
    }
#endif
    for (; i < n; ++i) {
        acc += step;
        put<M>(out[i], static_cast<int16_t>(static_cast<int32_t>(acc) >> shift), base);
    }
    accumulator = static_cast<int32_t>(acc);
}

// The linear segment loop: n times accumulator += slope, then the level is written, added into
// the buffer with 16-bit wrap, or written onto base (M).
template <Into M>
inline void ramp(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                 int16_t base = 0)
{
#if KV9_AVX2
    if (n >= kWideFrom && useAvx2()) {
        if constexpr (M == Into::kAdd)
            rampAddAvx2(out, n, accumulator, slope, shift);
        else if constexpr (M == Into::kOnto)
            rampOntoAvx2(out, n, accumulator, slope, shift, base);
        else
            rampWriteAvx2(out, n, accumulator, slope, shift);
        return;
    }
#endif
    rampNarrow<M>(out, n, accumulator, slope, shift, base);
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

inline void fillWrite(int16_t* out, int n, int16_t value)
{
#if KV9_AVX2
    if (n >= kWideFrom && useAvx2()) {
        fillWriteAvx2(out, n, value);
        return;
    }
#endif
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int k = 0; k < kLanes; ++k)
            out[i + k] = value;
    for (; i < n; ++i)
        out[i] = value;
}

inline void fillAdd(int16_t* out, int n, int16_t value)
{
#if KV9_AVX2
    if (n >= kWideFrom && useAvx2()) {
        fillAddAvx2(out, n, value);
        return;
    }
#endif
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int k = 0; k < kLanes; ++k)
            out[i + k] = static_cast<int16_t>(out[i + k] + value);
    for (; i < n; ++i)
        out[i] = static_cast<int16_t>(out[i] + value);
}

} // namespace kv9::fixed
