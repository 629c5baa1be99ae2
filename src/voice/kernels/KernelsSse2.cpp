// The render loops with SSE2: four samples (four lanes) at a time, the rest one at a time as in
// plain code. Every value is computed as the plain loops compute it.
#include "voice/kernels/KernelTable.h"

#if KV9_SSE2

#include <bit>
#include <cstring>

#include "voice/kernels/Levels.h"
#include "voice/kernels/RunMix.h"
#include "voice/kernels/Steps.h"

namespace kv9::kernels {

namespace {

// Where a mix takes each sample's gain: one gain for every sample, or one gain per sample. Both
// mixes run the same loops, so a stretch mixed with per-sample gains gives each sample exactly
// the product and sum it would get in a run of its own.
struct SteadyGain {
    float gain;
    float at(int) const { return gain; }
    __m128 at4(int) const { return _mm_set1_ps(gain); }
};

struct CurveGain {
    const float* gains;
    float at(int j) const { return gains[j]; }
    __m128 at4(int j) const { return _mm_loadu_ps(gains + j); }
};

// A glide's span to - from when its ends are given for every sample: formed for every sample,
// as a fixed glide forms it once.
struct CurveSpan {
    const float* from;
    const float* to;
    float at(int j) const { return to[j] - from[j]; }
    __m128 at4(int j) const { return _mm_sub_ps(_mm_loadu_ps(to + j), _mm_loadu_ps(from + j)); }
};

// first[j] += gain0 × in[j], then (Two) second[j] += gain1 × in[j], four, then one sample at a
// time.
template <bool Two, typename Gain>
void mixInto(float* first, float* second, const float* __restrict in, Gain gain0, Gain gain1, int n)
{
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128 x = _mm_loadu_ps(in + j);
        // The first output is stored before the second is read: when both are one buffer, the
        // second sum builds on the first, as two separate mixes would.
        _mm_storeu_ps(first + j, _mm_add_ps(_mm_loadu_ps(first + j), _mm_mul_ps(gain0.at4(j), x)));
        if constexpr (Two)
            _mm_storeu_ps(second + j,
                          _mm_add_ps(_mm_loadu_ps(second + j), _mm_mul_ps(gain1.at4(j), x)));
    }
    for (; j < n; ++j) {
        first[j] += gain0.at(j) * in[j];
        if constexpr (Two) second[j] += gain1.at(j) * in[j];
    }
}

// Four values of a curve, widened to 32 bits.
[[gnu::always_inline]] inline __m128i curveValues(const int16_t* c)
{
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

[[gnu::always_inline]] inline __m128i curveValues(const int32_t* c)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
}

// The gains of four attenuations a at a level of base below silence: the table's entries at
// base + a clamped to the table, as attenuationGainOf finds each.
template <typename T>
[[gnu::always_inline]] inline __m128 audibleGains(const float* table, int32_t base, __m128i a)
{
    __m128i at = _mm_add_epi32(a, _mm_set1_epi32(base << Units<T>::kShift));
    at = _mm_andnot_si128(_mm_srai_epi32(at, 31), at); // below the table: its first entry
    const __m128i last = _mm_set1_epi32(Units<T>::kLast);
    const __m128i over = _mm_cmpgt_epi32(at, last);
    at = _mm_or_si128(_mm_andnot_si128(over, at), _mm_and_si128(over, last));
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), at);
    return _mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
}

// A stretch of a curve mixed with a gain for every sample, each gain formed where it is used,
// four samples at a time.
// Two outputs at one level share their gains; a level at silence mixes gains of 0.
template <bool Two, typename T>
void mixStretchFour(float* first, float* second, const float* __restrict in, const T* curve,
                    int32_t base0, int32_t base1, const float* table, int n)
{
    const bool silent0 = base0 >= kSilenceCentibels;
    const bool silent1 = base1 >= kSilenceCentibels;
    const bool shared = base1 == base0;
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128i a = curveValues(curve + j);
        const __m128 gain0 = silent0 ? _mm_setzero_ps() : audibleGains<T>(table, base0, a);
        const __m128 x = _mm_loadu_ps(in + j);
        // The first output is stored before the second is read, as in mixScaledPair.
        _mm_storeu_ps(first + j, _mm_add_ps(_mm_loadu_ps(first + j), _mm_mul_ps(gain0, x)));
        if constexpr (Two) {
            const __m128 gain1 = shared    ? gain0
                                 : silent1 ? _mm_setzero_ps()
                                           : audibleGains<T>(table, base1, a);
            _mm_storeu_ps(second + j, _mm_add_ps(_mm_loadu_ps(second + j), _mm_mul_ps(gain1, x)));
        }
    }
    for (; j < n; ++j) {
        first[j] += attenuationGainOf<T>(table, base0, curve[j]) * in[j];
        if constexpr (Two) second[j] += attenuationGainOf<T>(table, base1, curve[j]) * in[j];
    }
}

