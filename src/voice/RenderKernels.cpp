#include "voice/RenderKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "voice/Simd.h"

namespace kv9 {

static_assert(kPhaseBits == 14, "the interpolation weights are 16-bit pairs");
static_assert(2 * kPitchRangeCents <= 32767, "pitch indexes are computed in 16 bits");

namespace {

bool useSse2()
{
    return KV9_SSE2 && vectorLevel() >= VectorLevel::kSse2;
}

// Where a vector loop of the oscillator left off: the next sample k, its running phase
// (relative to the chunk's first position) and the increment of sample k - 1.
struct OscillatorRun {
    int k = 0;
    int32_t running = 0;
    int32_t last = 0;
};

#if KV9_SSE2

// Four samples at a time; the positions of the four are prefix sums of their increments, and
// both points of each are read as one 32-bit word.
void interpolateSse2(float* __restrict out, const int16_t* data, int32_t base,
                     const int32_t* increments, int32_t increment, int count, OscillatorRun& run)
{
    const __m128i mask = _mm_set1_epi32(kPhaseMask);
    const __m128i full = _mm_set1_epi32(1 << kPhaseBits);
    const __m128i origin = _mm_set1_epi32(base);
    const __m128i steady = _mm_setr_epi32(0, increment, 2 * increment, 3 * increment);
    const __m128i steadyStep = _mm_set1_epi32(4 * increment);
    __m128i next = _mm_set1_epi32(run.running);
    int k = run.k;
    for (; k + 4 <= count; k += 4) {
        __m128i before;
        __m128i step;
        if (increments) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(increments + k));
            __m128i sum = _mm_add_epi32(x, _mm_slli_si128(x, 4));
            sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 8));
            before = _mm_slli_si128(sum, 4);
            step = _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 3, 3, 3));
        } else {
            before = steady;
            step = steadyStep;
        }
        const __m128i phases = _mm_add_epi32(next, before);
        next = _mm_add_epi32(next, step);
        alignas(16) int32_t points[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(points),
                        _mm_add_epi32(origin, _mm_srai_epi32(phases, kPhaseBits)));
        int32_t words[4];
        for (int m = 0; m < 4; ++m)
            std::memcpy(&words[m], data + points[m], sizeof(int32_t));
        const __m128i pairs = _mm_setr_epi32(words[0], words[1], words[2], words[3]);
        const __m128i f = _mm_and_si128(phases, mask);
        const __m128i weights = _mm_or_si128(_mm_sub_epi32(full, f), _mm_slli_epi32(f, 16));
        const __m128i value = _mm_srai_epi32(_mm_madd_epi16(pairs, weights), kPhaseBits);
        _mm_storeu_ps(out + k, _mm_cvtepi32_ps(value));
    }
    if (k > run.k) {
        run.running = _mm_cvtsi128_si32(next);
        run.last = increments ? increments[k - 1] : increment;
        run.k = k;
    }
}

#endif

#if KV9_AVX2

// The pairs (data[p], data[p + 1]) of eight points p = q + offsets[i], offsets between 0 and
// 15, from a window read at q: a reads the pairs that start at even offsets as 32-bit words,
// b those that start at odd ones, and a permutation picks each point's word.
KV9_TARGET_AVX2 inline __m256i windowPairs(const int16_t* window, __m256i offsets)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 1));
    const __m256i index = _mm256_srli_epi32(offsets, 1);
    const __m256 even = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(a, index));
    const __m256 odd = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(b, index));
    // The blend takes odd where the lowest bit of the offset, moved into the sign, is set.
    return _mm256_castps_si256(
        _mm256_blendv_ps(even, odd, _mm256_castsi256_ps(_mm256_slli_epi32(offsets, 31))));
}

// The interpolated values of eight samples from their pairs (data[p], data[p + 1]) and their
// phases, whose fractions weigh the two points in Q14, stored as floats at out.
KV9_TARGET_AVX2 inline void storeInterpolated(float* out, __m256i pairs, __m256i phases)
{
    const __m256i f = _mm256_and_si256(phases, _mm256_set1_epi32(kPhaseMask));
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(1 << kPhaseBits), f),
                                            _mm256_slli_epi32(f, 16));
    const __m256i value = _mm256_srai_epi32(_mm256_madd_epi16(pairs, weights), kPhaseBits);
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(value));
}

// Eight samples from the running phase of the first and the phases of the others ahead of it
// (before): one window of sample data at the first point when the eight points lie within it,
// two windows (one for each half) when each half does, else each pair on its own. The last
// point a window at q reads is q + 16; lastWindow is the last q (relative to base) that may be
// read so.
KV9_TARGET_AVX2 inline void interpolateGroup(float* __restrict out, const int16_t* data,
                                             int32_t base, int32_t lastWindow, int32_t running,
                                             __m256i before)
{
    const __m256i outside = _mm256_set1_epi32(~15); // offsets outside one window
    const __m256i phases = _mm256_add_epi32(_mm256_set1_epi32(running), before);
    const __m256i points = _mm256_srai_epi32(phases, kPhaseBits); // relative to base
    const int32_t first = running >> kPhaseBits;
    const __m256i offsets = _mm256_sub_epi32(points, _mm256_set1_epi32(first));
    __m256i pairs;
    if (_mm256_testz_si256(offsets, outside) && first <= lastWindow) {
        pairs = windowPairs(data + base + first, offsets);
    } else {
        // Each half from its own first point.
        const __m256i halfFirst = _mm256_shuffle_epi32(points, _MM_SHUFFLE(0, 0, 0, 0));
        const __m256i halfOffsets = _mm256_sub_epi32(points, halfFirst);
        const int32_t middle = _mm256_extract_epi32(points, 4);
        if (_mm256_testz_si256(halfOffsets, outside) && middle <= lastWindow) {
            const __m256i low = windowPairs(data + base + first, halfOffsets);
            const __m256i high = windowPairs(data + base + middle, halfOffsets);
            pairs = _mm256_blend_epi32(low, high, 0xF0);
        } else {
            int32_t at[8];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), points);
            int32_t words[8];
            for (int m = 0; m < 8; ++m)
                std::memcpy(&words[m], data + base + at[m], sizeof(int32_t));
            pairs = _mm256_setr_epi32(words[0], words[1], words[2], words[3], words[4], words[5],
                                      words[6], words[7]);
        }
    }
    storeInterpolated(out, pairs, phases);
}

