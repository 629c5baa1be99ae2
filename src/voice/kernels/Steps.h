// The steps every vector level shares: the sample-by-sample oscillator that finishes a chunk,
// the normalising of its phase, the pitch clamp, the gain of an attenuation and the filter
// group's gather, scalar tail and write-back. Each level's translation unit gets its own copy
// (internal linkage), built with that unit's instruction set, so that no copy built for AVX2 can
// stand in for the one a plain caller runs. No standard-library templates in the AVX2 unit for the
// same reason.
#pragma once

#include <cstdint>

#if !defined(__AVX2__)
#include <algorithm>
#endif

#include "Capacities.h"
#include "voice/FilterGroup.h"
#include "voice/RenderKernels.h"
#include "voice/Simd.h"
#include "voice/kernels/Levels.h"

namespace kv9::kernels {
namespace { // one copy per instruction set

static_assert(kPhaseBits == 14, "the interpolation weights are 16-bit pairs");
static_assert(2 * kPitchRangeCents <= 32767, "pitch indexes are computed in 16 bits");

// The unit built for AVX2 keeps to its own copy; the others take the standard one, whose code
// the gain loops were measured with.
inline int32_t clampTo(int32_t value, int32_t low, int32_t high)
{
#if defined(__AVX2__)
    return value < low ? low : value > high ? high : value;
#else
    return std::clamp(value, low, high);
#endif
}

// The pitch table's index of a pitch in cents, clamped to the table's range.
inline int32_t pitchIndex(int32_t cents)
{
    return clampTo(cents, -kPitchRangeCents, kPitchRangeCents) + kPitchRangeCents;
}

#if KV9_SSE2
// The pitch table's indexes of eight pitches in cents, each clamped as pitchIndex clamps one.
[[gnu::always_inline]] inline __m128i pitchIndexes(__m128i cents)
{
    const __m128i low = _mm_set1_epi16(-kPitchRangeCents);
    const __m128i high = _mm_set1_epi16(kPitchRangeCents);
    return _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(cents, low), high), high);
}

// Whether eight pitch indexes are all equal to the first.
[[gnu::always_inline]] inline bool samePitch(__m128i index)
{
    const __m128i first = _mm_shuffle_epi32(_mm_shufflelo_epi16(index, 0), 0);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(index, first)) == 0xFFFF;
}
#endif

// Whether a chunk of the one-pass oscillator surely stays before limit: bound is the chunk's
// increments at most (count times that of its highest pitch), and the phase it reaches stays
// within 31 bits.
inline bool staysBefore(int32_t position, int32_t phase, int32_t limit, int64_t bound)
{
    return int64_t{phase} + bound <= INT32_MAX &&
           position + ((phase + bound) >> kPhaseBits) < limit;
}

// The oscillator sample by sample from sample k to count, from position and phase (which the
// first step normalises), each sample's increment from increment(k); leaves position and phase
// as the loop leaves them.
template <typename Increment>
inline void interpolateSamples(float* __restrict out, const int16_t* data, int32_t& position,
                               int32_t& phase, int k, int count, Increment increment)
{
    int32_t p = position;
    int32_t ph = phase;
    for (; k < count; ++k) {
        p += ph >> kPhaseBits;
        ph &= kPhaseMask;
        const int32_t s0 = data[p];
        const int32_t s1 = data[p + 1];
        out[k] = static_cast<float>(s0 + (((s1 - s0) * ph) >> kPhaseBits));
        ph += increment(k);
    }
    position = p;
    phase = ph;
}

// Finishes a chunk where a vector loop left off: position and phase as the sample-by-sample
// loop would leave them. A finished chunk is normalised as that loop does (the last sample's
// position and fraction, with its increment pending); the rest runs sample by sample.
template <typename Increment>
inline void finishChunk(float* __restrict out, const int16_t* data, int32_t& position,
                        int32_t& phase, const OscillatorRun& run, int count, Increment increment)
{
    if (run.k == count) {
        if (count == 0) return;
        const int32_t at = run.running - run.last;
        position += at >> kPhaseBits;
        phase = (at & kPhaseMask) + run.last;
        return;
    }
    phase = run.running;
    interpolateSamples(out, data, position, phase, run.k, count, increment);
}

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
template <typename T> inline float attenuationGainOf(const float* table, int32_t base, int32_t c)
{
    return base >= kSilenceCentibels
               ? 0.0f
               : table[clampTo((base << Units<T>::kShift) + c, 0, Units<T>::kLast)];
}