// The mix of a whole attenuation curve four samples at a time, each sample exactly as
// mixStretchFour mixes it: four values equal to the last one seen reuse its gains (a level
// held or moving slowly), any other four look theirs up.
template <bool Two, typename T>
void mixCurveFour(float* first, float* second, const float* __restrict in, const T* curve,
                  int32_t base0, int32_t base1, const float* table, int n)
{
    if (n < 4) {
        mixStretchFour<Two>(first, second, in, curve, base0, base1, table, n);
        return;
    }
    const bool silent0 = base0 >= kSilenceCentibels;
    const bool silent1 = base1 >= kSilenceCentibels;
    const bool shared = base1 == base0;
    __m128i held = _mm_set1_epi32(curve[0]);
    __m128 steady0 = _mm_set1_ps(attenuationGainOf<T>(table, base0, curve[0]));
    __m128 steady1 = _mm_set1_ps(attenuationGainOf<T>(table, base1, curve[0]));
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128i a = curveValues(curve + j);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, held)) != 0xFFFF) {
            steady0 = silent0 ? _mm_setzero_ps() : audibleGains<T>(table, base0, a);
            if constexpr (Two) {
                steady1 = shared    ? steady0
                          : silent1 ? _mm_setzero_ps()
                                    : audibleGains<T>(table, base1, a);
            }
            const __m128 x = _mm_loadu_ps(in + j);
            _mm_storeu_ps(first + j, _mm_add_ps(_mm_loadu_ps(first + j), _mm_mul_ps(steady0, x)));
            if constexpr (Two)
                _mm_storeu_ps(second + j,
                              _mm_add_ps(_mm_loadu_ps(second + j), _mm_mul_ps(steady1, x)));
            // The last sample's value and gains stand for the next four.
            held = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 3, 3));
            steady0 = _mm_shuffle_ps(steady0, steady0, _MM_SHUFFLE(3, 3, 3, 3));
            if constexpr (Two) steady1 = _mm_shuffle_ps(steady1, steady1, _MM_SHUFFLE(3, 3, 3, 3));
            continue;
        }
        const __m128 x = _mm_loadu_ps(in + j);
        // The first output is stored before the second is read, as in mixScaledPair.
        _mm_storeu_ps(first + j, _mm_add_ps(_mm_loadu_ps(first + j), _mm_mul_ps(steady0, x)));
        if constexpr (Two)
            _mm_storeu_ps(second + j, _mm_add_ps(_mm_loadu_ps(second + j), _mm_mul_ps(steady1, x)));
    }
    mixStretchFour<Two>(first + j, Two ? second + j : nullptr, in + j, curve + j, base0, base1,
                        table, n - j);
}

// mixFineRamp four samples at a time, the ramp's values formed where they are used; answers
// the samples done, with acc moved past them.
template <bool Two>
int mixFineRampFour(float* first, float* second, const float* __restrict in, uint32_t& acc,
                    uint32_t step, int shift, int32_t base0, int32_t base1, const float* table,
                    int n)
{
    const bool silent0 = base0 >= kSilenceCentibels;
    const bool silent1 = base1 >= kSilenceCentibels;
    const bool shared = base1 == base0;
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto s = static_cast<int32_t>(step);
    __m128i levels = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(acc)),
                                   _mm_setr_epi32(s, static_cast<int32_t>(step * 2),
                                                  static_cast<int32_t>(step * 3),
                                                  static_cast<int32_t>(step * 4)));
    const __m128i ahead = _mm_set1_epi32(static_cast<int32_t>(step * 4));
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128i a = _mm_sra_epi32(levels, count);
        const __m128 gain0 = silent0 ? _mm_setzero_ps() : audibleGains<int32_t>(table, base0, a);
        const __m128 x = _mm_loadu_ps(in + j);
        // The first output is stored before the second is read, as in mixScaledPair.
        _mm_storeu_ps(first + j, _mm_add_ps(_mm_loadu_ps(first + j), _mm_mul_ps(gain0, x)));
        if constexpr (Two) {
            const __m128 gain1 = shared    ? gain0
                                 : silent1 ? _mm_setzero_ps()
                                           : audibleGains<int32_t>(table, base1, a);
            _mm_storeu_ps(second + j, _mm_add_ps(_mm_loadu_ps(second + j), _mm_mul_ps(gain1, x)));
        }
        levels = _mm_add_epi32(levels, ahead);
    }
    acc += step * static_cast<uint32_t>(j);
    return j;
}

