// The render loops with AVX2: eight samples (eight lanes) at a time. This unit alone is built
// for AVX2 and runs only where the processor offers it; the loops it has no wider form of, and
// the rest of a call after its whole groups of eight, run as at the SSE2 level. Every value is
// computed as the plain loops compute it.
#include "voice/kernels/KernelTable.h"

#if KV9_AVX2

#if !defined(__AVX2__)
#error "this unit is built with the compiler's AVX2 flag (src/CMakeLists.txt)"
#endif

#include <cstddef>
#include <cstring>

#include "voice/kernels/Levels.h"
#include "voice/kernels/Steps.h"

namespace kv9::kernels {

namespace {

using Lane = FilterGroup::Lane;

// The pairs (data[p], data[p + 1]) of eight points p = q + offsets[i], offsets between 0 and
// 15, from a window read at q: a reads the pairs that start at even offsets as 32-bit words,
// b those that start at odd ones, and a permutation picks each point's word.
inline __m256i windowPairs(const int16_t* window, __m256i offsets)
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
inline void storeInterpolated(float* out, __m256i pairs, __m256i phases)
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
inline void interpolateGroup(float* __restrict out, const int16_t* data, int32_t base,
                             int32_t lastWindow, int32_t running, __m256i before)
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
int interpolateHalvesAvx2(float* __restrict out, const int16_t* at, int32_t lastWindow,
                          int32_t& running, int32_t increment, int groups)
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
int interpolateLanesAvx2(float* __restrict out, const int16_t* at, int32_t lastLane,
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
inline int interpolateSteady(float* __restrict out, const int16_t* at, int32_t lastWindow,
                             int32_t& running, int32_t increment, int groups)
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
inline int32_t phasesAhead(__m256i x, __m256i& before)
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
OscillatorRun interpolateAvx2(float* __restrict out, const int16_t* data, int32_t readable,
                              int32_t base, const int32_t* increments, int32_t increment, int count,
                              OscillatorRun run)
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

// The highest of count pitches in cents, at least -kPitchRangeCents: sixteen at a time, as
// the curve's stages write it, then eight, then one by one.
inline int highestPitch(const int16_t* cents, int count)
{
    int highest = -kPitchRangeCents;
    int j = 0;
    if (count >= 8) {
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
        highest = cents[j] > highest ? cents[j] : highest;
    return highest;
}

// The eight samples from run.k on share one pitch, of the given increment: renders them and
// every following eight of the same cents (whose phases step by one increment, which the
// steady loops take without looking at the curve again), and moves run past them.
[[gnu::always_inline]] inline void
interpolateSteadyPitch(float* __restrict out, const int16_t* data, int32_t base, int32_t lastWindow,
                       const int16_t* cents, int32_t increment, int count, OscillatorRun& run)
{
    const __m128i same = _mm_set1_epi16(cents[run.k]);
    int groups = 1;
    for (int next = run.k + 8; next + 8 <= count; next += 8, ++groups) {
        const __m128i following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cents + next));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(following, same)) != 0xFFFF) break;
    }
    run.last = increment;
    const int steady =
        interpolateSteady(out + run.k, data + base, lastWindow, run.running, increment, groups);
    run.k += 8 * steady;
    if (steady == groups) return;
    // Where the steady loops cannot read windows, the rest of the run group by group.
    const __m256i before =
        _mm256_mullo_epi32(_mm256_set1_epi32(increment), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int g = steady; g < groups; ++g, run.k += 8) {
        interpolateGroup(out + run.k, data, base, lastWindow, run.running, before);
        run.running += 8 * increment;
    }
}

