// The three render stages of a SoundFont voice. The voice renders through the two scratch
// buffers of its slot in the manager's render group: the oscillator writes floatBuffer, the
// filter (run with the group's other filters) filters it in place, the amplifier mixes it into
// the outputs; shortBuffer carries in turn the pitch curve (cents), the cutoff curve (index
// steps, read when the group's filters run) and the attenuation curve (centibels), each
// consumed before the next stage overwrites it.
#include <algorithm>
#include <cstdint>

#include "voice/FilterGroup.h"
#include "voice/FixedPoint.h"
#include "voice/RenderKernels.h"
#include "voice/SoundFontVoice.h"

namespace kv9 {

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
    // Every point up to the sample's end, the guard point included, lies inside the bank's
    // data, also beyond a loop's end.
    const int32_t readable = end + 1;
    for (int start = 0; start < n; start += kChunk) {
        const int count = std::min(kChunk, n - start);
        int64_t total = 0; // the chunk's increments together
        if constexpr (Constant) {
            // The rest of the block in one pass where it surely stays before the limit and its
            // phase within 31 bits: the vector loops then run without a break every chunk.
            const int64_t rest = int64_t{increment} * (n - start);
            if (phase + rest <= INT32_MAX && position + ((phase + rest) >> kPhaseBits) < limit) {
                interpolateChunk(out + start, data, readable, position, phase, nullptr, increment,
                                 n - start);
                break;
            }
            total = int64_t{increment} * count;
        } else {
            // Likewise the whole block, where its highest pitch bounds it before the limit.
            if (start == 0 && n > kChunk && limit - position > n &&
                interpolatePitchChunk(out, data, readable, limit, position, phase, pitch,
                                      tables_.pitchTable, n))
                break;
            // With vectors, a chunk bounded before the limit by its highest pitch runs in one pass
            // that looks its increments up as it goes. A limit less than a point per sample
            // away (a short loop) is not worth bounding: the chunk would rarely stay before it.
            if (limit - position > count &&
                interpolatePitchChunk(out + start, data, readable, limit, position, phase,
                                      pitch + start, tables_.pitchTable, count))
                continue;
            total = pitchIncrements(increments, pitch + start, count, tables_.pitchTable);
        }
        auto incrementOf = [&](int k) {
            if constexpr (Constant) {
                return increment;
            } else {
                return increments[k];
            }
        };
        if (position + ((phase + total) >> kPhaseBits) < limit) {
            // The whole chunk stays before the loop end (or the sample's end): no checks.
            interpolateChunk(out + start, data, readable, position, phase,
                             Constant ? nullptr : increments, increment, count);
            continue;
        }
        for (int k = 0; k < count;) {
            // The samples from k on that stay before the limit still need no checks.
            int m = 0;
            for (int64_t ahead = phase; k + m < count && position + (ahead >> kPhaseBits) < limit;
                 ++m)
                ahead += incrementOf(k + m);
            if (m > 0) {
                interpolateChunk(out + start + k, data, readable, position, phase,
                                 Constant ? nullptr : increments + k, increment, m);
                k += m;
                if (k == count) break;
            }
            // Sample k reaches the limit: the loop wraps, or the sample ends.
            position += phase >> kPhaseBits;
            phase &= kPhaseMask;
            if (loopLength != 0) {
                // Back into the loop by whole loop lengths in one step: a short loop at a high
                // pitch wraps many times within one sample.
                if (position >= loopEnd)
                    position = loopEnd - loopLength + (position - loopEnd) % loopLength;
            } else if (position >= end) {
                // The sample is over: the rest of the block is silent and the voice ends with
                // it. The amplifier ends the voice, after it has mixed what came before in the
                // state the voice was in (a release stays a release to its last sample), and
                // mixes nothing from here on (the filter would ring on for the rest of the
                // block, as long as the block happens to be).
                std::fill(out + start + k, out + n, 0.0f);
                soundEnd_ = start + k;
                position_ = position;
                phase_ = phase;
                return;
            }
            const int32_t s0 = data[position];
            const int32_t s1 = data[position + 1];
            out[start + k] = static_cast<float>(s0 + (((s1 - s0) * phase) >> kPhaseBits));
            phase += incrementOf(k);
            ++k;
        }
    }
    position_ = position;
    phase_ = phase;
}