template <typename T>
void mixCurveDirect(float* first, float* second, const float* __restrict in, const T* curve,
                    int32_t base0, int32_t base1, const float* table, int n)
{
    if (second)
        mixCurveFour<true>(first, second, in, curve, base0, base1, table, n);
    else
        mixCurveFour<false>(first, nullptr, in, curve, base0, base1, table, n);
}

// out[j] += (from + span × w) × in[j] with w = (first + j) × step.
template <typename From, typename Span>
void mixGlide(float* __restrict out, const float* __restrict in, From from, Span span, int first,
              float step, int n)
{
    int j = 0;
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
    for (; j < n; ++j) {
        const float w = static_cast<float>(first + j) * step;
        const float g = from.at(j) + span.at(j) * w;
        out[j] += g * in[j];
    }
}

// Four samples at phases (relative to the data at origin), both points of each read as one
// 32-bit word.
[[gnu::always_inline]] inline void interpolateFourAt(float* __restrict out, const int16_t* data,
                                                     __m128i origin, __m128i phases)
{
    alignas(16) int32_t points[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(points),
                    _mm_add_epi32(origin, _mm_srai_epi32(phases, kPhaseBits)));
    int32_t words[4];
    for (int m = 0; m < 4; ++m)
        std::memcpy(&words[m], data + points[m], sizeof(int32_t));
    const __m128i pairs = _mm_setr_epi32(words[0], words[1], words[2], words[3]);
    const __m128i f = _mm_and_si128(phases, _mm_set1_epi32(kPhaseMask));
    const __m128i weights =
        _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(1 << kPhaseBits), f), _mm_slli_epi32(f, 16));
    const __m128i value = _mm_srai_epi32(_mm_madd_epi16(pairs, weights), kPhaseBits);
    _mm_storeu_ps(out, _mm_cvtepi32_ps(value));
}

// The phases of four samples ahead of the first (the sums of the increments of the samples
// before each) from their increments x; step becomes the four increments' sum in every lane.
[[gnu::always_inline]] inline __m128i phasesAhead(__m128i x, __m128i& step)
{
    __m128i sum = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 8));
    step = _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_slli_si128(sum, 4);
}

// Four samples at a time; the positions of the four are prefix sums of their increments.
[[gnu::always_inline]] inline void interpolateFour(float* __restrict out, const int16_t* data,
                                                   int32_t base, const int32_t* increments,
                                                   int32_t increment, int count, OscillatorRun& run)
{
    const __m128i origin = _mm_set1_epi32(base);
    const __m128i steady = _mm_setr_epi32(0, increment, 2 * increment, 3 * increment);
    const __m128i steadyStep = _mm_set1_epi32(4 * increment);
    __m128i next = _mm_set1_epi32(run.running);
    int k = run.k;
    for (; k + 4 <= count; k += 4) {
        __m128i before;
        __m128i step;
        if (increments) {
            before = phasesAhead(_mm_loadu_si128(reinterpret_cast<const __m128i*>(increments + k)),
                                 step);
        } else {
            before = steady;
            step = steadyStep;
        }
        interpolateFourAt(out + k, data, origin, _mm_add_epi32(next, before));
        next = _mm_add_epi32(next, step);
    }
    if (k > run.k) {
        run.running = _mm_cvtsi128_si32(next);
        run.last = increments ? increments[k - 1] : increment;
        run.k = k;
    }
}