// The increments of eight samples of pitch indexes index, isFirst marking those equal to the
// first; last becomes the eighth's. Where the pitch steps once within the eight (the usual way
// a slow curve moves on), every sample has the first's pitch or the last's: two lookups and a
// blend.
[[gnu::always_inline]] inline __m256i pitchGroupIncrements(__m128i index, __m128i isFirst,
                                                           const int32_t* table, int32_t& last)
{
    const __m128i lastIndex = _mm_shuffle_epi8(index, _mm_set1_epi16(0x0F0E));
    if (_mm_movemask_epi8(_mm_or_si128(isFirst, _mm_cmpeq_epi16(index, lastIndex))) == 0xFFFF) {
        last = table[_mm_cvtsi128_si32(lastIndex) & 0xFFFF];
        return _mm256_blendv_epi8(_mm256_set1_epi32(last),
                                  _mm256_set1_epi32(table[_mm_cvtsi128_si32(index) & 0xFFFF]),
                                  _mm256_cvtepi16_epi32(isFirst));
    }
    alignas(16) uint16_t indexes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(indexes), index);
    last = table[indexes[7]];
    return _mm256_setr_epi32(table[indexes[0]], table[indexes[1]], table[indexes[2]],
                             table[indexes[3]], table[indexes[4]], table[indexes[5]],
                             table[indexes[6]], table[indexes[7]]);
}

// interpolatePitchChunk at AVX2, from the test of the chunk's bound on.
bool interpolatePitchAvx2(float* __restrict out, const int16_t* data, int32_t readable,
                          int32_t limit, int32_t& position, int32_t& phase, const int16_t* cents,
                          const int32_t* table, int count)
{
    // Increments grow with the pitch: none of the chunk's exceeds that of its highest pitch.
    const int64_t bound = int64_t{count} * table[pitchIndex(highestPitch(cents, count))];
    if (!staysBefore(position, phase, limit, bound)) return false;

    const int32_t base = position;
    const int32_t lastWindow = readable - 17 - base;
    OscillatorRun run{0, phase, 0};
    while (run.k + 8 <= count) {
        const __m128i index =
            pitchIndexes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cents + run.k)));
        const __m128i isFirst = _mm_cmpeq_epi16(index, _mm_broadcastw_epi16(index));
        if (_mm_movemask_epi8(isFirst) == 0xFFFF) {
            interpolateSteadyPitch(out, data, base, lastWindow, cents,
                                   table[_mm_cvtsi128_si32(index) & 0xFFFF], count, run);
            continue;
        }
        __m256i before;
        const int32_t step =
            phasesAhead(pitchGroupIncrements(index, isFirst, table, run.last), before);
        interpolateGroup(out + run.k, data, base, lastWindow, run.running, before);
        run.running += step;
        run.k += 8;
    }
    finishChunk(out, data, position, phase, run, count,
                [cents, table](int s) { return table[pitchIndex(cents[s])]; });
    return true;
}

// Eight values of a curve, widened to 32 bits.
inline __m256i curveValues(const int16_t* c)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}

inline __m256i curveValues(const int32_t* c)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
}

// The gains of eight attenuations a at a level of base: none where the level is silent, else
// the table's entries at base + a clamped to the table. A slow ramp (a release of more than
// about a second, the end of an attack) keeps its eight entries within eight neighbours, which
// one read of the table and a permutation deliver; the rest are gathered.
template <typename T>
// Inlined into its loops: called once per eight samples.
inline __attribute__((always_inline)) __m256 attenuationGains(const float* table, int32_t base,
                                                              __m256i a)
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

    CurveGainsAvx2(const float* t, int32_t b0, int32_t b1, T first)
        : table(t), base0(b0), base1(b1), held(_mm256_set1_epi32(first)),
          steady0(_mm256_set1_ps(attenuationGainOf<T>(t, b0, first))),
          steady1(_mm256_set1_ps(attenuationGainOf<T>(t, b1, first)))
    {
    }

    // The gains of the eight samples of the curve at c.
    void next(const T* c, __m256& gain0, __m256& gain1)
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
int mixAttenuatedAvx2(float* first, float* second, const float* __restrict in, const T* curve,
                      int32_t base0, int32_t base1, const float* table, int n)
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
int mixAttenuatedGlideAvx2(float* __restrict out, const float* __restrict in, const T* curve,
                           int32_t fromBase, int32_t toBase, const float* table, int first,
                           float step, int n)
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
int mixFineRampAvx2(float* first, float* second, const float* __restrict in, uint32_t& acc,
                    uint32_t step, int shift, int32_t base0, int32_t base1, const float* table,
                    int n)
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