void SoundFontVoice::renderPitch(int n)
{
    soundEnd_ = n;
    int16_t* curve = shortBuffer_;
    if (pitchFlags_ & kPitchEnvelopeFlag) {
        const bool lfos = (pitchFlags_ & kPitchLfoFlag) != 0;
        int16_t sustain = 0;
        if (lfos && !pitchReleased_ && n > 0 && pitchEnvelope_.holdSustain(sustain)) {
            // The envelope holds its sustain level: the vibrato is written onto it in one pass.
            vibratoLfo_.renderOnto(curve, n, sustain);
        } else {
            if (pitchReleased_) {
                pitchEnvelope_.renderRelease(curve, n);
            } else {
                pitchEnvelope_.render(curve, n);
            }
            if (lfos) vibratoLfo_.renderAdd(curve, n);
        }
        if (lfos) modLfoPitch_.renderAdd(curve, n);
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
        const bool lfo = (filterFlags_ & kFilterLfoFlag) && filterLfo_.isRunning();
        int16_t sustain = 0;
        if (lfo && !filterReleased_ && n > 0 && filterEnvelope_.holdSustain(sustain)) {
            filterLfo_.renderOnto(curve, n, sustain);
        } else {
            if (filterReleased_) {
                filterEnvelope_.renderRelease(curve, n);
            } else {
                filterEnvelope_.render(curve, n);
            }
            if (lfo) filterLfo_.renderAdd(curve, n);
        }
    } else if (filterFlags_ & kFilterLfoFlag) {
        filterLfo_.renderWrite(curve, n);
    }
    // With a moving cutoff the filter reads the curve as its control stream, so the curve must
    // stay in shortBuffer until the group has run.
    group.add(filter_, floatBuffer_, n);
}

namespace {

// The amplifier's two curves: whole centibels while the envelope holds still, fine centibels
// while it moves.
void mixGlide(float* out, const float* in, const int16_t* curve, int32_t from, int32_t to,
              const SharedTables& t, int first, float step, int n)
{
    mixAttenuatedGlide(out, in, curve, from, to, t.attenuationTable, first, step, n);
}

void mixGlide(float* out, const float* in, const int32_t* curve, int32_t from, int32_t to,
              const SharedTables& t, int first, float step, int n)
{
    mixFineAttenuatedGlide(out, in, curve, from, to, t.fineAttenuationTable, first, step, n);
}

void mixSteady(float* first, float* second, const float* in, const int16_t* curve, int32_t base0,
               int32_t base1, const SharedTables& t, int n)
{
    mixAttenuated(first, second, in, curve, base0, base1, t.attenuationTable, n);
}

void mixSteady(float* first, float* second, const float* in, const int32_t* curve, int32_t base0,
               int32_t base1, const SharedTables& t, int n)
{
    mixFineAttenuated(first, second, in, curve, base0, base1, t.fineAttenuationTable, n);
}

} // namespace