// The highest of count pitches in cents, at least -kPitchRangeCents.
inline int highestPitch(const int16_t* cents, int count)
{
    int highest = -kPitchRangeCents;
    int j = 0;
    if (count >= 8) {
        __m128i top = _mm_set1_epi16(-kPitchRangeCents);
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

// The increments of eight samples of pitch indexes index, isFirst marking those equal to the
// first, into x0 (the first four) and x1; last becomes the eighth's. Where the pitch steps once
// within the eight (the usual way a slow curve moves on), every sample has the first's pitch or
// the last's: two lookups and a blend.
[[gnu::always_inline]] inline void pitchGroupIncrements(__m128i index, __m128i isFirst,
                                                        const int32_t* table, __m128i& x0,
                                                        __m128i& x1, int32_t& last)
{
    const int lastIndex = _mm_extract_epi16(index, 7);
    const __m128i isLast = _mm_cmpeq_epi16(index, _mm_set1_epi16(static_cast<int16_t>(lastIndex)));
    if (_mm_movemask_epi8(_mm_or_si128(isFirst, isLast)) == 0xFFFF) {
        last = table[lastIndex];
        const __m128i firstValue = _mm_set1_epi32(table[_mm_cvtsi128_si32(index) & 0xFFFF]);
        const __m128i lastValue = _mm_set1_epi32(last);
        const __m128i low = _mm_unpacklo_epi16(isFirst, isFirst);
        const __m128i high = _mm_unpackhi_epi16(isFirst, isFirst);
        x0 = _mm_or_si128(_mm_and_si128(low, firstValue), _mm_andnot_si128(low, lastValue));
        x1 = _mm_or_si128(_mm_and_si128(high, firstValue), _mm_andnot_si128(high, lastValue));
        return;
    }
    alignas(16) uint16_t indexes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(indexes), index);
    last = table[indexes[7]];
    x0 = _mm_setr_epi32(table[indexes[0]], table[indexes[1]], table[indexes[2]], table[indexes[3]]);
    x1 = _mm_setr_epi32(table[indexes[4]], table[indexes[5]], table[indexes[6]], last);
}

// Whether eight pitches in cents hold at most two table indexes, the first's and the last's.
inline bool slowPitch(__m128i cents)
{
    const __m128i index = pitchIndexes(cents);
    const __m128i isFirst =
        _mm_cmpeq_epi16(index, _mm_shuffle_epi32(_mm_shufflelo_epi16(index, 0), 0));
    const __m128i isLast =
        _mm_cmpeq_epi16(index, _mm_set1_epi16(static_cast<int16_t>(_mm_extract_epi16(index, 7))));
    return _mm_movemask_epi8(_mm_or_si128(isFirst, isLast)) == 0xFFFF;
}

// interpolatePitchChunk at SSE2: eight samples of the curve at a time, four at a time through
// the data. Eights of one pitch, and every following eight of the same cents, step by one
// increment without looking at the curve again.
bool interpolatePitchSse2(float* __restrict out, const int16_t* data, int32_t, int32_t limit,
                          int32_t& position, int32_t& phase, const int16_t* cents,
                          const int32_t* table, int count)
{
    // A curve that moves on every sample (a sweep, a deep fast modulation) looks its increments
    // up faster in a pass of their own: a chunk whose first eight holds more than two pitches
    // is left to it.
    if (count >= 8 && !slowPitch(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cents))))
        return false;
    // Increments grow with the pitch: none of the chunk's exceeds that of its highest pitch.
    const int64_t bound = int64_t{count} * table[pitchIndex(highestPitch(cents, count))];
    if (!staysBefore(position, phase, limit, bound)) return false;

    const __m128i origin = _mm_set1_epi32(position);
    __m128i next = _mm_set1_epi32(phase);
    int32_t last = 0; // the increment of the sample before k
    int k = 0;
    while (k + 8 <= count) {
        const __m128i index =
            pitchIndexes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cents + k)));
        const __m128i isFirst =
            _mm_cmpeq_epi16(index, _mm_shuffle_epi32(_mm_shufflelo_epi16(index, 0), 0));
        if (_mm_movemask_epi8(isFirst) == 0xFFFF) {
            last = table[_mm_cvtsi128_si32(index) & 0xFFFF];
            const __m128i same = _mm_set1_epi16(cents[k]);
            int end = k + 8;
            while (end + 8 <= count &&
                   _mm_movemask_epi8(_mm_cmpeq_epi16(
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(cents + end)), same)) ==
                       0xFFFF)
                end += 8;
            const __m128i before = _mm_setr_epi32(0, last, 2 * last, 3 * last);
            const __m128i step = _mm_set1_epi32(4 * last);
            for (; k < end; k += 4) {
                interpolateFourAt(out + k, data, origin, _mm_add_epi32(next, before));
                next = _mm_add_epi32(next, step);
            }
            continue;
        }
        __m128i x[2];
        pitchGroupIncrements(index, isFirst, table, x[0], x[1], last);
        for (int h = 0; h < 2; ++h, k += 4) {
            __m128i step;
            const __m128i before = phasesAhead(x[h], step);
            interpolateFourAt(out + k, data, origin, _mm_add_epi32(next, before));
            next = _mm_add_epi32(next, step);
        }
    }
    finishChunk(out, data, position, phase, OscillatorRun{k, _mm_cvtsi128_si32(next), last}, count,
                [cents, table](int s) { return table[pitchIndex(cents[s])]; });
    return true;
}

