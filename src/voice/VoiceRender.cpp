// The three render stages of a SoundFont voice. They share the manager's two scratch buffers:
// the oscillator writes floatBuffer, the filter filters it in place, the amplifier mixes it
// into the outputs; shortBuffer carries in turn the pitch curve (cents), the cutoff curve
// (index steps) and the attenuation curve (centibels), each consumed before the next stage
// overwrites it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "voice/FilterGroup.h"
#include "voice/Simd.h"
#include "voice/SoundFontVoice.h"

namespace kv9 {

namespace {

constexpr int32_t kPhaseMask = (1 << kPhaseBits) - 1;

// out[j] += gain × in[j]: the mix of a note at a steady level, four samples at a time where the
// compiler offers vector types.
void mixScaled(float* __restrict out, const float* __restrict in, float gain, int n)
{
    int j = 0;
#if defined(__GNUC__)
    typedef float Float4 __attribute__((vector_size(16)));
    const Float4 g = {gain, gain, gain, gain};
    for (; j + 4 <= n; j += 4) {
        Float4 a, b;
        std::memcpy(&a, out + j, sizeof a);
        std::memcpy(&b, in + j, sizeof b);
        a += g * b;
        std::memcpy(out + j, &a, sizeof a);
    }
#endif
    for (; j < n; ++j)
        out[j] += gain * in[j];
}

// The end of the run of samples equal to curve[j] that starts at j (j < n): the first k > j
// with curve[k] != curve[j], or n. Eight samples are compared at a time.
int runEnd(const int16_t* curve, int j, int n)
{
    const int16_t a = curve[j];
    int k = j + 1;
#if KV9_SSE2
    const __m128i same = _mm_set1_epi16(a);
    for (; k + 8 <= n; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(curve + k));
        const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, same)));
        if (equal != 0xFFFFu) return k + std::countr_one(equal) / 2;
    }
#endif
    while (k < n && curve[k] == a)
        ++k;
    return k;
}