// Groups of eight samples at one increment, each half's points in a window of sixteen at the
// half's first point; the caller has checked that the increment keeps every half so. at is
// the data at the phases' origin. Renders up to groups groups and stops early where a window
// would pass lastWindow; answers the groups rendered, with running moved past them.
//
// With the running phase split into its point p and fraction f, the point of sample j is
// p + ((f + j × increment) >> kPhaseBits) and its fraction (f + j × increment) & kPhaseMask,
// exactly as from the whole phase; the offsets within the window are then the upper bits alone.
KV9_TARGET_AVX2 int interpolateHalvesAvx2(float* __restrict out, const int16_t* at,
                                          int32_t lastWindow, int32_t& running, int32_t increment,
                                          int groups)
{
    const __m256i before =
        _mm256_mullo_epi32(_mm256_set1_epi32(increment), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const int32_t halfStep = 4 * increment;
    const int32_t step = 8 * increment;
    int32_t r = running;
    int g = 0;
    for (int k = 0; g < groups; ++g, k += 8) {
        const int32_t first = r >> kPhaseBits;
        const int32_t fraction = r & kPhaseMask;
        const int32_t middle = first + ((fraction + halfStep) >> kPhaseBits);
        if (middle > lastWindow) break;
        const __m256i ahead = _mm256_add_epi32(_mm256_set1_epi32(fraction), before);
        const __m256i offsets = _mm256_srai_epi32(ahead, kPhaseBits);
        const __m256i halfOffsets =
            _mm256_sub_epi32(offsets, _mm256_shuffle_epi32(offsets, _MM_SHUFFLE(0, 0, 0, 0)));
        const __m256i pairs = _mm256_blend_epi32(windowPairs(at + first, halfOffsets),
                                                 windowPairs(at + middle, halfOffsets), 0xF0);
        storeInterpolated(out + k, pairs, ahead);
        r += step;
    }
    running = r;
    return g;
}

// Groups of eight samples at one increment of at most an octave up, each half's four points
// and the points after them within eight points of the half's first: each 128-bit half of the
// vector reads those eight points and picks its pairs with a byte shuffle, which costs less
// than the permutes across the halves that a window of sixteen points needs. The phases of the
// eight run on in a vector; at is the data at the phases' origin. Stops early where a half's
// eight points would pass lastLane (the last first point that may be read so); answers the
// groups rendered, with running moved past them.
KV9_TARGET_AVX2 int interpolateLanesAvx2(float* __restrict out, const int16_t* at, int32_t lastLane,
                                         int32_t& running, int32_t increment, int groups)
{
    // A pair at offset o within its half is bytes 2o to 2o + 3 of the half's points: the
    // doubled offset spread over the four bytes of its lane, plus 0, 1, 2, 3.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0,
                                            0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i bytes = _mm256_set1_epi32(0x03020100);
    const int32_t halfStep = 4 * increment;
    const int32_t step = 8 * increment;
    int32_t r = running;
    __m256i phases = _mm256_add_epi32(
        _mm256_set1_epi32(r), _mm256_mullo_epi32(_mm256_set1_epi32(increment),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256i ahead = _mm256_set1_epi32(step);
    int g = 0;
    for (int k = 0; g < groups; ++g, k += 8) {
        const int32_t first = r >> kPhaseBits;
        const int32_t middle = (r + halfStep) >> kPhaseBits;
        if (middle > lastLane) break;
        const __m256i points = _mm256_srai_epi32(phases, kPhaseBits);
        const __m256i offsets =
            _mm256_sub_epi32(points, _mm256_shuffle_epi32(points, _MM_SHUFFLE(0, 0, 0, 0)));
        const __m256i control = _mm256_add_epi32(
            _mm256_shuffle_epi8(_mm256_add_epi32(offsets, offsets), spread), bytes);
        const __m256i window = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + first))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + middle)), 1);
        storeInterpolated(out + k, _mm256_shuffle_epi8(window, control), phases);
        r += step;
        phases = _mm256_add_epi32(phases, ahead);
    }
    running = r;
    return g;
}

// How a group at one increment reads its pairs: 0 eight points for each half, 1 a window of
// sixteen for each half, 2 pair by pair. The last offset of a half from a fraction of at most
// kPhaseMask decides: at most 6 in eight points (the pair at 6 ends at 7), at most 15 in a
// window of sixteen.
inline int steadyReach(int32_t increment)
{
    const int64_t last = (kPhaseMask + 3 * int64_t{increment}) >> kPhaseBits;
    return last <= 6 ? 0 : last <= 15 ? 1 : 2;
}

// Up to groups groups at one increment by the steady loops, where the increment allows them;
// answers the groups rendered.
KV9_TARGET_AVX2 inline int interpolateSteady(float* __restrict out, const int16_t* at,
                                             int32_t lastWindow, int32_t& running,
                                             int32_t increment, int groups)
{
    switch (steadyReach(increment)) {
    case 0:
        // A window of sixteen reads q to q + 16, eight points q to q + 7.
        return interpolateLanesAvx2(out, at, lastWindow + 9, running, increment, groups);
    case 1:
        return interpolateHalvesAvx2(out, at, lastWindow, running, increment, groups);
    default:
        return 0;
    }
}

// The phases of eight samples ahead of the first (before: the sums of the increments of the
// samples before each) from their increments x; answers the eight increments' sum.
KV9_TARGET_AVX2 inline int32_t phasesAhead(__m256i x, __m256i& before)
{
    __m256i sum = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
    // Each half holds its own prefix sums; the first half's total carries into the second.
    const __m256i carry = _mm256_permute2x128_si256(sum, sum, 0x08);
    sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(carry, _MM_SHUFFLE(3, 3, 3, 3)));
    before = _mm256_sub_epi32(sum, x);
    return _mm256_extract_epi32(sum, 7);
}