// The oscillator from where a wider loop left off (run), four samples at a time, then sample
// by sample.
[[gnu::always_inline]] inline void interpolateFrom(float* __restrict out, const int16_t* data,
                                                   int32_t& position, int32_t& phase,
                                                   const int32_t* increments, int32_t increment,
                                                   int count, OscillatorRun run)
{
    interpolateFour(out, data, position, increments, increment, count, run);
    if (increments)
        finishChunk(out, data, position, phase, run, count,
                    [increments](int k) { return increments[k]; });
    else
        finishChunk(out, data, position, phase, run, count, [increment](int) { return increment; });
}

// Q vectors of four lanes, each lane one filter. Unused lanes of the last vector repeat the
// first filter's input and state; nothing they compute is stored. Stream: the lanes follow
// their control streams (the cutoff moves per sample), else each keeps its f.
template <int Q, bool Stream> void runLanes(const FilterGroup::Lane* lanes, int count, int n)
{
    constexpr int L = 4 * Q;
    IndexedFilter* filters[L];
    float* buffers[L];
    spreadLanes<L>(lanes, count, filters, buffers);
    __m128 lo[Q], hi[Q], bd[Q], fc[Q], d[Q], g[Q];
    {
        alignas(16) float values[6][L];
        gatherStates<L>(filters, values);
        for (int q = 0; q < Q; ++q) {
            lo[q] = _mm_load_ps(values[0] + 4 * q);
            hi[q] = _mm_load_ps(values[1] + 4 * q);
            bd[q] = _mm_load_ps(values[2] + 4 * q);
            fc[q] = _mm_load_ps(values[3] + 4 * q);
            d[q] = _mm_load_ps(values[4] + 4 * q);
            g[q] = _mm_load_ps(values[5] + 4 * q);
        }
    }
    // The cutoff of a lane following a stream: the table's value for each clamped request,
    // looked up in scalar code off the vectors' feedback path.
    const int16_t* streams[L] = {};
    const float* tables[L] = {};
    if constexpr (Stream) {
        for (int k = 0; k < L; ++k) {
            streams[k] = laneStream(filters[k]);
            tables[k] = laneCutoffs(filters[k]);
        }
    }
    // Per pair of lanes, the index each lane last followed, in all four places of the lane.
    // A lane's f is the table's value for its index (FilterGroup::add sees to it), so fc
    // starts as the cutoffs of these indexes.
    __m128i held[Stream ? 2 * Q : 1];
    if constexpr (Stream) {
        for (int h = 0; h < 2 * Q; ++h) {
            const auto a = static_cast<int16_t>(laneIndex(filters[2 * h]));
            const auto b = static_cast<int16_t>(laneIndex(filters[2 * h + 1]));
            held[h] = _mm_setr_epi16(a, a, a, a, b, b, b, b);
        }
    }
    auto step = [&](int q, __m128 x, __m128 c) {
        lo[q] = _mm_add_ps(_mm_mul_ps(c, bd[q]), lo[q]);
        hi[q] = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(x, g[q]), lo[q]), _mm_mul_ps(d[q], bd[q]));
        bd[q] = _mm_add_ps(_mm_mul_ps(c, hi[q]), bd[q]);
        return lo[q];
    };

    // Four samples of P vectors from vector v0 on: each lane's four inputs are loaded as one
    // vector and turned into four vectors of one sample across the lanes, which the results
    // then replace, and back again. All Q vectors go through one chunk with every loop
    // unrolled, so that every vector's index is fixed when the code is built and its state can
    // stay in registers; a loop over pairs of vectors kept all of the state in memory, a store
    // and a load on every step of the recursion.
    auto chunk = [&]<int P>(int v0, int i) {
        __m128 x[P][4];
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p) {
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                x[p][k] = _mm_loadu_ps(buffers[4 * (v0 + p) + k] + i);
            _MM_TRANSPOSE4_PS(x[p][0], x[p][1], x[p][2], x[p][3]);
        }
        // The four requests of each lane, clamped to 0..127 eight at a time: lane k's request
        // for sample s at index[4 * k + s]. A vector whose lanes all keep the index they had
        // (the usual case: an envelope or LFO moves the index every few hundred samples) keeps
        // its cutoffs and looks nothing up.
        alignas(16) uint16_t index[Stream ? 16 * P : 1];
        bool steady[P] = {};
        if constexpr (Stream) {
            const __m128i low = _mm_setzero_si128();
            const __m128i high = _mm_set1_epi16(kMaxIndex);
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p) {
                __m128i requests[2];
                int same = 0xFFFF;
#pragma GCC unroll 2
                for (int h = 0; h < 2; ++h) {
                    const int k = 4 * (v0 + p) + 2 * h;
                    int64_t first, second;
                    std::memcpy(&first, streams[k] + i, sizeof first);
                    std::memcpy(&second, streams[k + 1] + i, sizeof second);
                    requests[h] = _mm_set_epi64x(second, first);
                    same &= _mm_movemask_epi8(_mm_cmpeq_epi16(requests[h], held[2 * (v0 + p) + h]));
                }
                // A held index lies in 0..127, so requests equal to it need no clamping: only
                // a vector whose requests differ is clamped and compared again.
                if (same != 0xFFFF) {
                    same = 0xFFFF;
#pragma GCC unroll 2
                    for (int h = 0; h < 2; ++h) {
                        requests[h] = _mm_min_epi16(_mm_max_epi16(requests[h], low), high);
                        same &=
                            _mm_movemask_epi8(_mm_cmpeq_epi16(requests[h], held[2 * (v0 + p) + h]));
                    }
                }
                steady[p] = same == 0xFFFF;
                if (!steady[p]) {
#pragma GCC unroll 2
                    for (int h = 0; h < 2; ++h) {
                        _mm_store_si128(reinterpret_cast<__m128i*>(index + 16 * p + 8 * h),
                                        requests[h]);
                        // Each lane's last request, over all four of its places.
                        held[2 * (v0 + p) + h] = _mm_shufflehi_epi16(
                            _mm_shufflelo_epi16(requests[h], _MM_SHUFFLE(3, 3, 3, 3)),
                            _MM_SHUFFLE(3, 3, 3, 3));
                    }
                }
            }
        }
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s) {
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p) {
                if (Stream && !steady[p]) {
                    // fc keeps the last sample's cutoffs for the chunks that follow.
                    const int b = 4 * (v0 + p);
                    const uint16_t* at = index + 16 * p + s;
                    fc[v0 + p] = _mm_setr_ps(tables[b][at[0]], tables[b + 1][at[4]],
                                             tables[b + 2][at[8]], tables[b + 3][at[12]]);
                }
                x[p][s] = step(v0 + p, x[p][s], fc[v0 + p]);
            }
        }
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p) {
            _MM_TRANSPOSE4_PS(x[p][0], x[p][1], x[p][2], x[p][3]);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                if (4 * (v0 + p) + k < count) _mm_storeu_ps(buffers[4 * (v0 + p) + k] + i, x[p][k]);
        }
    };
    int i = 0;
    for (; i + 4 <= n; i += 4)
        chunk.template operator()<Q>(0, i);
    alignas(16) float values[3][L];
    for (int q = 0; q < Q; ++q) {
        _mm_store_ps(values[0] + 4 * q, lo[q]);
        _mm_store_ps(values[1] + 4 * q, hi[q]);
        _mm_store_ps(values[2] + 4 * q, bd[q]);
    }
    filterTail(filters, buffers, count, values[0], values[1], values[2], Stream, i, n);
    writeBack(filters, count, values[0], values[1], values[2], Stream, n);
}

