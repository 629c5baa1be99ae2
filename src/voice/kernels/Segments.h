// The steps the levels' segment loops share: one level put into its place, the loop that takes
// the levels one by one, and the loop of eight levels at a time in SSE2 vectors. Each level's
// unit gets its own copy (internal linkage), built with that unit's instruction set, so that no
// copy built for AVX2 can stand in for the one a plain caller runs.
#pragma once

#include <cstdint>

#include "voice/kernels/KernelTable.h"

namespace kv9::kernels {
namespace { // one copy per instruction set

// The vector loops take groups of this many levels; the rest of a call runs one by one.
constexpr int kSegmentLanes = 8;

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

// Levels i to n - 1 of a segment one by one: acc (standing before level i) += step, then the
// level is acc >> shift cut to 16 bits. acc is left after level n - 1.
template <Into M>
inline void rampSteps(int16_t* out, int i, int n, uint32_t& acc, uint32_t step, int shift,
                      int16_t base)
{
    for (; i < n; ++i) {
        acc += step;
        put<M>(out[i], static_cast<int16_t>(static_cast<int32_t>(acc) >> shift), base);
    }
}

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

#if KV9_SSE2
// Eight levels into their place at `at` as M says, with 16-bit wrap.
template <Into M> inline void storeEight(int16_t* at, __m128i levels, int16_t base)
{
    auto* where = reinterpret_cast<__m128i*>(at);
    if constexpr (M == Into::kAdd) levels = _mm_add_epi16(_mm_loadu_si128(where), levels);
    if constexpr (M == Into::kOnto) levels = _mm_add_epi16(_mm_set1_epi16(base), levels);
    _mm_storeu_si128(where, levels);
}

// The levels of a vector of accumulators, cut to their low 16 bits (Cut: shifting the low half
// up and back keeps exactly the wrapped value) or, where every level already fits, left as they
// are; the signed pack then passes them unchanged.
template <bool Cut> inline __m128i levelsOf(__m128i accumulators, __m128i count)
{
    const __m128i levels = _mm_sra_epi32(accumulators, count);
    if constexpr (Cut) return _mm_srai_epi32(_mm_slli_epi32(levels, 16), 16);
    return levels;
}

// The levels of a segment eight at a time, as many whole groups as n holds, from two vectors of
// accumulators (wrapping 32-bit adds) packed into one vector.
template <Into M, bool Cut>
inline int rampEightsOf(int16_t* out, int n, uint32_t acc, uint32_t step, __m128i count,
                        int16_t base)
{
    // The steps 1 to 4 as running sums of the step: the products, wrapped as the scalar ones.
    __m128i steps = _mm_set1_epi32(static_cast<int32_t>(step));
    const __m128i four = _mm_slli_epi32(steps, 2);
    const __m128i ahead = _mm_slli_epi32(steps, 3);
    steps = _mm_add_epi32(steps, _mm_slli_si128(steps, 4));
    steps = _mm_add_epi32(steps, _mm_slli_si128(steps, 8));
    __m128i low = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(acc)), steps);
    __m128i high = _mm_add_epi32(low, four);
    int i = 0;
    for (; i + kSegmentLanes <= n; i += kSegmentLanes) {
        storeEight<M>(out + i,
                      _mm_packs_epi32(levelsOf<Cut>(low, count), levelsOf<Cut>(high, count)), base);
        low = _mm_add_epi32(low, ahead);
        high = _mm_add_epi32(high, ahead);
    }
    return i;
}

// rampEightsOf, answering the levels done with acc moved past them. The cut is left out where
// every level fits; a short call cuts without asking, the question costing more than the cuts.
template <Into M>
inline int rampEights(int16_t* out, int n, uint32_t& acc, uint32_t step, int shift, int16_t base)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const int i =
        n >= 4 * kSegmentLanes && levelsFit(static_cast<int32_t>(acc), static_cast<int32_t>(step),
                                            int64_t{n / kSegmentLanes} * kSegmentLanes, shift)
            ? rampEightsOf<M, false>(out, n, acc, step, count, base)
            : rampEightsOf<M, true>(out, n, acc, step, count, base);
    acc += step * static_cast<uint32_t>(i);
    return i;
}
#endif

// A level's table from its loops: Level::ramp<M> and Level::fill<M> (kWrite, kAdd).
template <typename Level> constexpr SegmentLoops segmentLoopsOf()
{
    return {{Level::template ramp<Into::kWrite>, Level::template ramp<Into::kAdd>,
             Level::template ramp<Into::kOnto>},
            Level::template fill<Into::kWrite>,
            Level::template fill<Into::kAdd>};
}

} // namespace
} // namespace kv9::kernels