// fineRamp eight levels at a time; answers the levels done, with acc moved past them.
int fineRampAvx2(int32_t* __restrict out, int n, uint32_t& acc, uint32_t step, int shift)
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

int fineFillAvx2(int32_t* out, int n, int32_t value)
{
    const __m256i v = _mm256_set1_epi32(value);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    return i;
}

// addCentibels sixteen values at a time; answers where it stopped.
int addCentibelsAvx2(int32_t* __restrict fine, const int16_t* __restrict centibels, int n)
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

// The AVX2 version: vectors of eight lanes, eight samples at a time. A function used only from
// the AVX2 functions below is built for AVX2 and inlined into them.
#define KV9_AVX2_INLINE __attribute__((always_inline)) inline

// Four 4 x 4 transposes at once, one in each half of the four vectors: row k's element s becomes
// row s's element k.
KV9_AVX2_INLINE void transposeHalves(__m256& r0, __m256& r1, __m256& r2, __m256& r3)
{
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Q vectors of eight lanes and what they follow; lane k of vector q is filter 8 * q + k.
template <int Q, bool Stream> struct Lanes8 {
    static constexpr int L = 8 * Q;
    IndexedFilter* filters[L];
    float* buffers[L];
    const int16_t* streams[L];
    const float* tables[L];
    __m256 lo[Q], hi[Q], bd[Q], fc[Q], d[Q], g[Q];
    // Per pair of lanes, the index each lane last followed, in all eight places of the lane
    // (the first lane in the low half, the second in the high half).
    __m256i held[Stream ? 4 * Q : 1];
};

// One sample of vector q: each lane performs StateVariableFilter::step, its input already times
// its gain (xg), with cutoff coefficients c.
template <int Q, bool Stream>
KV9_AVX2_INLINE __m256 step8(Lanes8<Q, Stream>& s, int q, __m256 xg, __m256 c)
{
    s.lo[q] = _mm256_add_ps(_mm256_mul_ps(c, s.bd[q]), s.lo[q]);
    s.hi[q] = _mm256_sub_ps(_mm256_sub_ps(xg, s.lo[q]), _mm256_mul_ps(s.d[q], s.bd[q]));
    s.bd[q] = _mm256_add_ps(_mm256_mul_ps(c, s.hi[q]), s.bd[q]);
    return s.lo[q];
}

// A chunk is eight samples of every lane. Each quarter of a chunk (four samples of one vector)
// is loaded as two halves per lane and turned into four vectors of one sample across the lanes
// (lanes 0..3 in the low half, 4..7 in the high half), times the input gain, ready for the
// recursion: unit u of the chunk at sample i into x (the chunk's Q x 8 vectors).
template <int Q, bool Stream>
KV9_AVX2_INLINE void loadUnit(const Lanes8<Q, Stream>& s, int u, int i, __m256* x)
{
    const int q = u / 2, at = i + 4 * (u % 2);
    float* const* b = s.buffers + 8 * q;
    __m256 r[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(b[k] + at)),
                                    _mm_loadu_ps(b[k + 4] + at), 1);
    transposeHalves(r[0], r[1], r[2], r[3]);
    // The input gain's product comes first in the step and needs nothing of the recursion.
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        _mm256_storeu_ps(
            reinterpret_cast<float*>(x + static_cast<std::ptrdiff_t>(8 * q + 4 * (u % 2) + k)),
            _mm256_mul_ps(r[k], s.g[q]));
}