// Eight samples at a time. The positions of the eight are prefix sums of their increments. At
// pitches up to about an octave above the sample's own, the eight points of a group lie within
// sixteen points of the first one, and one window at the first point holds every pair; up to
// about two octaves, two windows, one for each half of the group. Wider groups, and groups
// whose window would reach past the readable data, read each pair on its own.
template <bool Constant>
KV9_TARGET_AVX2 OscillatorRun interpolateAvx2(float* __restrict out, const int16_t* data,
                                              int32_t readable, int32_t base,
                                              const int32_t* increments, int32_t increment,
                                              int count, OscillatorRun run)
{
    const __m256i steady =
        _mm256_setr_epi32(0, increment, 2 * increment, 3 * increment, 4 * increment, 5 * increment,
                          6 * increment, 7 * increment);
    const int32_t steadyStep = 8 * increment;
    // The last point a window at q reads is q + 16.
    const int32_t lastWindow = readable - 17 - base;
    int32_t running = run.running;
    int k = run.k;
    if constexpr (Constant) {
        k += 8 * interpolateSteady(out + k, data + base, lastWindow, running, increment,
                                   (count - k) / 8);
    }
    for (; k + 8 <= count; k += 8) {
        __m256i before;
        int32_t step;
        if constexpr (Constant) {
            before = steady;
            step = steadyStep;
        } else {
            step = phasesAhead(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(increments + k)),
                               before);
        }
        interpolateGroup(out + k, data, base, lastWindow, running, before);
        running += step;
    }
    if (k > run.k) {
        run.running = running;
        run.last = Constant ? increment : increments[k - 1];
        run.k = k;
    }
    return run;
}

// interpolatePitchChunk at AVX2, from the test of the chunk's bound on.
KV9_TARGET_AVX2 bool interpolatePitchAvx2(float* __restrict out, const int16_t* data,
                                          int32_t readable, int32_t limit, int32_t& position,
                                          int32_t& phase, const int16_t* cents,
                                          const int32_t* table, int count)
{
    // Increments grow with the pitch: none of the chunk's exceeds that of its highest pitch.
    const __m128i low = _mm_set1_epi16(-kPitchRangeCents);
    const __m128i high = _mm_set1_epi16(kPitchRangeCents);
    const __m128i offset = _mm_set1_epi16(kPitchRangeCents);
    int highest = -kPitchRangeCents;
    int j = 0;
    if (count >= 8) {
        // Sixteen at a time, as the curve's stages write it, then eight.
        __m256i wide = _mm256_set1_epi16(-kPitchRangeCents);
        for (; j + 16 <= count; j += 16)
            wide = _mm256_max_epi16(
                wide, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cents + j)));
        __m128i top =
            _mm_max_epi16(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        for (; j + 8 <= count; j += 8)
            top = _mm_max_epi16(top, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cents + j)));
        top = _mm_max_epi16(top, _mm_shuffle_epi32(top, _MM_SHUFFLE(1, 0, 3, 2)));
        top = _mm_max_epi16(top, _mm_shuffle_epi32(top, _MM_SHUFFLE(2, 3, 0, 1)));
        top = _mm_max_epi16(top, _mm_srli_epi32(top, 16));
        highest = static_cast<int16_t>(_mm_cvtsi128_si32(top));
    }
    for (; j < count; ++j)
        highest = std::max(highest, int{cents[j]});
    highest = std::min(highest, kPitchRangeCents);
    const int64_t bound = int64_t{count} * table[highest + kPitchRangeCents];
    if (int64_t{phase} + bound > INT32_MAX || position + ((phase + bound) >> kPhaseBits) >= limit)
        return false;

    const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const int32_t base = position;
    const int32_t lastWindow = readable - 17 - base;
    int32_t running = phase;
    int32_t last = 0; // the increment of the sample before k
    int k = 0;
    while (k + 8 <= count) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cents + k));
        const __m128i index = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(c, low), high), offset);
        const __m128i isFirst = _mm_cmpeq_epi16(index, _mm_broadcastw_epi16(index));
        if (_mm_movemask_epi8(isFirst) == 0xFFFF) {
            // One pitch for the eight, and for every following eight of the same cents: their
            // phases step by one increment, which the steady loops take without looking at
            // the curve again.
            last = table[_mm_cvtsi128_si32(index) & 0xFFFF];
            const __m128i same = _mm_broadcastw_epi16(c);
            int groups = 1;
            for (int next = k + 8; next + 8 <= count; next += 8, ++groups) {
                const __m128i following =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(cents + next));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(following, same)) != 0xFFFF) break;
            }
            const int steady =
                interpolateSteady(out + k, data + base, lastWindow, running, last, groups);
            k += 8 * steady;
            // Where the steady loops cannot read windows, the rest of the run group by group.
            const __m256i before = _mm256_mullo_epi32(_mm256_set1_epi32(last), ramp);
            for (int g = steady; g < groups; ++g, k += 8) {
                interpolateGroup(out + k, data, base, lastWindow, running, before);
                running += 8 * last;
            }
            continue;
        }
        // Where the pitch steps once within the eight (the usual way a slow curve moves on),
        // every sample has the first's pitch or the last's: two lookups and a blend.
        const __m128i lastIndex = _mm_shuffle_epi8(index, _mm_set1_epi16(0x0F0E));
        __m256i x;
        if (_mm_movemask_epi8(_mm_or_si128(isFirst, _mm_cmpeq_epi16(index, lastIndex))) == 0xFFFF) {
            last = table[_mm_cvtsi128_si32(lastIndex) & 0xFFFF];
            x = _mm256_blendv_epi8(_mm256_set1_epi32(last),
                                   _mm256_set1_epi32(table[_mm_cvtsi128_si32(index) & 0xFFFF]),
                                   _mm256_cvtepi16_epi32(isFirst));
        } else {
            alignas(16) uint16_t indexes[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(indexes), index);
            x = _mm256_setr_epi32(table[indexes[0]], table[indexes[1]], table[indexes[2]],
                                  table[indexes[3]], table[indexes[4]], table[indexes[5]],
                                  table[indexes[6]], table[indexes[7]]);
            last = table[indexes[7]];
        }
        __m256i before;
        const int32_t step = phasesAhead(x, before);
        interpolateGroup(out + k, data, base, lastWindow, running, before);
        running += step;
        k += 8;
    }
    if (k == count) {
        if (count > 0) {
            // Normalise as the sample-by-sample loop does.
            const int32_t at = running - last;
            position = base + (at >> kPhaseBits);
            phase = (at & kPhaseMask) + last;
        }
        return true;
    }
    int32_t p = base;
    int32_t ph = running;
    for (; k < count; ++k) {
        p += ph >> kPhaseBits;
        ph &= kPhaseMask;
        const int32_t s0 = data[p];
        const int32_t s1 = data[p + 1];
        out[k] = static_cast<float>(s0 + (((s1 - s0) * ph) >> kPhaseBits));
        ph += table[std::clamp(int{cents[k]}, -kPitchRangeCents, kPitchRangeCents) +
                    kPitchRangeCents];
    }
    position = p;
    phase = ph;
    return true;
}

