// The generators' block loops built for AVX2: sixteen 16-bit values per step. Each computes the
// same values as the inline loops of FixedPoint.h; only the width differs.
#include "voice/FixedPoint.h"

namespace kv9::fixed {

#if KV9_AVX2

namespace {

// The levels of a vector of accumulators, cut to their low 16 bits (Cut) or, where every level
// already fits, left as they are; the signed pack then passes them unchanged.
template <bool Cut> KV9_TARGET_AVX2 inline __m256i levelsOf(__m256i accumulators, __m128i count)
{
    const __m256i levels = _mm256_sra_epi32(accumulators, count);
    if constexpr (Cut) return _mm256_srai_epi32(_mm256_slli_epi32(levels, 16), 16);
    return levels;
}

template <bool Cut> KV9_TARGET_AVX2 inline __m128i levelsOf(__m128i accumulators, __m128i count)
{
    const __m128i levels = _mm_sra_epi32(accumulators, count);
    if constexpr (Cut) return _mm_srai_epi32(_mm_slli_epi32(levels, 16), 16);
    return levels;
}

// The vector part of the segment loop: the levels of steps 1 to the last multiple of eight at
// most n, from acc. Answers the number of levels done.
template <Into M, bool Cut>
KV9_TARGET_AVX2 int rampVectors(int16_t* out, int n, uint32_t acc, uint32_t step, int shift,
                                int16_t base)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    // low holds the accumulators after steps 1-4 and 9-12 of each sixteen, high those after
    // 5-8 and 13-16: the pack works within each 128-bit half, so it then puts the sixteen
    // levels in order without a permute. The products wrap as the scalar ones do.
    const __m256i steps = _mm256_set1_epi32(static_cast<int32_t>(step));
    __m256i low =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(acc)),
                         _mm256_mullo_epi32(steps, _mm256_setr_epi32(1, 2, 3, 4, 9, 10, 11, 12)));
    __m256i high = _mm256_add_epi32(low, _mm256_slli_epi32(steps, 2));
    const __m256i ahead = _mm256_slli_epi32(steps, 4);
    int i = 0;
    for (; i + kWideLanes <= n; i += kWideLanes) {
        __m256i levels = _mm256_packs_epi32(levelsOf<Cut>(low, count), levelsOf<Cut>(high, count));
        auto* where = reinterpret_cast<__m256i*>(out + i);
        if constexpr (M == Into::kAdd)
            levels = _mm256_add_epi16(_mm256_loadu_si256(where), levels);
        if constexpr (M == Into::kOnto) levels = _mm256_add_epi16(_mm256_set1_epi16(base), levels);
        _mm256_storeu_si256(where, levels);
        low = _mm256_add_epi32(low, ahead);
        high = _mm256_add_epi32(high, ahead);
    }
    if (i + kLanes <= n) {
        // Eight more: steps 1-4 and 5-8 of the next sixteen, the lower halves.
        __m128i levels = _mm_packs_epi32(levelsOf<Cut>(_mm256_castsi256_si128(low), count),
                                         levelsOf<Cut>(_mm256_castsi256_si128(high), count));
        auto* where = reinterpret_cast<__m128i*>(out + i);
        if constexpr (M == Into::kAdd) levels = _mm_add_epi16(_mm_loadu_si128(where), levels);
        if constexpr (M == Into::kOnto) levels = _mm_add_epi16(_mm_set1_epi16(base), levels);
        _mm_storeu_si128(where, levels);
        i += kLanes;
    }
    return i;
}

template <Into M>
KV9_TARGET_AVX2 void rampWide(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                              int16_t base)
{
    uint32_t acc = static_cast<uint32_t>(accumulator);
    const uint32_t step = static_cast<uint32_t>(slope);
    const int i = levelsFit(accumulator, slope, int64_t{n / kLanes} * kLanes, shift)
                      ? rampVectors<M, false>(out, n, acc, step, shift, base)
                      : rampVectors<M, true>(out, n, acc, step, shift, base);
    acc += step * static_cast<uint32_t>(i);
    for (int k = i; k < n; ++k) {
        acc += step;
        put<M>(out[k], static_cast<int16_t>(static_cast<int32_t>(acc) >> shift), base);
    }
    accumulator = static_cast<int32_t>(acc);
}

} // namespace

KV9_TARGET_AVX2 void rampWriteAvx2(int16_t* out, int n, int32_t& accumulator, int32_t slope,
                                   int shift)
{
    rampWide<Into::kWrite>(out, n, accumulator, slope, shift, 0);
}

KV9_TARGET_AVX2 void rampOntoAvx2(int16_t* out, int n, int32_t& accumulator, int32_t slope,
                                  int shift, int16_t base)
{
    rampWide<Into::kOnto>(out, n, accumulator, slope, shift, base);
}

KV9_TARGET_AVX2 void rampAddAvx2(int16_t* out, int n, int32_t& accumulator, int32_t slope,
                                 int shift)
{
    rampWide<Into::kAdd>(out, n, accumulator, slope, shift, 0);
}

KV9_TARGET_AVX2 void fillWriteAvx2(int16_t* out, int n, int16_t value)
{
    const __m256i v = _mm256_set1_epi16(value);
    int i = 0;
    for (; i + kWideLanes <= n; i += kWideLanes)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    if (i + kLanes <= n) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(v));
        i += kLanes;
    }
    for (; i < n; ++i)
        out[i] = value;
}

KV9_TARGET_AVX2 void fillAddAvx2(int16_t* out, int n, int16_t value)
{
    const __m256i v = _mm256_set1_epi16(value);
    int i = 0;
    for (; i + kWideLanes <= n; i += kWideLanes) {
        auto* where = reinterpret_cast<__m256i*>(out + i);
        _mm256_storeu_si256(where, _mm256_add_epi16(_mm256_loadu_si256(where), v));
    }
    if (i + kLanes <= n) {
        auto* where = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(where, _mm_add_epi16(_mm_loadu_si128(where), _mm256_castsi256_si128(v)));
        i += kLanes;
    }
    for (; i < n; ++i)
        out[i] = static_cast<int16_t>(out[i] + value);
}

#endif

} // namespace kv9::fixed