template <bool Stream> void runVectors(const FilterGroup::Lane* lanes, int count, int n)
{
    // Up to four independent vectors keep the processor's arithmetic units busy while each
    // recursion waits on its previous sample.
    if (count > 12) {
        runLanes<4, Stream>(lanes, count, n);
    } else if (count > 8) {
        runLanes<3, Stream>(lanes, count, n);
    } else if (count > 4) {
        runLanes<2, Stream>(lanes, count, n);
    } else if (count > 0) {
        runLanes<1, Stream>(lanes, count, n);
    }
}

struct Sse2 {
    static void mixScaled(float* __restrict out, const float* __restrict in, float gain, int n)
    {
        mixInto<false>(out, nullptr, in, SteadyGain{gain}, SteadyGain{gain}, n);
    }

    static void mixScaledPair(float* first, float* second, const float* __restrict in, float gain0,
                              float gain1, int n)
    {
        mixInto<true>(first, second, in, SteadyGain{gain0}, SteadyGain{gain1}, n);
    }

    static void mixRamped(float* __restrict out, const float* __restrict in, float from, float to,
                          int first, float step, int n)
    {
        mixGlide(out, in, SteadyGain{from}, SteadyGain{to - from}, first, step, n);
    }

    static void mixCurve(float* first, float* second, const float* __restrict in,
                         const float* __restrict gains0, const float* __restrict gains1, int n)
    {
        if (second)
            mixInto<true>(first, second, in, CurveGain{gains0}, CurveGain{gains1}, n);
        else
            mixInto<false>(first, nullptr, in, CurveGain{gains0}, CurveGain{gains0}, n);
    }

