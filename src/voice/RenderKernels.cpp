/*
 * Hands the voice's inner loops to whichever kernel table is in place at the moment of the call,
 * so a level set through limitVectorLevel applies from the next call on. Most wrappers decide
 * nothing and pass their arguments straight through. The two oscillator functions at the end also
 * choose: their faster entries may be null in a table, and one of them is used only for chunks
 * that suit it. Accumulators, positions and phases travel by reference, which lets consecutive
 * calls continue one another.
 */
#include "voice/RenderKernels.h"

#include "voice/kernels/KernelTable.h"

// Each call goes to the loops of the vector level in use (voice/kernels/). The rules for which
// of a level's loops pays for a given call are kept here, beside the calls.

namespace kv9 {

using kernels::kernelTable;

void mixScaled(float* __restrict out, const float* __restrict in, float gain, int n)
{
    kernelTable().mixScaled(out, in, gain, n);
}

void mixScaledPair(float* first, float* second, const float* __restrict in, float gain0,
                   float gain1, int n)
{
    kernelTable().mixScaledPair(first, second, in, gain0, gain1, n);
}

// first counts from the start of the whole glide, not of this call, so a glide can be split over
// blocks: with step 1/256 and first 64, the weight starts at 0.25.
void mixRamped(float* __restrict out, const float* __restrict in, float from, float to, int first,
               float step, int n)
{
    kernelTable().mixRamped(out, in, from, to, first, step, n);
}

void mixCurve(float* first, float* second, const float* __restrict in,
              const float* __restrict gains0, const float* __restrict gains1, int n)
{
    kernelTable().mixCurve(first, second, in, gains0, gains1, n);
}

void mixRampedCurve(float* __restrict out, const float* __restrict in, const float* __restrict from,
                    const float* __restrict to, int first, float step, int n)
{
    kernelTable().mixRampedCurve(out, in, from, to, first, step, n);
}

void mixAttenuated(float* first, float* second, const float* __restrict in, const int16_t* curve,
                   int32_t base0, int32_t base1, const float* table, int n)
{
    kernelTable().mixAttenuated(first, second, in, curve, base0, base1, table, n);
}

void mixFineAttenuated(float* first, float* second, const float* __restrict in,
                       const int32_t* curve, int32_t base0, int32_t base1, const float* table,
                       int n)
{
    kernelTable().mixFineAttenuated(first, second, in, curve, base0, base1, table, n);
}

// The accumulator advances here, so a caller must not also run fineRamp over the same samples or
// the envelope would move twice.
void mixFineRamp(float* first, float* second, const float* __restrict in, int32_t& accumulator,
                 int32_t slope, int shift, int32_t base0, int32_t base1, const float* table, int n)
{
    kernelTable().mixFineRamp(first, second, in, accumulator, slope, shift, base0, base1, table, n);
}

void mixAttenuatedGlide(float* __restrict out, const float* __restrict in, const int16_t* curve,
                        int32_t fromBase, int32_t toBase, const float* table, int first, float step,
                        int n)
{
    kernelTable().mixAttenuatedGlide(out, in, curve, fromBase, toBase, table, first, step, n);
}

void mixFineAttenuatedGlide(float* __restrict out, const float* __restrict in, const int32_t* curve,
                            int32_t fromBase, int32_t toBase, const float* table, int first,
                            float step, int n)
{
    kernelTable().mixFineAttenuatedGlide(out, in, curve, fromBase, toBase, table, first, step, n);
}

// The slope is added before each value is written. With shift 4, accumulator 160 and slope -8, the
// outputs are 9, 9 and 8, from 152, 144 and 136.
void fineRamp(int32_t* __restrict out, int n, int32_t& accumulator, int32_t slope, int shift)
{
    kernelTable().fineRamp(out, n, accumulator, slope, shift);
}

void fineFill(int32_t* out, int n, int32_t value)
{
    kernelTable().fineFill(out, n, value);
}

void addCentibels(int32_t* __restrict fine, const int16_t* __restrict centibels, int n)
{
    kernelTable().addCentibels(fine, centibels, n);
}

int runEnd(const int16_t* curve, int j, int n)
{
    return kernelTable().runEnd16(curve, j, n);
}

int runEnd(const int32_t* curve, int j, int n)
{
    return kernelTable().runEnd32(curve, j, n);
}

// The 64-bit sum lets a caller check a chunk against the 2^31 limit on the phase before handing
// the increments to interpolateChunk.
int64_t pitchIncrements(int32_t* __restrict out, const int16_t* cents, int count,
                        const int32_t* table)
{
    return kernelTable().pitchIncrements(out, cents, count, table);
}

void interpolateChunk(float* __restrict out, const int16_t* data, int32_t readable,
                      int32_t& position, int32_t& phase, const int32_t* increments,
                      int32_t increment, int count)
{
    const kernels::KernelTable& k = kernelTable();
    // The wide loop reads windows of sixteen points. Where three steps of the first increment
    // span sixteen points, not even half a group fits one window: such a chunk (a pitch more
    // than two octaves up) reads each pair on its own, which the narrow loop does as cheaply.
    const int32_t firstIncrement = increments && count > 0 ? increments[0] : increment;
    // The product is taken in 64 bits so that a large increment cannot overflow it. An increment
    // of 5 points per sample passes (15 < 16) and one of 6 does not (18). Chunks of fewer than
    // eight samples take the narrow loop at any pitch.
    if (k.interpolateChunkWide != nullptr && count >= 8 &&
        int64_t{3} * firstIncrement < (int64_t{16} << kPhaseBits)) {
        k.interpolateChunkWide(out, data, readable, position, phase, increments, increment, count);
        return;
    }
    k.interpolateChunk(out, data, readable, position, phase, increments, increment, count);
}

bool interpolatePitchChunk(float* __restrict out, const int16_t* data, int32_t readable,
                           int32_t limit, int32_t& position, int32_t& phase, const int16_t* cents,
                           const int32_t* table, int count)
{
    const kernels::KernelTable& k = kernelTable();
    // A null entry answers false before anything is touched, just as a kernel that declines does,
    // so the caller can fall back on pitchIncrements and interpolateChunk with position and phase
    // intact.
    return k.interpolatePitchChunk != nullptr &&
           k.interpolatePitchChunk(out, data, readable, limit, position, phase, cents, table,
                                   count);
}

} // namespace kv9