#endif

} // namespace

namespace {

// Where a mix takes each sample's gain: one gain for every sample, or one gain per sample. Both
// mixes run the same loops, so a stretch mixed with per-sample gains gives each sample exactly
// the product and sum it would get in a run of its own.
struct SteadyGain {
    float gain;
    float at(int) const { return gain; }
#if KV9_SSE2
    __m128 at4(int) const
    {
        return _mm_set1_ps(gain);
    }
#endif
};

struct CurveGain {
    const float* gains;
    float at(int j) const { return gains[j]; }
#if KV9_SSE2
    __m128 at4(int j) const
    {
        return _mm_loadu_ps(gains + j);
    }
#endif
};

// A glide's span to - from when its ends are given for every sample: formed for every sample,
// as a fixed glide forms it once.
struct CurveSpan {
    const float* from;
    const float* to;
    float at(int j) const { return to[j] - from[j]; }
#if KV9_SSE2
    __m128 at4(int j) const
    {
        return _mm_sub_ps(_mm_loadu_ps(to + j), _mm_loadu_ps(from + j));
    }
#endif
};

// first[j] += gain0 × in[j], then (Two) second[j] += gain1 × in[j], four, then one sample at a
// time. These mixes serve the amplifier below AVX2 (mixAttenuated); with AVX2 it reads its
// curve directly.
template <bool Two, typename Gain>
void mixInto(float* first, float* second, const float* __restrict in, Gain gain0, Gain gain1, int n)
{
    int j = 0;
#if KV9_SSE2
    if (useSse2()) {
        for (; j + 4 <= n; j += 4) {
            const __m128 x = _mm_loadu_ps(in + j);
            // The first output is stored before the second is read: when both are one
            // buffer, the second sum builds on the first, as two separate mixes would.
            _mm_storeu_ps(first + j,
                          _mm_add_ps(_mm_loadu_ps(first + j), _mm_mul_ps(gain0.at4(j), x)));
            if constexpr (Two)
                _mm_storeu_ps(second + j,
                              _mm_add_ps(_mm_loadu_ps(second + j), _mm_mul_ps(gain1.at4(j), x)));
        }
    }
#endif
    for (; j < n; ++j) {
        first[j] += gain0.at(j) * in[j];
        if constexpr (Two) second[j] += gain1.at(j) * in[j];
    }
}

// out[j] += (from + span × w) × in[j] with w = (first + j) × step.
template <typename From, typename Span>
void mixGlide(float* __restrict out, const float* __restrict in, From from, Span span, int first,
              float step, int n)
{
    int j = 0;
#if KV9_SSE2
    if (useSse2()) {
        const __m128 s = _mm_set1_ps(step);
        __m128i index = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i four = _mm_set1_epi32(4);
        for (; j + 4 <= n; j += 4) {
            const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(index), s);
            const __m128 g = _mm_add_ps(from.at4(j), _mm_mul_ps(span.at4(j), w));
            _mm_storeu_ps(out + j,
                          _mm_add_ps(_mm_loadu_ps(out + j), _mm_mul_ps(g, _mm_loadu_ps(in + j))));
            index = _mm_add_epi32(index, four);
        }
    }
#endif
    for (; j < n; ++j) {
        const float w = static_cast<float>(first + j) * step;
        const float g = from.at(j) + span.at(j) * w;
        out[j] += g * in[j];
    }
}

} // namespace

void mixScaled(float* __restrict out, const float* __restrict in, float gain, int n)
{
    mixInto<false>(out, nullptr, in, SteadyGain{gain}, SteadyGain{gain}, n);
}

void mixScaledPair(float* first, float* second, const float* __restrict in, float gain0,
                   float gain1, int n)
{
    mixInto<true>(first, second, in, SteadyGain{gain0}, SteadyGain{gain1}, n);
}

void mixRamped(float* __restrict out, const float* __restrict in, float from, float to, int first,
               float step, int n)
{
    mixGlide(out, in, SteadyGain{from}, SteadyGain{to - from}, first, step, n);
}

void mixCurve(float* first, float* second, const float* __restrict in,
              const float* __restrict gains0, const float* __restrict gains1, int n)
{
    if (second)
        mixInto<true>(first, second, in, CurveGain{gains0}, CurveGain{gains1}, n);
    else
        mixInto<false>(first, nullptr, in, CurveGain{gains0}, CurveGain{gains0}, n);
}

void mixRampedCurve(float* __restrict out, const float* __restrict in, const float* __restrict from,
                    const float* __restrict to, int first, float step, int n)
{
    mixGlide(out, in, CurveGain{from}, CurveSpan{from, to}, first, step, n);
}