// The results of unit u back into the lanes' buffers. A lane past the group's members repeats
// member 0's filter and input, so what it stores into member 0's buffer is exactly member 0's
// own result for the same samples: every lane stores, with no test per lane.
template <int Q, bool Stream>
KV9_AVX2_INLINE void storeUnit(const Lanes8<Q, Stream>& s, int u, int i, const __m256* x)
{
    const int q = u / 2, at = i + 4 * (u % 2);
    float* const* b = s.buffers + 8 * q;
    __m256 r[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        r[k] = _mm256_loadu_ps(reinterpret_cast<const float*>(
            x + static_cast<std::ptrdiff_t>(8 * q + 4 * (u % 2) + k)));
    transposeHalves(r[0], r[1], r[2], r[3]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(b[k] + at, _mm256_castps256_ps128(r[k]));
        _mm_storeu_ps(b[k + 4] + at, _mm256_extractf128_ps(r[k], 1));
    }
}

// The recursion over chunk x at sample i, the loads of the next chunk and the stores of the
// previous one woven in between its samples: the recursion waits on each result, and the
// transposes fill the time. In the order of the instructions they are close enough to the
// recursion for the processor to run them side by side.
template <int Q, bool Stream, bool Next, bool Previous>
KV9_AVX2_INLINE void runChunk(Lanes8<Q, Stream>& s, int i, __m256* x, __m256* next,
                              const __m256* previous)
{
    // The eight requests of each lane, clamped to 0..127: lane k's request for sample t at
    // index[q][8 * k + t]. A vector whose lanes all keep the index they had keeps its cutoffs
    // and looks nothing up.
    alignas(32) uint16_t index[Q][Stream ? 64 : 1];
    bool steady[Q] = {};
    if constexpr (Stream) {
        const __m256i low = _mm256_setzero_si256();
        const __m256i high = _mm256_set1_epi16(kMaxIndex);
        const __m256i last = _mm256_set1_epi16(0x0F0E); // the bytes of a half's last request
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q) {
            __m256i requests[4];
            unsigned same = 0xFFFFFFFFu;
#pragma GCC unroll 4
            for (int h = 0; h < 4; ++h) {
                const int k = 8 * q + 2 * h;
                const __m256i both = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.streams[k] + i))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.streams[k + 1] + i)), 1);
                requests[h] = _mm256_min_epi16(_mm256_max_epi16(both, low), high);
                same &= static_cast<unsigned>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi16(requests[h], s.held[4 * q + h])));
            }
            steady[q] = same == 0xFFFFFFFFu;
            if (!steady[q]) {
#pragma GCC unroll 4
                for (int h = 0; h < 4; ++h) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index[q] + 16 * h), requests[h]);
                    s.held[4 * q + h] = _mm256_shuffle_epi8(requests[h], last);
                }
            }
        }
    }
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) {
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q) {
            if (Stream && !steady[q]) {
                // fc keeps the last sample's cutoffs for the chunks that follow.
                const float* const* tb = s.tables + 8 * q;
                const uint16_t* at = index[q] + t;
                s.fc[q] =
                    _mm256_setr_ps(tb[0][at[0]], tb[1][at[8]], tb[2][at[16]], tb[3][at[24]],
                                   tb[4][at[32]], tb[5][at[40]], tb[6][at[48]], tb[7][at[56]]);
            }
            float* at = reinterpret_cast<float*>(x + static_cast<std::ptrdiff_t>(8 * q + t));
            _mm256_storeu_ps(at, step8(s, q, _mm256_loadu_ps(at), s.fc[q]));
        }
        if (t < 2 * Q) {
            if constexpr (Next) loadUnit(s, t, i + 8, next);
            if constexpr (Previous) storeUnit(s, t, i - 8, previous);
        }
    }
}

