// The inner loops of a SoundFont voice's oscillator and mixer, kept apart from the voice so
// that each can be checked against the plain sample-by-sample algorithm it replaces. Each call
// runs the loops of the vector level in use (voice/kernels/, one unit per level).
#pragma once

#include <cstdint>

#include "Capacities.h"

namespace kv9 {

constexpr int32_t kPhaseMask = (1 << kPhaseBits) - 1; // the fraction of an oscillator phase

// out[j] += gain × in[j] for j < n: the mix of a note at a steady level.
void mixScaled(float* __restrict out, const float* __restrict in, float gain, int n);

// mixScaled into two outputs at once: first[j] += gain0 × in[j], then second[j] += gain1 ×
// in[j]. first and second may be the same buffer.
void mixScaledPair(float* first, float* second, const float* __restrict in, float gain0,
                   float gain1, int n);

// out[j] += (from + (to - from) × w) × in[j] for j < n, with w = (first + j) × step: the mix of
// a note whose gain glides from one level to another. Every product and sum is one rounding in
// single precision, in this order, in every version of the loop.
void mixRamped(float* __restrict out, const float* __restrict in, float from, float to, int first,
               float step, int n);

// The mix of a note whose level moves from sample to sample (an attack, a fade, a fast
// tremolo): first[j] += gains0[j] × in[j], then second[j] += gains1[j] × in[j] for j < n, each
// sample exactly as mixScaledPair would mix it at that sample's gain. second may be null (one
// output), and first and second may be the same buffer.
void mixCurve(float* first, float* second, const float* __restrict in,
              const float* __restrict gains0, const float* __restrict gains1, int n);

// mixRamped with the two ends of the glide given for every sample (the level moves under the
// glide): out[j] += (from[j] + (to[j] - from[j]) × w) × in[j], w = (first + j) × step, each
// sample exactly as mixRamped would mix it with those ends.
void mixRampedCurve(float* __restrict out, const float* __restrict in, const float* __restrict from,
                    const float* __restrict to, int first, float step, int n);

// The mix of a note at the gains of an attenuation curve (centibels): first[j] += gain(base0,
// curve[j]) × in[j], then, where second is not null, second[j] += gain(base1, curve[j]) ×
// in[j], for j < n. gain(b, c) is 0 for a level b at or above kSilenceCentibels, else
// table[clamp(b + c, 0, kAttenuationEntries)] (table: SharedTables::attenuationTable). Each
// sample is mixed exactly as mixScaledPair (mixScaled) mixes it at its own gain. first and
// second may be the same buffer.
void mixAttenuated(float* first, float* second, const float* __restrict in, const int16_t* curve,
                   int32_t base0, int32_t base1, const float* table, int n);

// mixAttenuated from a curve in fine centibels (kFineCentibelBits fraction bits): gain(b, c)
// is 0 for a level b (whole centibels) at or above kSilenceCentibels, else
// table[clamp((b << kFineCentibelBits) + c, 0, kFineAttenuationEntries)] (table:
// SharedTables::fineAttenuationTable). A curve of whole centibels c << kFineCentibelBits mixes
// exactly as mixAttenuated mixes c.
void mixFineAttenuated(float* first, float* second, const float* __restrict in,
                       const int32_t* curve, int32_t base0, int32_t base1, const float* table,
                       int n);

// mixFineAttenuated of the curve that fineRamp(curve, n, accumulator, slope, shift) would
// write, without writing it, leaving accumulator as fineRamp would: a note whose envelope runs
// one ramp (a decay, a release) through the whole call.
void mixFineRamp(float* first, float* second, const float* __restrict in, int32_t& accumulator,
                 int32_t slope, int shift, int32_t base0, int32_t base1, const float* table, int n);

// The glide of a note from one level to another under an attenuation curve: each sample
// mixed exactly as mixRamped mixes it from gain(fromBase, curve[j]) to gain(toBase, curve[j])
// (gain as in mixAttenuated), at w = (first + j) × step.
void mixAttenuatedGlide(float* __restrict out, const float* __restrict in, const int16_t* curve,
                        int32_t fromBase, int32_t toBase, const float* table, int first, float step,
                        int n);

// mixAttenuatedGlide from a curve in fine centibels, gain as in mixFineAttenuated.
void mixFineAttenuatedGlide(float* __restrict out, const float* __restrict in, const int32_t* curve,
                            int32_t fromBase, int32_t toBase, const float* table, int first,
                            float step, int n);

// The levels of n steps of a linear ramp: n times accumulator += slope (wrapping in 32 bits),
// then out[i] := accumulator >> shift (arithmetic). The volume envelope's ramps in fine
// centibels.
void fineRamp(int32_t* __restrict out, int n, int32_t& accumulator, int32_t slope, int shift);

// out[i] := value for i < n.
void fineFill(int32_t* out, int n, int32_t value);

// fine[j] += centibels[j] << kFineCentibelBits for j < n: a curve in whole centibels (the
// tremolo) added into one in fine centibels.
void addCentibels(int32_t* __restrict fine, const int16_t* __restrict centibels, int n);

// The end of the run of values equal to curve[j] that starts at j (j < n): the first k > j
// with curve[k] != curve[j], or n. Eight (four) values are compared at a time.
int runEnd(const int16_t* curve, int j, int n);
int runEnd(const int32_t* curve, int j, int n);

// The oscillator increments of a pitch curve: out[k] := table[clamp(cents[k], -kPitchRangeCents,
// kPitchRangeCents) + kPitchRangeCents] for k < count (table: SharedTables::pitchTable). Answers
// their sum.
int64_t pitchIncrements(int32_t* __restrict out, const int16_t* cents, int count,
                        const int32_t* table);

// The oscillator for count output samples none of which reaches the loop end or the sample's
// end. Sample k reads data at position + (phase >> kPhaseBits) after the increments of the
// samples before it, interpolating linearly in Q14 between that point and the next; then its
// own increment (increments[k], or increment for every sample when increments is null) is
// added. position and phase (the fraction plus the pending increment) are left as the
// sample-by-sample loop leaves them. phase plus all count increments must stay below 2^31.
// data[0] to data[readable - 1] may be read: at least every point interpolated from; the
// vector loops read ahead of those points only within them.
void interpolateChunk(float* __restrict out, const int16_t* data, int32_t readable,
                      int32_t& position, int32_t& phase, const int32_t* increments,
                      int32_t increment, int count);

// pitchIncrements and interpolateChunk of one chunk in one pass, with the processor's SSE2 or
// AVX2: the increments of eight samples are looked up, or, where the eight share one pitch,
// taken as one value, and used at once. Runs only at those levels and where the chunk surely stays
// before limit, that is when position + ((phase + count × the increment of the chunk's highest
// clamped pitch) >> kPhaseBits) < limit and that phase stays below 2^31, and at SSE2 only where
// the chunk's first eight samples hold at most two pitches (a curve moving on every sample runs
// faster through the two calls); answers false and leaves everything alone otherwise. Output,
// position and phase are those of the two calls.
bool interpolatePitchChunk(float* __restrict out, const int16_t* data, int32_t readable,
                           int32_t limit, int32_t& position, int32_t& phase, const int16_t* cents,
                           const int32_t* table, int count);

} // namespace kv9