    static void mixRampedCurve(float* __restrict out, const float* __restrict in,
                               const float* __restrict from, const float* __restrict to, int first,
                               float step, int n)
    {
        mixGlide(out, in, CurveGain{from}, CurveSpan{from, to}, first, step, n);
    }

    // A stretch of the curve under a glide: as mixRampedCurve mixes it from each sample's
    // gains, the gains formed where they are used.
    template <typename T>
    static void mixGlideStretch(float* __restrict out, const float* __restrict in, const T* curve,
                                int32_t fromBase, int32_t toBase, const float* table, int first,
                                float step, int n)
    {
        const bool fromSilent = fromBase >= kSilenceCentibels;
        const bool toSilent = toBase >= kSilenceCentibels;
        const __m128 s = _mm_set1_ps(step);
        __m128i index = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i four = _mm_set1_epi32(4);
        int j = 0;
        for (; j + 4 <= n; j += 4) {
            const __m128i a = curveValues(curve + j);
            const __m128 from = fromSilent ? _mm_setzero_ps() : audibleGains<T>(table, fromBase, a);
            const __m128 to = toSilent ? _mm_setzero_ps() : audibleGains<T>(table, toBase, a);
            const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(index), s);
            const __m128 g = _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), w));
            _mm_storeu_ps(out + j,
                          _mm_add_ps(_mm_loadu_ps(out + j), _mm_mul_ps(g, _mm_loadu_ps(in + j))));
            index = _mm_add_epi32(index, four);
        }
        for (; j < n; ++j) {
            const float from = attenuationGainOf<T>(table, fromBase, curve[j]);
            const float to = attenuationGainOf<T>(table, toBase, curve[j]);
            const float w = static_cast<float>(first + j) * step;
            out[j] += (from + (to - from) * w) * in[j];
        }
    }

    template <typename T>
    static void mixStretch(float* first, float* second, const float* __restrict in, const T* curve,
                           int32_t base0, int32_t base1, const float* table, int count)
    {
        if (second)
            mixStretchFour<true>(first, second, in, curve, base0, base1, table, count);
        else
            mixStretchFour<false>(first, nullptr, in, curve, base0, base1, table, count);
    }

    static void fineRamp(int32_t* __restrict out, int n, int32_t& accumulator, int32_t slope,
                         int shift)
    {
        auto acc = static_cast<uint32_t>(accumulator);
        const auto step = static_cast<uint32_t>(slope);
        int i = 0;
        if (n >= 4) {
            const __m128i count = _mm_cvtsi32_si128(shift);
            __m128i levels = _mm_add_epi32(
                _mm_set1_epi32(static_cast<int32_t>(acc)),
                _mm_setr_epi32(static_cast<int32_t>(step), static_cast<int32_t>(step * 2),
                               static_cast<int32_t>(step * 3), static_cast<int32_t>(step * 4)));
            const __m128i ahead = _mm_set1_epi32(static_cast<int32_t>(step * 4));
            for (; i + 4 <= n; i += 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sra_epi32(levels, count));
                levels = _mm_add_epi32(levels, ahead);
            }
            acc += step * static_cast<uint32_t>(i);
        }
        for (; i < n; ++i) {
            acc += step;
            out[i] = static_cast<int32_t>(acc) >> shift;
        }
        accumulator = static_cast<int32_t>(acc);
    }

    static void mixFineRamp(float* first, float* second, const float* __restrict in,
                            int32_t& accumulator, int32_t slope, int shift, int32_t base0,
                            int32_t base1, const float* table, int n)
    {
        auto acc = static_cast<uint32_t>(accumulator);
        const auto step = static_cast<uint32_t>(slope);
        const int j = second ? mixFineRampFour<true>(first, second, in, acc, step, shift, base0,
                                                     base1, table, n)
                             : mixFineRampFour<false>(first, second, in, acc, step, shift, base0,
                                                      base1, table, n);
        accumulator = static_cast<int32_t>(acc);
        if (j == n) return;
        // Fewer than four samples are left: through the curve itself.
        int32_t curve[4];
        fineRamp(curve, n - j, accumulator, slope, shift);
        if (second)
            mixStretchFour<true>(first + j, second + j, in + j, curve, base0, base1, table, n - j);
        else
            mixStretchFour<false>(first + j, nullptr, in + j, curve, base0, base1, table, n - j);
    }

    static void fineFill(int32_t* out, int n, int32_t value)
    {
        int i = 0;
        const __m128i v = _mm_set1_epi32(value);
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        for (; i < n; ++i)
            out[i] = value;
    }

    static void addCentibels(int32_t* __restrict fine, const int16_t* __restrict centibels, int n)
    {
        int j = 0;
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
        for (; j < n; ++j)
            fine[j] += int32_t{centibels[j]} * (1 << kFineCentibelBits);
    }

    static int runEnd(const int16_t* curve, int j, int n)
    {
        const int16_t a = curve[j];
        int k = j + 1;
        const __m128i same = _mm_set1_epi16(a);
        for (; k + 8 <= n; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(curve + k));
            const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, same)));
            if (equal != 0xFFFFu) return k + std::countr_one(equal) / 2;
        }
        while (k < n && curve[k] == a)
            ++k;
        return k;
    }

    static int runEnd(const int32_t* curve, int j, int n)
    {
        const int32_t a = curve[j];
        int k = j + 1;
        const __m128i same = _mm_set1_epi32(a);
        for (; k + 4 <= n; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(curve + k));
            const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi32(v, same)));
            if (equal != 0xFFFFu) return k + std::countr_one(equal) / 4;
        }
        while (k < n && curve[k] == a)
            ++k;
        return k;
    }
    static int runEnd16(const int16_t* curve, int j, int n) { return runEnd(curve, j, n); }
    static int runEnd32(const int32_t* curve, int j, int n) { return runEnd(curve, j, n); }

    static int64_t pitchIncrements(int32_t* __restrict out, const int16_t* cents, int count,
                                   const int32_t* table)
    {
        int64_t total = 0;
        int k = 0;
        for (; k + 8 <= count; k += 8) {
            const __m128i index =
                pitchIndexes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cents + k)));
            // A pitch curve moves by a cent every hundred samples or so: eight equal indexes
            // take one lookup.
            if (samePitch(index)) {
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
        for (; k < count; ++k) {
            out[k] = table[pitchIndex(cents[k])];
            total += out[k];
        }
        return total;
    }

    static void interpolateChunk(float* __restrict out, const int16_t* data, int32_t,
                                 int32_t& position, int32_t& phase, const int32_t* increments,
                                 int32_t increment, int count)
    {
        OscillatorRun run;
        run.running = phase;
        interpolateFrom(out, data, position, phase, increments, increment, count, run);
    }

    static void filterLanes(const FilterGroup::Lane* lanes, int count, bool stream, int n)
    {
        if (stream)
            runVectors<true>(lanes, count, n);
        else
            runVectors<false>(lanes, count, n);
    }
};