// Q vectors of eight lanes, each lane one filter; as runLanes, with eight lanes to a vector and
// eight samples to a chunk. The samples after the last whole chunk run one at a time.
template <int Q, bool Stream> void runLanes8(const Lane* lanes, int count, int n)
{
    constexpr int L = 8 * Q;
    Lanes8<Q, Stream> s;
    spreadLanes<L>(lanes, count, s.filters, s.buffers);
    for (int k = 0; k < L; ++k) {
        s.streams[k] = Stream ? laneStream(s.filters[k]) : nullptr;
        s.tables[k] = laneCutoffs(s.filters[k]);
    }
    {
        alignas(32) float values[6][L];
        gatherStates<L>(s.filters, values);
        for (int q = 0; q < Q; ++q) {
            s.lo[q] = _mm256_load_ps(values[0] + 8 * q);
            s.hi[q] = _mm256_load_ps(values[1] + 8 * q);
            s.bd[q] = _mm256_load_ps(values[2] + 8 * q);
            s.fc[q] = _mm256_load_ps(values[3] + 8 * q);
            s.d[q] = _mm256_load_ps(values[4] + 8 * q);
            s.g[q] = _mm256_load_ps(values[5] + 8 * q);
        }
    }
    if constexpr (Stream) {
        // A lane's f is the table's value for its index (FilterGroup::add sees to it), so fc
        // starts as the cutoffs of these indexes.
        for (int h = 0; h < 4 * Q; ++h) {
            const __m128i a = _mm_set1_epi16(static_cast<int16_t>(laneIndex(s.filters[2 * h])));
            const __m128i b = _mm_set1_epi16(static_cast<int16_t>(laneIndex(s.filters[2 * h + 1])));
            s.held[h] = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        }
    }

    // Three chunks in flight: the one the recursion runs over, the next one loading and the
    // previous one storing.
    __m256 chunks[3][8 * Q];
    const int count8 = n / 8;
    if (count8 > 0) {
        for (int u = 0; u < 2 * Q; ++u)
            loadUnit(s, u, 0, chunks[0]);
    }
    int i = 0;
    for (int j = 0; j < count8; ++j, i += 8) {
        __m256* x = chunks[j % 3];
        __m256* next = chunks[(j + 1) % 3];
        const __m256* previous = chunks[(j + 2) % 3];
        if (j == 0) {
            if (count8 > 1)
                runChunk<Q, Stream, true, false>(s, i, x, next, previous);
            else
                runChunk<Q, Stream, false, false>(s, i, x, next, previous);
        } else if (j + 1 < count8) {
            runChunk<Q, Stream, true, true>(s, i, x, next, previous);
        } else {
            runChunk<Q, Stream, false, true>(s, i, x, next, previous);
        }
    }
    if (count8 > 0) {
        for (int u = 0; u < 2 * Q; ++u)
            storeUnit(s, u, i - 8, chunks[(count8 - 1) % 3]);
    }
    alignas(32) float values[3][L];
    for (int q = 0; q < Q; ++q) {
        _mm256_storeu_ps(values[0] + 8 * q, s.lo[q]);
        _mm256_storeu_ps(values[1] + 8 * q, s.hi[q]);
        _mm256_storeu_ps(values[2] + 8 * q, s.bd[q]);
    }
    filterTail(s.filters, s.buffers, count, values[0], values[1], values[2], Stream, i, n);
    writeBack(s.filters, count, values[0], values[1], values[2], Stream, n);
}

#undef KV9_AVX2_INLINE

template <typename T>
void mixCurveGains(float* first, float* second, const float* __restrict in, const T* curve,
                   int32_t base0, int32_t base1, const float* table, int n)
{
    int j = second ? mixAttenuatedAvx2<true>(first, second, in, curve, base0, base1, table, n)
                   : mixAttenuatedAvx2<false>(first, second, in, curve, base0, base1, table, n);
    for (; j < n; ++j) {
        first[j] += attenuationGainOf<T>(table, base0, curve[j]) * in[j];
        if (second) second[j] += attenuationGainOf<T>(table, base1, curve[j]) * in[j];
    }
}

