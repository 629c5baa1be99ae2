// The steps the levels' segment loops share: one level put into its place, the loop that takes
// the levels one by one, and the loop of SSE2 vectors (eight levels each). Each level's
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

#if KV9_SSE2
// Eight levels into their place at `at` as M says, with 16-bit wrap.
template <Into M> inline void storeEight(int16_t* at, __m128i levels, int16_t base)
{
    auto* where = reinterpret_cast<__m128i*>(at);
    if constexpr (M == Into::kAdd) levels = _mm_add_epi16(_mm_loadu_si128(where), levels);
    if constexpr (M == Into::kOnto) levels = _mm_add_epi16(_mm_set1_epi16(base), levels);
    _mm_storeu_si128(where, levels);
}

// Fills eight values at a time with v from i on as M says (kWrite or kAdd); answers where the
// eights stopped.
template <Into M> inline int fillEights(int16_t* out, int i, int n, __m128i v)
{
    for (; i + kSegmentLanes <= n; i += kSegmentLanes)
        storeEight<M>(out + i, v, 0);
    return i;
}

// How the vector loops take each level, bits shift to shift + 15 of its accumulator, whole and
// within 16 bits, so that the signed pack passes them unchanged. Up to 16 fraction bits the
// accumulators run shifted up by 16 - shift (modulo 2^32, as the scalar sums wrap): those bits
// are then the upper half of each lane, taken with an immediate shift (Upper). With more, the
// arithmetic shift by `shift` already leaves every level within 16 bits.
template <bool Upper> inline __m128i levelsOf(__m128i accumulators, __m128i count)
{
    if constexpr (Upper) return _mm_srai_epi32(accumulators, 16);
    return _mm_sra_epi32(accumulators, count);
}

// The count rampEightsOf and its wider kin take: the lift of the accumulators (Upper) or the
// shift of the levels.
inline __m128i levelCount(int shift)
{
    return _mm_cvtsi32_si128(shift <= 16 ? 16 - shift : shift);
}

// The levels of a segment eight at a time, as many whole groups as n holds, from vectors of
// accumulators (wrapping 32-bit adds) packed in pairs; count as levelCount gives it. The loop
// takes sixteen levels a turn, from four vectors, then a last eight if they remain.
template <Into M, bool Upper>
inline int rampEightsOf(int16_t* out, int n, uint32_t acc, uint32_t step, __m128i count,
                        int16_t base)
{
    __m128i steps = _mm_set1_epi32(static_cast<int32_t>(step));
    __m128i start = _mm_set1_epi32(static_cast<int32_t>(acc));
    if constexpr (Upper) {
        steps = _mm_sll_epi32(steps, count);
        start = _mm_sll_epi32(start, count);
    }
    const __m128i four = _mm_slli_epi32(steps, 2);
    const __m128i ahead = _mm_slli_epi32(steps, 4);
    // The steps 1 to 4 as running sums of the step: the products, wrapped as the scalar ones.
    steps = _mm_add_epi32(steps, _mm_slli_si128(steps, 4));
    steps = _mm_add_epi32(steps, _mm_slli_si128(steps, 8));
    __m128i a0 = _mm_add_epi32(start, steps); // after steps 1-4 of each sixteen
    __m128i a1 = _mm_add_epi32(a0, four);     // 5-8
    __m128i a2 = _mm_add_epi32(a1, four);     // 9-12
    __m128i a3 = _mm_add_epi32(a2, four);     // 13-16
    auto eight = [count](__m128i low, __m128i high) {
        return _mm_packs_epi32(levelsOf<Upper>(low, count), levelsOf<Upper>(high, count));
    };
    int i = 0;
    for (; i + 2 * kSegmentLanes <= n; i += 2 * kSegmentLanes) {
        storeEight<M>(out + i, eight(a0, a1), base);
        storeEight<M>(out + i + kSegmentLanes, eight(a2, a3), base);
        a0 = _mm_add_epi32(a0, ahead);
        a1 = _mm_add_epi32(a1, ahead);
        a2 = _mm_add_epi32(a2, ahead);
        a3 = _mm_add_epi32(a3, ahead);
    }
    if (i + kSegmentLanes <= n) {
        storeEight<M>(out + i, eight(a0, a1), base);
        i += kSegmentLanes;
    }
    return i;
}

// rampEightsOf, answering the levels done with acc moved past them.
template <Into M>
inline int rampEights(int16_t* out, int n, uint32_t& acc, uint32_t step, int shift, int16_t base)
{
    const __m128i count = levelCount(shift);
    const int i = shift <= 16 ? rampEightsOf<M, true>(out, n, acc, step, count, base)
                              : rampEightsOf<M, false>(out, n, acc, step, count, base);
    acc += step * static_cast<uint32_t>(i);
    return i;
}
#endif

// A level's table from its vector loops: Level::rampVectors<M>(out, n, acc, step, shift, base)
// and Level::fillVectors<M>(out, n, value) (M kWrite or kAdd) each take as many levels from the
// start as they do in groups and answer how many (rampVectors moving acc past them); the rest
// runs one by one.
template <typename Level> struct SegmentsOf {
    template <Into M>
    static void ramp(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                     int16_t base)
    {
        auto acc = static_cast<uint32_t>(accumulator);
        const auto step = static_cast<uint32_t>(slope);
        const int i = Level::template rampVectors<M>(out, n, acc, step, shift, base);
        rampSteps<M>(out, i, n, acc, step, shift, base);
        accumulator = static_cast<int32_t>(acc);
    }

    template <Into M> static void fill(int16_t* out, int n, int16_t value)
    {
        for (int i = Level::template fillVectors<M>(out, n, value); i < n; ++i)
            put<M>(out[i], value, value);
    }

    static constexpr SegmentLoops loops = {
        {ramp<Into::kWrite>, ramp<Into::kAdd>, ramp<Into::kOnto>},
        fill<Into::kWrite>,
        fill<Into::kAdd>};
};

} // namespace
} // namespace kv9::kernels