namespace {

// What the two kinds of attenuation curve mean: whole centibels (16 bits) or fine ones (32
// bits), their table and its last entry (0, beyond silence).
template <typename T> struct Units;
template <> struct Units<int16_t> {
    static constexpr int kShift = 0;
    static constexpr int kLast = kAttenuationEntries;
};
template <> struct Units<int32_t> {
    static constexpr int kShift = kFineCentibelBits;
    static constexpr int kLast = kFineAttenuationEntries;
};

// The gain of a level of base centibels at attenuation c of the curve: none where the level
// itself is silent, else the table's value for base + c (in the curve's units), clamped to the
// table.
template <typename T> float attenuationGainOf(const float* table, int32_t base, int32_t c)
{
    return base >= kSilenceCentibels
               ? 0.0f
               : table[std::clamp((base << Units<T>::kShift) + c, 0, Units<T>::kLast)];
}

#if KV9_AVX2

// Eight values of a curve, widened to 32 bits.
KV9_TARGET_AVX2 inline __m256i curveValues(const int16_t* c)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}

KV9_TARGET_AVX2 inline __m256i curveValues(const int32_t* c)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
}

// The gains of eight attenuations a at a level of base: none where the level is silent, else
// the table's entries at base + a clamped to the table. A slow ramp (a release of more than
// about a second, the end of an attack) keeps its eight entries within eight neighbours, which
// one read of the table and a permutation deliver; the rest are gathered.
template <typename T>
// Inlined into its loops: called once per eight samples.
KV9_TARGET_AVX2 inline __attribute__((always_inline)) __m256
attenuationGains(const float* table, int32_t base, __m256i a)
{
    if (base >= kSilenceCentibels) return _mm256_setzero_ps();
    const __m256i at = _mm256_add_epi32(a, _mm256_set1_epi32(base << Units<T>::kShift));
    const __m256i index = _mm256_min_epi32(_mm256_max_epi32(at, _mm256_setzero_si256()),
                                           _mm256_set1_epi32(Units<T>::kLast));
    const __m256i outside = _mm256_set1_epi32(~7); // offsets beyond one read of eight
    // Rising from the first index.
    const __m256i first = _mm256_permutevar8x32_epi32(index, _mm256_setzero_si256());
    const __m256i up = _mm256_sub_epi32(index, first);
    if (_mm256_testz_si256(up, outside))
        return _mm256_permutevar8x32_ps(_mm256_loadu_ps(table + _mm256_cvtsi256_si32(first)), up);
    // Falling to the last one.
    const __m256i last = _mm256_permutevar8x32_epi32(index, _mm256_set1_epi32(7));
    const __m256i down = _mm256_sub_epi32(index, last);
    if (_mm256_testz_si256(down, outside))
        return _mm256_permutevar8x32_ps(_mm256_loadu_ps(table + _mm256_cvtsi256_si32(last)), down);
    return _mm256_i32gather_ps(table, index, sizeof(float));
}

// The gains of an attenuation curve at one or two levels, eight samples at a time. A curve
// that holds still (a sustain, a slow tremolo) reuses its gains for an eight equal to the value
// last seen; any other eight looks its gains up, which costs least where the curve moves
// slowly (see attenuationGains). Two outputs at one level share their lookups.
template <bool Two, typename T> struct CurveGainsAvx2 {
    const float* table;
    int32_t base0, base1;
    __m256i held;
    __m256 steady0, steady1;

    KV9_TARGET_AVX2 CurveGainsAvx2(const float* t, int32_t b0, int32_t b1, T first)
        : table(t), base0(b0), base1(b1), held(_mm256_set1_epi32(first)),
          steady0(_mm256_set1_ps(attenuationGainOf<T>(t, b0, first))),
          steady1(_mm256_set1_ps(attenuationGainOf<T>(t, b1, first)))
    {
    }

    // The gains of the eight samples of the curve at c.
    KV9_TARGET_AVX2 void next(const T* c, __m256& gain0, __m256& gain1)
    {
        const __m256i values = curveValues(c);
        const __m256i old = _mm256_cmpeq_epi32(values, held);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(old)) == 0xFF) {
            gain0 = steady0;
            gain1 = steady1;
            return;
        }
        gain0 = attenuationGains<T>(table, base0, values);
        gain1 = !Two || base1 == base0 ? gain0 : attenuationGains<T>(table, base1, values);
        // The last sample's value and gains stand for the next eight.
        const __m256i last = _mm256_set1_epi32(7);
        held = _mm256_permutevar8x32_epi32(values, last);
        steady0 = _mm256_permutevar8x32_ps(gain0, last);
        steady1 = _mm256_permutevar8x32_ps(gain1, last);
    }
};

// mixAttenuated eight samples at a time while a whole eight lies ahead; answers where it
// stopped.
template <bool Two, typename T>
KV9_TARGET_AVX2 int mixAttenuatedAvx2(float* first, float* second, const float* __restrict in,
                                      const T* curve, int32_t base0, int32_t base1,
                                      const float* table, int n)
{
    if (n < 8) return 0;
    CurveGainsAvx2<Two, T> gains(table, base0, base1, curve[0]);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 gain0, gain1;
        gains.next(curve + j, gain0, gain1);
        const __m256 x = _mm256_loadu_ps(in + j);
        // The first output is stored before the second is read, as in mixScaledPair.
        _mm256_storeu_ps(first + j,
                         _mm256_add_ps(_mm256_loadu_ps(first + j), _mm256_mul_ps(gain0, x)));
        if constexpr (Two)
            _mm256_storeu_ps(second + j,
                             _mm256_add_ps(_mm256_loadu_ps(second + j), _mm256_mul_ps(gain1, x)));
    }
    return j;
}