template <typename T>
void mixCurveGlide(float* __restrict out, const float* __restrict in, const T* curve,
                   int32_t fromBase, int32_t toBase, const float* table, int first, float step,
                   int n)
{
    int j = mixAttenuatedGlideAvx2(out, in, curve, fromBase, toBase, table, first, step, n);
    for (; j < n; ++j) {
        const float from = attenuationGainOf<T>(table, fromBase, curve[j]);
        const float to = attenuationGainOf<T>(table, toBase, curve[j]);
        const float w = static_cast<float>(first + j) * step;
        out[j] += (from + (to - from) * w) * in[j];
    }
}

struct Avx2 {
    static void mixScaled(float* __restrict out, const float* __restrict in, float gain, int n)
    {
        const __m256 g = _mm256_set1_ps(gain);
        int j = 0;
        for (; j + 8 <= n; j += 8)
            _mm256_storeu_ps(out + j, _mm256_add_ps(_mm256_loadu_ps(out + j),
                                                    _mm256_mul_ps(g, _mm256_loadu_ps(in + j))));
        if (j < n) sse2Kernels().mixScaled(out + j, in + j, gain, n - j);
    }

    static void mixScaledPair(float* first, float* second, const float* __restrict in, float gain0,
                              float gain1, int n)
    {
        const __m256 g0 = _mm256_set1_ps(gain0);
        const __m256 g1 = _mm256_set1_ps(gain1);
        int j = 0;
        for (; j + 8 <= n; j += 8) {
            const __m256 x = _mm256_loadu_ps(in + j);
            // The first output is stored before the second is read: when both are one buffer,
            // the second sum builds on the first, as two separate mixes would.
            _mm256_storeu_ps(first + j,
                             _mm256_add_ps(_mm256_loadu_ps(first + j), _mm256_mul_ps(g0, x)));
            _mm256_storeu_ps(second + j,
                             _mm256_add_ps(_mm256_loadu_ps(second + j), _mm256_mul_ps(g1, x)));
        }
        if (j < n) sse2Kernels().mixScaledPair(first + j, second + j, in + j, gain0, gain1, n - j);
    }

    static void mixAttenuated(float* first, float* second, const float* __restrict in,
                              const int16_t* curve, int32_t base0, int32_t base1,
                              const float* table, int n)
    {
        mixCurveGains(first, second, in, curve, base0, base1, table, n);
    }

    static void mixFineAttenuated(float* first, float* second, const float* __restrict in,
                                  const int32_t* curve, int32_t base0, int32_t base1,
                                  const float* table, int n)
    {
        mixCurveGains(first, second, in, curve, base0, base1, table, n);
    }

    static void mixAttenuatedGlide(float* __restrict out, const float* __restrict in,
                                   const int16_t* curve, int32_t fromBase, int32_t toBase,
                                   const float* table, int first, float step, int n)
    {
        mixCurveGlide(out, in, curve, fromBase, toBase, table, first, step, n);
    }

    static void mixFineAttenuatedGlide(float* __restrict out, const float* __restrict in,
                                       const int32_t* curve, int32_t fromBase, int32_t toBase,
                                       const float* table, int first, float step, int n)
    {
        mixCurveGlide(out, in, curve, fromBase, toBase, table, first, step, n);
    }

    static void fineRamp(int32_t* __restrict out, int n, int32_t& accumulator, int32_t slope,
                         int shift)
    {
        auto acc = static_cast<uint32_t>(accumulator);
        const int i = fineRampAvx2(out, n, acc, static_cast<uint32_t>(slope), shift);
        accumulator = static_cast<int32_t>(acc);
        if (i < n) sse2Kernels().fineRamp(out + i, n - i, accumulator, slope, shift);
    }