using Runs = RunMixes<Sse2>;

constexpr KernelTable kSse2 = {
    VectorLevel::kSse2,
    Sse2::mixScaled,
    Sse2::mixScaledPair,
    Sse2::mixRamped,
    Sse2::mixCurve,
    Sse2::mixRampedCurve,
    mixCurveDirect<int16_t>,
    mixCurveDirect<int32_t>,
    Sse2::mixFineRamp,
    Runs::mixAttenuatedGlide,
    Runs::mixFineAttenuatedGlide,
    Sse2::fineRamp,
    Sse2::fineFill,
    Sse2::addCentibels,
    &kSse2Segments,
    Sse2::runEnd16,
    Sse2::runEnd32,
    Sse2::pitchIncrements,
    Sse2::interpolateChunk,
    nullptr,
    interpolatePitchSse2,
    Sse2::filterLanes,
    nullptr,
};

} // namespace

void interpolateRest(float* __restrict out, const int16_t* data, int32_t& position, int32_t& phase,
                     const int32_t* increments, int32_t increment, int count,
                     const OscillatorRun& run)
{
    interpolateFrom(out, data, position, phase, increments, increment, count, run);
}

const KernelTable& sse2Kernels()
{
    return kSse2;
}

} // namespace kv9::kernels

#endif