// mixAttenuatedGlide eight samples at a time, as mixGlide forms each sample's gain; answers
// where it stopped.
template <typename T>
KV9_TARGET_AVX2 int mixAttenuatedGlideAvx2(float* __restrict out, const float* __restrict in,
                                           const T* curve, int32_t fromBase, int32_t toBase,
                                           const float* table, int first, float step, int n)
{
    if (n < 8) return 0;
    CurveGainsAvx2<true, T> gains(table, fromBase, toBase, curve[0]);
    const __m256 s = _mm256_set1_ps(step);
    __m256i index =
        _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eight = _mm256_set1_epi32(8);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 from, to;
        gains.next(curve + j, from, to);
        const __m256 w = _mm256_mul_ps(_mm256_cvtepi32_ps(index), s);
        const __m256 g = _mm256_add_ps(from, _mm256_mul_ps(_mm256_sub_ps(to, from), w));
        _mm256_storeu_ps(out + j, _mm256_add_ps(_mm256_loadu_ps(out + j),
                                                _mm256_mul_ps(g, _mm256_loadu_ps(in + j))));
        index = _mm256_add_epi32(index, eight);
    }
    return j;
}

// mixFineRamp eight samples at a time, the curve's values formed where they are used; answers
// the samples done, with acc moved past them.
template <bool Two>
KV9_TARGET_AVX2 int mixFineRampAvx2(float* first, float* second, const float* __restrict in,
                                    uint32_t& acc, uint32_t step, int shift, int32_t base0,
                                    int32_t base1, const float* table, int n)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i steps = _mm256_set1_epi32(static_cast<int32_t>(step));
    __m256i levels =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(acc)),
                         _mm256_mullo_epi32(steps, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8)));
    const __m256i ahead = _mm256_slli_epi32(steps, 3);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i values = _mm256_sra_epi32(levels, count);
        const __m256 gain0 = attenuationGains<int32_t>(table, base0, values);
        const __m256 gain1 =
            !Two || base1 == base0 ? gain0 : attenuationGains<int32_t>(table, base1, values);
        const __m256 x = _mm256_loadu_ps(in + j);
        // The first output is stored before the second is read, as in mixScaledPair.
        _mm256_storeu_ps(first + j,
                         _mm256_add_ps(_mm256_loadu_ps(first + j), _mm256_mul_ps(gain0, x)));
        if constexpr (Two)
            _mm256_storeu_ps(second + j,
                             _mm256_add_ps(_mm256_loadu_ps(second + j), _mm256_mul_ps(gain1, x)));
        levels = _mm256_add_epi32(levels, ahead);
    }
    acc += step * static_cast<uint32_t>(j);
    return j;
}

#endif

// Below AVX2 the curve is mixed run by run: one gain lookup per level for each stretch of equal
// attenuation. Where the curve moves every sample or two (an attack, a release, the fade of a
// stolen voice), a run would cost a call each: runs shorter than kShortRun are mixed instead as
// stretches of up to kGainStretch samples with a gain looked up for every sample.
constexpr int kShortRun = 8;
constexpr int kGainStretch = 64;

// The run-by-run walk over the curve's n values: stretch(j, count) for a stretch of short runs
// from j, to be mixed with a gain for every sample, and run(j, k, a) for a run of attenuation a
// from j to k.
template <typename T, typename Stretch, typename Run>
void forEachRun(const T* curve, int n, Stretch stretch, Run run)
{
    for (int j = 0; j < n;) {
        const T a = curve[j];
        const int k = runEnd(curve, j, n);
        if (k - j < kShortRun) {
            const int count = std::min(n - j, kGainStretch);
            stretch(j, count);
            j += count;
            continue;
        }
        run(j, k, a);
        j = k;
    }
}

// The gains of count attenuations curve[s] at a level of base.
template <typename T>
void gainsOf(float* out, const float* table, int32_t base, const T* curve, int count)
{
    for (int s = 0; s < count; ++s)
        out[s] = attenuationGainOf<T>(table, base, curve[s]);
}

template <typename T>
void mixCurveGains(float* first, float* second, const float* __restrict in, const T* curve,
                   int32_t base0, int32_t base1, const float* table, int n)
{
#if KV9_AVX2
    if (useAvx2()) {
        int j = second ? mixAttenuatedAvx2<true>(first, second, in, curve, base0, base1, table, n)
                       : mixAttenuatedAvx2<false>(first, second, in, curve, base0, base1, table, n);
        for (; j < n; ++j) {
            first[j] += attenuationGainOf<T>(table, base0, curve[j]) * in[j];
            if (second) second[j] += attenuationGainOf<T>(table, base1, curve[j]) * in[j];
        }
        return;
    }
#endif
    forEachRun(
        curve, n,
        [&](int j, int count) {
            float gains0[kGainStretch];
            float gains1[kGainStretch];
            gainsOf(gains0, table, base0, curve + j, count);
            // Two outputs at one level share their gains.
            const bool shared = second && base1 == base0;
            if (second && !shared) gainsOf(gains1, table, base1, curve + j, count);
            mixCurve(first + j, second ? second + j : nullptr, in + j, gains0,
                     shared ? gains0 : gains1, count);
        },
        [&](int j, int k, T a) {
            if (second) {
                mixScaledPair(first + j, second + j, in + j, attenuationGainOf<T>(table, base0, a),
                              attenuationGainOf<T>(table, base1, a), k - j);
            } else {
                mixScaled(first + j, in + j, attenuationGainOf<T>(table, base0, a), k - j);
            }
        });
}

template <typename T>
void mixCurveGlide(float* __restrict out, const float* __restrict in, const T* curve,
                   int32_t fromBase, int32_t toBase, const float* table, int first, float step,
                   int n)
{
#if KV9_AVX2
    if (useAvx2()) {
        int j = mixAttenuatedGlideAvx2(out, in, curve, fromBase, toBase, table, first, step, n);
        for (; j < n; ++j) {
            const float from = attenuationGainOf<T>(table, fromBase, curve[j]);
            const float to = attenuationGainOf<T>(table, toBase, curve[j]);
            const float w = static_cast<float>(first + j) * step;
            out[j] += (from + (to - from) * w) * in[j];
        }
        return;
    }
#endif
    forEachRun(
        curve, n,
        [&](int j, int count) {
            float from[kGainStretch];
            float to[kGainStretch];
            gainsOf(from, table, fromBase, curve + j, count);
            gainsOf(to, table, toBase, curve + j, count);
            mixRampedCurve(out + j, in + j, from, to, first + j, step, count);
        },
        [&](int j, int k, T a) {
            mixRamped(out + j, in + j, attenuationGainOf<T>(table, fromBase, a),
                      attenuationGainOf<T>(table, toBase, a), first + j, step, k - j);
        });
}

} // namespace