// Interpolates count output samples from data where no sample of them reaches the loop end or
// the sample's end, starting from position and phase (fraction plus pending increment) with
// the increments of each sample (or one increment for all when increments is null), and
// leaves position and phase where the sample-by-sample loop leaves them. The running phase of
// sample k is phase + the increments before k, so the positions of four samples at once are
// prefix sums, and the interpolation s0 + ((s1 - s0) * f >> 14) is computed as
// (s0 * (16384 - f) + s1 * f) >> 14, which is the same number, with both points of a sample
// read as one 32-bit word. The caller keeps the running phase of one chunk within 31 bits.
void interpolateChunk(float* __restrict out, const int16_t* data, int32_t& position,
                      int32_t& phase, const int32_t* increments, int32_t increment, int count)
{
    const int32_t base = position;
    int32_t running = phase; // phase of the next sample, relative to base
    int32_t last = 0;        // increment of the last sample the vectors interpolated
    int k = 0;
#if KV9_SSE2
    static_assert(kPhaseBits == 14, "the interpolation weights are 16-bit pairs");
    const __m128i mask = _mm_set1_epi32(kPhaseMask);
    const __m128i full = _mm_set1_epi32(1 << kPhaseBits);
    const __m128i origin = _mm_set1_epi32(base);
    __m128i next = _mm_set1_epi32(running);
    const __m128i steady = _mm_setr_epi32(0, increment, 2 * increment, 3 * increment);
    const __m128i steadyStep = _mm_set1_epi32(4 * increment);
    for (; k + 4 <= count; k += 4) {
        __m128i before; // increments before each of the four samples, within the four
        __m128i step;   // the four samples' increments together
        if (increments) {
            const __m128i x =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(increments + k));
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
    if (k > 0) {
        running = _mm_cvtsi128_si32(next);
        last = increments ? increments[k - 1] : increment;
    }
#endif
    if (k == count) {
        if (count == 0) return;
        // Normalise as the sample-by-sample loop does: the last sample's position and
        // fraction, with its increment pending.
        const int32_t at = running - last;
        position = base + (at >> kPhaseBits);
        phase = (at & kPhaseMask) + last;
        return;
    }
    // The rest one sample at a time, from the state (base, running), which the first step
    // normalises.
    int32_t p = base;
    int32_t ph = running;
    for (; k < count; ++k) {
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

} // namespace

// Linear interpolation through the 16-bit sample data. Output sample j is read at the position
// reached by the increments of samples 0..j-1: the first output sample is exactly the region's
// first point, and a change of pitch is heard one sample later. The second interpolation point
// may be the loop end or the point after the sample's end; banks hold valid data there.
//
// With a pitch curve the increments are looked up a chunk at a time before the chunk runs:
// the lookups are independent of one another, while the oscillator's phase is a chain from
// sample to sample, and keeping them apart lets the processor overlap the table reads.
template <bool Constant> void SoundFontVoice::runOscillator(int n, int32_t increment)
{
    constexpr int kChunk = 64;
    // The running phase of a chunk: a fraction, a pending increment and the chunk's increments,
    // each at most 2^10 samples in Q14 (+12000 cents).
    static_assert((kChunk + 2) * (int64_t{1} << (kPhaseBits + kPitchRangeCents / 1200)) <
                  INT32_MAX);
    int32_t increments[Constant ? 1 : kChunk];
    float* out = floatBuffer_;
    const int16_t* pitch = shortBuffer_;
    const int16_t* data = data_;
    int32_t position = position_;
    int32_t phase = phase_;
    const int32_t loopLength = loopLength_;
    const int32_t loopEnd = loopEnd_;
    const int32_t end = end_;
    const int32_t limit = loopLength != 0 ? loopEnd : end;
    for (int start = 0; start < n; start += kChunk) {
        const int count = std::min(kChunk, n - start);
        int64_t total = 0; // the chunk's increments together
        if constexpr (Constant) {
            total = int64_t{increment} * count;
        } else {
            for (int k = 0; k < count; ++k) {
                increments[k] = tables_.pitchIncrement(pitch[start + k]);
                total += increments[k];
            }
        }
        auto step = [&](int k) {
            const int32_t s0 = data[position];
            const int32_t s1 = data[position + 1];
            out[start + k] = static_cast<float>(s0 + (((s1 - s0) * phase) >> kPhaseBits));
            if constexpr (Constant) {
                phase += increment;
            } else {
                phase += increments[k];
            }
        };
        if (position + ((phase + total) >> kPhaseBits) < limit) {
            // The whole chunk stays before the loop end (or the sample's end): no checks.
            interpolateChunk(out + start, data, position, phase, Constant ? nullptr : increments,
                             increment, count);
            continue;
        }
        for (int k = 0; k < count; ++k) {
            position += phase >> kPhaseBits;
            phase &= kPhaseMask;
            if (loopLength != 0) {
                while (position >= loopEnd)
                    position -= loopLength;
            } else if (position >= end) {
                // The sample is over: the rest of the block is silent and the voice ends.
                std::fill(out + start + k, out + n, 0.0f);
                state_ = kVoiceIdle;
                position_ = position;
                phase_ = phase;
                return;
            }
            step(k);
        }
    }
    position_ = position;
    phase_ = phase;
}

void SoundFontVoice::renderPitch(int n)
{
    int16_t* curve = shortBuffer_;
    if (pitchFlags_ & kPitchEnvelopeFlag) {
        if (pitchReleased_) {
            pitchEnvelope_.renderRelease(curve, n);
        } else {
            pitchEnvelope_.render(curve, n);
        }
        if (pitchFlags_ & kPitchLfoFlag) {
            vibratoLfo_.renderAdd(curve, n);
            modLfoPitch_.renderAdd(curve, n);
        }
    } else if (pitchFlags_ & kPitchLfoFlag) {
        vibratoLfo_.renderWrite(curve, n); // a stopped vibrato writes the note's pitch
        modLfoPitch_.renderAdd(curve, n);
    } else {
        // A fixed pitch needs no curve: one increment for the whole block.
        const int16_t p =
            static_cast<int16_t>(std::clamp(pitchBase_ + channelPitch_, -32768, 32767));
        runOscillator<true>(n, tables_.pitchIncrement(p));
        return;
    }
    runOscillator<false>(n, 0);
}

void SoundFontVoice::renderFilter(int n, FilterGroup& group)
{
    if (!(filterFlags_ & kFilterOnFlag)) return;
    int16_t* curve = shortBuffer_;
    if (filterFlags_ & kFilterEnvelopeFlag) {
        if (filterReleased_) {
            filterEnvelope_.renderRelease(curve, n);
        } else {
            filterEnvelope_.render(curve, n);
        }
        if ((filterFlags_ & kFilterLfoFlag) && filterLfo_.isRunning())
            filterLfo_.renderAdd(curve, n);
    } else if (filterFlags_ & kFilterLfoFlag) {
        filterLfo_.renderWrite(curve, n);
    }
    // With a moving cutoff the filter reads the curve as its control stream, so the curve must
    // stay in shortBuffer until the group has run.
    group.add(filter_, floatBuffer_, n);
}

void SoundFontVoice::renderAmp(float* const* outputs, int n)
{
    int16_t* curve = shortBuffer_;
    if (state_ != kVoiceReleasing) {
        volumeEnvelope_.render(curve, n);
    } else if (volumeEnvelope_.renderRelease(curve, n)) {
        state_ = kVoiceIdle;
    }
    if (volumeEnvelope_.finished) state_ = kVoiceIdle;
    if ((ampFlags_ & kTremoloFlag) && tremolo_.isRunning()) tremolo_.renderAdd(curve, n);

    const float* in = floatBuffer_;
    float* targets[kOutputCount] = {};
    int32_t bases[kOutputCount] = {};
    int live = 0;
    for (int i = 0; i < outputCount_; ++i) {
        if (!outputs[i] || outputAttenuation_[i] >= kSilenceCentibels) continue;
        targets[live] = outputs[i];
        bases[live] = outputAttenuation_[i];
        ++live;
    }
    if (live == 0 || n <= 0) return;
    // The curve moves slowly (envelope stages, a tremolo of a few hertz), so it is mixed run by
    // run: one gain lookup per output for each stretch of equal attenuation. Sums are formed in
    // 32 bits: a loud channel and a deep envelope never wrap round into full gain.
    for (int j = 0; j < n;) {
        const int16_t a = curve[j];
        const int k = runEnd(curve, j, n);
        for (int i = 0; i < live; ++i)
            mixScaled(targets[i] + j, in + j, tables_.attenuationGain(bases[i] + a), k - j);
        j = k;
    }
}

} // namespace kv9
