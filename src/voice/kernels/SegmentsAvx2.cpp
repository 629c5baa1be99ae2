// The generators' segment loops with AVX2: thirty-two 16-bit levels a turn. A call of fewer than
// kWideFrom levels runs the loop of the SSE2 level (built here for AVX2): there the set-up of
// the wide loop costs more than it saves (bench_dsp's BM_SegmentLoop).
#include "voice/kernels/Segments.h"

#if KV9_AVX2 && !defined(__AVX2__)
#error "this unit is built with the compiler's AVX2 flag (src/CMakeLists.txt)"
#elif KV9_AVX2

namespace kv9::kernels {

namespace {

constexpr int kWideLanes = 16;
constexpr int kWideFrom = 64;

// Sixteen levels into their place at `at` as M says, with 16-bit wrap.
template <Into M> inline void storeSixteen(int16_t* at, __m256i levels, int16_t base)
{
    auto* where = reinterpret_cast<__m256i*>(at);
    if constexpr (M == Into::kAdd) levels = _mm256_add_epi16(_mm256_loadu_si256(where), levels);
    if constexpr (M == Into::kOnto) levels = _mm256_add_epi16(_mm256_set1_epi16(base), levels);
    _mm256_storeu_si256(where, levels);
}

// levelsOf of Segments.h, sixteen at a time.
template <bool Upper> inline __m256i levelsOf(__m256i accumulators, __m128i count)
{
    if constexpr (Upper) return _mm256_srai_epi32(accumulators, 16);
    return _mm256_sra_epi32(accumulators, count);
}

// The vector part of the segment loop: the levels of steps 1 to the last multiple of eight at
// most n, from acc; count as levelCount gives it. Answers the number of levels done.
template <Into M, bool Upper>
int rampWide(int16_t* out, int n, uint32_t acc, uint32_t step, __m128i count, int16_t base)
{
    __m256i steps = _mm256_set1_epi32(static_cast<int32_t>(step));
    __m256i start = _mm256_set1_epi32(static_cast<int32_t>(acc));
    if constexpr (Upper) {
        steps = _mm256_sll_epi32(steps, count);
        start = _mm256_sll_epi32(start, count);
    }
    // low holds the accumulators after steps 1-4 and 9-12 of each sixteen, high those after
    // 5-8 and 13-16: the pack works within each 128-bit half, so it then puts the sixteen
    // levels in order without a permute. The products wrap as the scalar ones do.
    __m256i low = _mm256_add_epi32(
        start, _mm256_mullo_epi32(steps, _mm256_setr_epi32(1, 2, 3, 4, 9, 10, 11, 12)));
    __m256i high = _mm256_add_epi32(low, _mm256_slli_epi32(steps, 2));
    // The same for the second sixteen of each thirty-two the loop takes a turn.
    __m256i nextLow = _mm256_add_epi32(low, _mm256_slli_epi32(steps, 4));
    __m256i nextHigh = _mm256_add_epi32(high, _mm256_slli_epi32(steps, 4));
    const __m256i ahead = _mm256_slli_epi32(steps, 5);
    auto sixteen = [count](__m256i l, __m256i h) {
        return _mm256_packs_epi32(levelsOf<Upper>(l, count), levelsOf<Upper>(h, count));
    };
    int i = 0;
    for (; i + 2 * kWideLanes <= n; i += 2 * kWideLanes) {
        storeSixteen<M>(out + i, sixteen(low, high), base);
        storeSixteen<M>(out + i + kWideLanes, sixteen(nextLow, nextHigh), base);
        low = _mm256_add_epi32(low, ahead);
        high = _mm256_add_epi32(high, ahead);
        nextLow = _mm256_add_epi32(nextLow, ahead);
        nextHigh = _mm256_add_epi32(nextHigh, ahead);
    }
    if (i + kWideLanes <= n) {
        storeSixteen<M>(out + i, sixteen(low, high), base);
        low = nextLow;
        high = nextHigh;
        i += kWideLanes;
    }
    if (i + kSegmentLanes <= n) {
        // Eight more: steps 1-4 and 5-8 of the next sixteen, the lower halves.
        storeEight<M>(out + i,
                      _mm_packs_epi32(levelsOf<Upper>(_mm256_castsi256_si128(low), count),
                                      levelsOf<Upper>(_mm256_castsi256_si128(high), count)),
                      base);
        i += kSegmentLanes;
    }
    return i;
}

struct Avx2 {
    template <Into M>
    static int rampVectors(int16_t* out, int n, uint32_t& acc, uint32_t step, int shift,
                           int16_t base)
    {
        if (n < kWideFrom)
            return n >= kSegmentLanes ? rampEights<M>(out, n, acc, step, shift, base) : 0;
        const __m128i count = levelCount(shift);
        const int i = shift <= 16 ? rampWide<M, true>(out, n, acc, step, count, base)
                                  : rampWide<M, false>(out, n, acc, step, count, base);
        acc += step * static_cast<uint32_t>(i);
        return i;
    }

    template <Into M> static int fillVectors(int16_t* out, int n, int16_t value)
    {
        const __m256i v = _mm256_set1_epi16(value);
        int i = 0;
        for (; i + kWideLanes <= n; i += kWideLanes)
            storeSixteen<M>(out + i, v, 0);
        return fillEights<M>(out, i, n, _mm256_castsi256_si128(v));
    }
};

} // namespace

constinit const SegmentLoops kAvx2Segments = SegmentsOf<Avx2>::loops;

} // namespace kv9::kernels

#endif