void mixAttenuated(float* first, float* second, const float* __restrict in, const int16_t* curve,
                   int32_t base0, int32_t base1, const float* table, int n)
{
    mixCurveGains(first, second, in, curve, base0, base1, table, n);
}

void mixFineAttenuated(float* first, float* second, const float* __restrict in,
                       const int32_t* curve, int32_t base0, int32_t base1, const float* table,
                       int n)
{
    mixCurveGains(first, second, in, curve, base0, base1, table, n);
}

void mixFineRamp(float* first, float* second, const float* __restrict in, int32_t& accumulator,
                 int32_t slope, int shift, int32_t base0, int32_t base1, const float* table, int n)
{
    auto acc = static_cast<uint32_t>(accumulator);
    int j = 0;
#if KV9_AVX2
    if (useAvx2()) {
        const auto step = static_cast<uint32_t>(slope);
        j = second
                ? mixFineRampAvx2<true>(first, second, in, acc, step, shift, base0, base1, table, n)
                : mixFineRampAvx2<false>(first, second, in, acc, step, shift, base0, base1, table,
                                         n);
    }
#endif
    // The rest through the curve itself, a stretch at a time.
    int32_t curve[kGainStretch];
    while (j < n) {
        const int count = std::min(kGainStretch, n - j);
        auto a = static_cast<int32_t>(acc);
        fineRamp(curve, count, a, slope, shift);
        acc = static_cast<uint32_t>(a);
        mixFineAttenuated(first + j, second ? second + j : nullptr, in + j, curve, base0, base1,
                          table, count);
        j += count;
    }
    accumulator = static_cast<int32_t>(acc);
}

void mixAttenuatedGlide(float* __restrict out, const float* __restrict in, const int16_t* curve,
                        int32_t fromBase, int32_t toBase, const float* table, int first, float step,
                        int n)
{
    mixCurveGlide(out, in, curve, fromBase, toBase, table, first, step, n);
}

void mixFineAttenuatedGlide(float* __restrict out, const float* __restrict in, const int32_t* curve,
                            int32_t fromBase, int32_t toBase, const float* table, int first,
                            float step, int n)
{
    mixCurveGlide(out, in, curve, fromBase, toBase, table, first, step, n);
}

namespace {

#if KV9_AVX2

// fineRamp eight levels at a time; answers the levels done, with acc moved past them.
KV9_TARGET_AVX2 int fineRampAvx2(int32_t* __restrict out, int n, uint32_t& acc, uint32_t step,
                                 int shift)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i steps = _mm256_set1_epi32(static_cast<int32_t>(step));
    __m256i levels =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(acc)),
                         _mm256_mullo_epi32(steps, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8)));
    const __m256i ahead = _mm256_slli_epi32(steps, 3);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sra_epi32(levels, count));
        levels = _mm256_add_epi32(levels, ahead);
    }
    acc += step * static_cast<uint32_t>(i);
    return i;
}

KV9_TARGET_AVX2 int fineFillAvx2(int32_t* out, int n, int32_t value)
{
    const __m256i v = _mm256_set1_epi32(value);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    return i;
}

// addCentibels sixteen values at a time; answers where it stopped.
KV9_TARGET_AVX2 int addCentibelsAvx2(int32_t* __restrict fine, const int16_t* __restrict centibels,
                                     int n)
{
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centibels + j));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centibels + j + 8));
        const __m256i w0 = _mm256_slli_epi32(_mm256_cvtepi16_epi32(c0), kFineCentibelBits);
        const __m256i w1 = _mm256_slli_epi32(_mm256_cvtepi16_epi32(c1), kFineCentibelBits);
        auto* at = reinterpret_cast<__m256i*>(fine + j);
        _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), w0));
        _mm256_storeu_si256(at + 1, _mm256_add_epi32(_mm256_loadu_si256(at + 1), w1));
    }
    return j;
}

#endif

} // namespace

void fineRamp(int32_t* __restrict out, int n, int32_t& accumulator, int32_t slope, int shift)
{
    auto acc = static_cast<uint32_t>(accumulator);
    const auto step = static_cast<uint32_t>(slope);
    int i = 0;
#if KV9_AVX2
    if (useAvx2()) i = fineRampAvx2(out, n, acc, step, shift);
#endif
#if KV9_SSE2
    if (useSse2() && i + 4 <= n) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        __m128i levels = _mm_add_epi32(
            _mm_set1_epi32(static_cast<int32_t>(acc)),
            _mm_setr_epi32(static_cast<int32_t>(step), static_cast<int32_t>(step * 2),
                           static_cast<int32_t>(step * 3), static_cast<int32_t>(step * 4)));
        const __m128i ahead = _mm_set1_epi32(static_cast<int32_t>(step * 4));
        int k = i;
        for (; k + 4 <= n; k += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_sra_epi32(levels, count));
            levels = _mm_add_epi32(levels, ahead);
        }
        acc += step * static_cast<uint32_t>(k - i);
        i = k;
    }
#endif
    for (; i < n; ++i) {
        acc += step;
        out[i] = static_cast<int32_t>(acc) >> shift;
    }
    accumulator = static_cast<int32_t>(acc);
}