// What a lane of a stream run follows. A filter with a stream follows it through its table from
// its index; a filter keeping its cutoff, run among them, follows a stream that holds index 0 of
// a one-entry table that is its own f: it never moves, looks nothing up and keeps f to the bit.
inline const int16_t* laneStream(const IndexedFilter* f)
{
    return f->control != nullptr ? f->control : FilterGroup::kHeldControl;
}
inline const float* laneCutoffs(const IndexedFilter* f)
{
    return f->control != nullptr ? f->cutoffTable : &f->f;
}
inline int32_t laneIndex(const IndexedFilter* f)
{
    return f->control != nullptr ? f->cutoffIndex : 0;
}

// The filter state of count lanes back into their filters, and for lanes following a stream
// the index and cutoff of the stream's last sample (n - 1), as the filter alone leaves them.
inline void writeBack(IndexedFilter* const* filters, int count, const float* lo, const float* hi,
                      const float* bd, bool stream, int n)
{
    for (int k = 0; k < count; ++k) {
        IndexedFilter* f = filters[k];
        f->low = lo[k];
        f->high = hi[k];
        f->band = bd[k];
        if (stream && f->control != nullptr) {
            f->cutoffIndex = clampTo(f->control[n - 1], 0, kMaxIndex);
            f->f = f->cutoffTable[f->cutoffIndex];
        }
    }
}

// StateVariableFilter::step, as this unit's own copy (the class's inline function could be
// emitted by the AVX2 unit and stand in for every caller's).
inline float filterStep(float x, float fc, float d, float g, float& lo, float& hi, float& bd)
{
    lo = fc * bd + lo;
    hi = x * g - lo - d * bd;
    bd = fc * hi + bd;
    return lo;
}

// The samples i..n - 1 that a vector loop of count lanes leaves (fewer than one of its
// chunks), lane by lane in scalar steps: each lane's state from lo, hi and bd and back into
// them, its cutoff its filter's f, or (following a stream) the table's value for each clamped
// request. The
// scalar step performs exactly the operations of a vector lane, so the bits are the same.
inline void filterTail(IndexedFilter* const* filters, float* const* buffers, int count, float* lo,
                       float* hi, float* bd, bool stream, int i, int n)
{
    for (int k = 0; k < count; ++k) {
        const IndexedFilter& f = *filters[k];
        float* buffer = buffers[k];
        float l = lo[k], h = hi[k], b = bd[k];
        for (int j = i; j < n; ++j) {
            const float c = stream && f.control != nullptr
                                ? f.cutoffTable[clampTo(f.control[j], 0, kMaxIndex)]
                                : f.f;
            buffer[j] = filterStep(buffer[j], c, f.damping, f.inputGain, l, h, b);
        }
        lo[k] = l;
        hi[k] = h;
        bd[k] = b;
    }
}

// The lanes of a vector loop over L filters: the group's members, then member 0 again for the
// lanes past them (whose results are never stored, or stored as member 0's own).
template <int L>
inline void spreadLanes(const FilterGroup::Lane* lanes, int count, IndexedFilter** filters,
                        float** buffers)
{
    for (int k = 0; k < L; ++k) {
        const FilterGroup::Lane& lane = lanes[k < count ? k : 0];
        filters[k] = lane.filter;
        buffers[k] = lane.buffer;
    }
}

// The six values of L filters' state and coefficients, lane by lane: low, high, band, f,
// damping, input gain.
template <int L> inline void gatherStates(IndexedFilter* const* filters, float (&values)[6][L])
{
    for (int k = 0; k < L; ++k) {
        const IndexedFilter* f = filters[k];
        values[0][k] = f->low;
        values[1][k] = f->high;
        values[2][k] = f->band;
        values[3][k] = f->f;
        values[4][k] = f->damping;
        values[5][k] = f->inputGain;
    }
}

} // namespace
} // namespace kv9::kernels