void SoundFontVoice::renderAmp(float* const* outputs, int n)
{
    if (n <= 0) return;
    const bool tremolo = (ampFlags_ & kTremoloFlag) && tremolo_.isRunning();
    const bool released = state_ == kVoiceReleasing;
    // Samples of the block the voice is heard in: the sample may have run out before its end,
    // at a sample that lies where it lies whatever the blocks. The voice ends with this block
    // then.
    const int heard = std::min(n, soundEnd_);
    if (heard < n) state_ = kVoiceIdle;

    const float* in = floatBuffer_;
    const bool ramping = gainRamping();
    float* targets[kOutputCount] = {};
    int32_t bases[kOutputCount] = {};
    int32_t froms[kOutputCount] = {};
    int live = 0;
    for (int i = 0; i < outputCount_; ++i) {
        const bool heard = outputAttenuation_[i] < kSilenceCentibels ||
                           (ramping && rampFrom_[i] < kSilenceCentibels);
        if (!outputs[i] || !heard) continue;
        targets[live] = outputs[i];
        bases[live] = outputAttenuation_[i];
        froms[live] = rampFrom_[i];
        ++live;
    }
    // A change of volume or pan glides in: over its first samples each output crossfades, at
    // the curve's attenuation, from the gain of the old level to that of the new one.
    const int glide = ramping ? std::min(n, rampLength_ - rampDone_) : 0;
    const int glideFrom = rampDone_ + 1;
    const float glideStep = 1.0f / static_cast<float>(rampLength_);
    rampDone_ += glide;
    // The outputs heard at the new level.
    float* steady[kOutputCount] = {};
    int32_t steadyBases[kOutputCount] = {};
    int steadyCount = 0;
    for (int m = 0; m < live; ++m) {
        if (bases[m] >= kSilenceCentibels) continue;
        steady[steadyCount] = targets[m];
        steadyBases[steadyCount] = bases[m];
        ++steadyCount;
    }
    // Samples start to start + count of the block from their part of the curve. Sums are
    // formed in 32 bits: a loud channel and a deep envelope never wrap round into full gain.
    static_assert(kOutputCount <= 2, "a voice mixes into one or two outputs");
    auto mix = [&](const auto* curve, int start, int count) {
        const int g = std::clamp(glide - start, 0, count);
        for (int m = 0; m < live && g > 0; ++m)
            mixGlide(targets[m] + start, in + start, curve, froms[m], bases[m], tables_,
                     glideFrom + start, glideStep, g);
        if (steadyCount > 0 && g < count)
            mixSteady(steady[0] + start + g, steadyCount == 2 ? steady[1] + start + g : nullptr,
                      in + start + g, curve + g, steadyBases[0], steadyBases[steadyCount - 1],
                      tables_, count - g);
    };

    int16_t sustain = 0;
    if (!released && volumeEnvelope_.holdSustain(sustain)) {
        // The envelope holds still: its level and the tremolo's move in whole centibels, and
        // the curve of whole centibels mixes as its fine one would.
        if (volumeEnvelope_.finished) {
            // A level at silence is not heard, whatever the tremolo does to it.
            state_ = kVoiceIdle;
            return;
        }
        if (!tremolo && glide == 0) {
            // One attenuation for the whole block: each output mixed at one gain, as a curve
            // holding that attenuation would mix it, without writing the curve.
            if (steadyCount == 2) {
                mixScaledPair(steady[0], steady[1], in,
                              tables_.attenuationGain(steadyBases[0] + sustain),
                              tables_.attenuationGain(steadyBases[1] + sustain), heard);
            } else if (steadyCount == 1) {
                mixScaled(steady[0], in, tables_.attenuationGain(steadyBases[0] + sustain), heard);
            }
            return;
        }
        int16_t* curve = shortBuffer_;
        if (tremolo) {
            tremolo_.renderOnto(curve, n, sustain);
        } else {
            fixed::fillWrite(curve, n, sustain);
        }
        mix(curve, 0, heard);
        return;
    }
    // The envelope moves: its fine curve is rendered and mixed a chunk at a time, with the
    // tremolo's curve (whole centibels) waiting in shortBuffer.
    if (tremolo) tremolo_.renderWrite(shortBuffer_, n);
    constexpr int kChunk = 256;
    int32_t curve[kChunk];
    for (int start = 0; start < heard; start += kChunk) {
        const int count = std::min(kChunk, heard - start);
        if (!tremolo && glide <= start && volumeEnvelope_.rampAhead(released) >= count) {
            // One ramp through the chunk: mixed from the ramp itself.
            int32_t accumulator = volumeEnvelope_.accumulator;
            if (steadyCount > 0)
                mixFineRamp(steady[0] + start, steadyCount == 2 ? steady[1] + start : nullptr,
                            in + start, accumulator, volumeEnvelope_.slope,
                            VolumeEnvelope::kFineRampShift, steadyBases[0],
                            steadyBases[steadyCount - 1], tables_.fineAttenuationTable, count);
            volumeEnvelope_.skipRamp(released, count);
            continue;
        }
        if (!released) {
            volumeEnvelope_.renderFine(curve, count);
        } else if (volumeEnvelope_.renderReleaseFine(curve, count)) {
            state_ = kVoiceIdle;
        }
        int audible = count;
        if (volumeEnvelope_.finished) {
            // The envelope fell silent in this chunk (a ramp mixed straight never ends in one):
            // the voice is heard up to its last sample above silence, which lies where it lies
            // whatever the blocks, and never after it (at the silence level the gain is not yet
            // 0, and a tremolo could lift it).
            while (audible > 0 && curve[audible - 1] >= kFineSilence)
                --audible;
            state_ = kVoiceIdle;
        }
        if (audible > 0) {
            if (tremolo) addCentibels(curve, shortBuffer_ + start, audible);
            mix(curve, start, audible);
        }
        if (volumeEnvelope_.finished) return;
    }
    if (volumeEnvelope_.finished) state_ = kVoiceIdle;
}

} // namespace kv9