void fineFill(int32_t* out, int n, int32_t value)
{
    int i = 0;
#if KV9_AVX2
    if (useAvx2()) i = fineFillAvx2(out, n, value);
#endif
#if KV9_SSE2
    if (useSse2()) {
        const __m128i v = _mm_set1_epi32(value);
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#endif
    for (; i < n; ++i)
        out[i] = value;
}

void addCentibels(int32_t* __restrict fine, const int16_t* __restrict centibels, int n)
{
    int j = 0;
#if KV9_AVX2
    if (useAvx2()) j = addCentibelsAvx2(fine, centibels, n);
#endif
#if KV9_SSE2
    if (useSse2()) {
        for (; j + 8 <= n; j += 8) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centibels + j));
            // Each value into the high half of a 32-bit lane, then shifted down arithmetically:
            // widened with its sign and scaled in one shift.
            const __m128i zero = _mm_setzero_si128();
            const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(zero, c), 16 - kFineCentibelBits);
            const __m128i high =
                _mm_srai_epi32(_mm_unpackhi_epi16(zero, c), 16 - kFineCentibelBits);
            auto* at = reinterpret_cast<__m128i*>(fine + j);
            _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), low));
            _mm_storeu_si128(at + 1, _mm_add_epi32(_mm_loadu_si128(at + 1), high));
        }
    }
#endif
    for (; j < n; ++j)
        fine[j] += int32_t{centibels[j]} * (1 << kFineCentibelBits);
}

int runEnd(const int16_t* curve, int j, int n)
{
    const int16_t a = curve[j];
    int k = j + 1;
#if KV9_SSE2
    if (useSse2()) {
        const __m128i same = _mm_set1_epi16(a);
        for (; k + 8 <= n; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(curve + k));
            const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, same)));
            if (equal != 0xFFFFu) return k + std::countr_one(equal) / 2;
        }
    }
#endif
    while (k < n && curve[k] == a)
        ++k;
    return k;
}

int runEnd(const int32_t* curve, int j, int n)
{
    const int32_t a = curve[j];
    int k = j + 1;
#if KV9_SSE2
    if (useSse2()) {
        const __m128i same = _mm_set1_epi32(a);
        for (; k + 4 <= n; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(curve + k));
            const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi32(v, same)));
            if (equal != 0xFFFFu) return k + std::countr_one(equal) / 4;
        }
    }
#endif
    while (k < n && curve[k] == a)
        ++k;
    return k;
}

int64_t pitchIncrements(int32_t* __restrict out, const int16_t* cents, int count,
                        const int32_t* table)
{
    int64_t total = 0;
    int k = 0;
#if KV9_SSE2
    if (useSse2()) {
        const __m128i low = _mm_set1_epi16(-kPitchRangeCents);
        const __m128i high = _mm_set1_epi16(kPitchRangeCents);
        const __m128i offset = _mm_set1_epi16(kPitchRangeCents);
        for (; k + 8 <= count; k += 8) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cents + k));
            const __m128i index = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(c, low), high), offset);
            // A pitch curve moves by a cent every hundred samples or so: eight equal indexes
            // take one lookup.
            const __m128i first = _mm_shuffle_epi32(_mm_shufflelo_epi16(index, 0), 0);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(index, first)) == 0xFFFF) {
                const int32_t value = table[_mm_cvtsi128_si32(index) & 0xFFFF];
                const __m128i v = _mm_set1_epi32(value);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4), v);
                total += int64_t{8} * value;
                continue;
            }
            alignas(16) uint16_t indexes[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(indexes), index);
            int32_t sum = 0; // eight increments of at most 2^24 each
            for (int m = 0; m < 8; ++m) {
                out[k + m] = table[indexes[m]];
                sum += out[k + m];
            }
            total += sum;
        }
    }
#endif
    for (; k < count; ++k) {
        const int c = cents[k] < -kPitchRangeCents  ? -kPitchRangeCents
                      : cents[k] > kPitchRangeCents ? kPitchRangeCents
                                                    : cents[k];
        out[k] = table[c + kPitchRangeCents];
        total += out[k];
    }
    return total;
}

void interpolateChunk(float* __restrict out, const int16_t* data, int32_t readable,
                      int32_t& position, int32_t& phase, const int32_t* increments,
                      int32_t increment, int count)
{
    const int32_t base = position;
    OscillatorRun run;
    run.running = phase;
    [[maybe_unused]] const VectorLevel level = vectorLevel();
#if KV9_AVX2
    // Where three steps of the first increment span sixteen points, not even half a group
    // fits one window: such a chunk (a pitch more than two octaves up) is left to the SSE2
    // loop, which reads each pair on its own as cheaply as the AVX2 loop could.
    const int32_t firstIncrement = increments && count > 0 ? increments[0] : increment;
    if (level >= VectorLevel::kAvx2 && count >= 8 &&
        int64_t{3} * firstIncrement < (int64_t{16} << kPhaseBits)) {
        if (increments) {
            run = interpolateAvx2<false>(out, data, readable, base, increments, increment, count,
                                         run);
        } else {
            run =
                interpolateAvx2<true>(out, data, readable, base, increments, increment, count, run);
        }
    }
#endif
#if KV9_SSE2
    if (level >= VectorLevel::kSse2)
        interpolateSse2(out, data, base, increments, increment, count, run);
#endif
    if (run.k == count) {
        if (count == 0) return;
        // Normalise as the sample-by-sample loop does: the last sample's position and
        // fraction, with its increment pending.
        const int32_t at = run.running - run.last;
        position = base + (at >> kPhaseBits);
        phase = (at & kPhaseMask) + run.last;
        return;
    }
    // The rest one sample at a time, from the state (base, running), which the first step
    // normalises.
    int32_t p = base;
    int32_t ph = run.running;
    for (int k = run.k; k < count; ++k) {
        p += ph >> kPhaseBits;
        ph &= kPhaseMask;
        const int32_t s0 = data[p];
        const int32_t s1 = data[p + 1];
        out[k] = static_cast<float>(s0 + (((s1 - s0) * ph) >> kPhaseBits));
        ph += increments ? increments[k] : increment;
    }
    position = p;
    phase = ph;
}

bool interpolatePitchChunk(float* __restrict out, const int16_t* data, int32_t readable,
                           int32_t limit, int32_t& position, int32_t& phase, const int16_t* cents,
                           const int32_t* table, int count)
{
#if KV9_AVX2
    if (useAvx2())
        return interpolatePitchAvx2(out, data, readable, limit, position, phase, cents, table,
                                    count);
#endif
    return false;
}

} // namespace kv9