    static void mixFineRamp(float* first, float* second, const float* __restrict in,
                            int32_t& accumulator, int32_t slope, int shift, int32_t base0,
                            int32_t base1, const float* table, int n)
    {
        auto acc = static_cast<uint32_t>(accumulator);
        const auto step = static_cast<uint32_t>(slope);
        const int j = second ? mixFineRampAvx2<true>(first, second, in, acc, step, shift, base0,
                                                     base1, table, n)
                             : mixFineRampAvx2<false>(first, second, in, acc, step, shift, base0,
                                                      base1, table, n);
        accumulator = static_cast<int32_t>(acc);
        if (j == n) return;
        // Fewer than eight samples are left: through the curve itself.
        int32_t curve[8];
        fineRamp(curve, n - j, accumulator, slope, shift);
        mixFineAttenuated(first + j, second ? second + j : nullptr, in + j, curve, base0, base1,
                          table, n - j);
    }

    static void fineFill(int32_t* out, int n, int32_t value)
    {
        const int i = fineFillAvx2(out, n, value);
        if (i < n) sse2Kernels().fineFill(out + i, n - i, value);
    }

    static void addCentibels(int32_t* __restrict fine, const int16_t* __restrict centibels, int n)
    {
        const int j = addCentibelsAvx2(fine, centibels, n);
        if (j < n) sse2Kernels().addCentibels(fine + j, centibels + j, n - j);
    }

    static void interpolateChunkWide(float* __restrict out, const int16_t* data, int32_t readable,
                                     int32_t& position, int32_t& phase, const int32_t* increments,
                                     int32_t increment, int count)
    {
        OscillatorRun run;
        run.running = phase;
        run = increments ? interpolateAvx2<false>(out, data, readable, position, increments,
                                                  increment, count, run)
                         : interpolateAvx2<true>(out, data, readable, position, increments,
                                                 increment, count, run);
        if (run.k == count) {
            // Nothing left for the narrower loops: only the hand-over of position and phase.
            finishChunk(out, data, position, phase, run, count,
                        [increment](int) { return increment; });
            return;
        }
        interpolateRest(out, data, position, phase, increments, increment, count, run);
    }

    static void filterLanesWide(const Lane* lanes, int count, bool stream, int n)
    {
        // Two vectors of eight fill the group; a part of eight or fewer runs as one.
        if (count > 8) {
            if (stream)
                runLanes8<2, true>(lanes, count, n);
            else
                runLanes8<2, false>(lanes, count, n);
        } else if (count > 0) {
            if (stream)
                runLanes8<1, true>(lanes, count, n);
            else
                runLanes8<1, false>(lanes, count, n);
        }
    }
};

} // namespace

const KernelTable& avx2Kernels()
{
    // The loops without a wider form are those of the SSE2 level.
    static const KernelTable table = [] {
        KernelTable t = sse2Kernels();
        t.level = VectorLevel::kAvx2;
        t.mixScaled = Avx2::mixScaled;
        t.mixScaledPair = Avx2::mixScaledPair;
        t.mixAttenuated = Avx2::mixAttenuated;
        t.mixFineAttenuated = Avx2::mixFineAttenuated;
        t.mixFineRamp = Avx2::mixFineRamp;
        t.mixAttenuatedGlide = Avx2::mixAttenuatedGlide;
        t.mixFineAttenuatedGlide = Avx2::mixFineAttenuatedGlide;
        t.fineRamp = Avx2::fineRamp;
        t.fineFill = Avx2::fineFill;
        t.addCentibels = Avx2::addCentibels;
        t.segments = &kAvx2Segments;
        t.interpolateChunkWide = Avx2::interpolateChunkWide;
        t.interpolatePitchChunk = interpolatePitchAvx2;
        t.filterLanesWide = Avx2::filterLanesWide;
        return t;
    }();
    return table;
}

} // namespace kv9::kernels

#endif
