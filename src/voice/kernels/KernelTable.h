// The render loops of one vector level, as one table of entry points. Each level (plain code,
// SSE2, AVX2) is a translation unit of its own, built with its own instruction-set flags; the
// plain one is the reference the others match to the bit. The table in use is chosen once per
// process (the best level the processor offers, lowered by KV9_VECTOR) and can be lowered again
// by tests and benchmarks (limitVectorLevel): kernelTable(). Callers reach the loops through the
// functions of voice/RenderKernels.h and voice/FilterGroup.h, which also hold the rules for which
// entry pays.
#pragma once

#include <atomic>
#include <cstdint>

#include "voice/FilterGroup.h"
#include "voice/Simd.h"

namespace kv9::kernels {

// What a segment loop does with each level: writes it, adds it into the buffer, or writes it
// onto a base value (the sum with 16-bit wrap, as a fill of the base and an add would leave).
enum class Into { kWrite, kAdd, kOnto };

// The generators' segment loops and fills of one level, on 16-bit levels (voice/FixedPoint.h says
// what each computes). Each level's are a unit of their own (Segments*.cpp).
struct SegmentLoops {
    using Ramp = void (*)(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                          int16_t base);
    using Fill = void (*)(int16_t* out, int n, int16_t value);
    Ramp ramp[3]; // the segment loop for each Into, at its value
    Fill fillWrite;
    Fill fillAdd;
};

// Each level's segment loops; the SSE2 and AVX2 ones exist only where this build compiles them.
extern const SegmentLoops kPlainSegments;
extern const SegmentLoops kSse2Segments;
extern const SegmentLoops kAvx2Segments;

struct KernelTable {
    VectorLevel level;

    void (*mixScaled)(float* __restrict out, const float* __restrict in, float gain, int n);
    void (*mixScaledPair)(float* first, float* second, const float* __restrict in, float gain0,
                          float gain1, int n);
    void (*mixRamped)(float* __restrict out, const float* __restrict in, float from, float to,
                      int first, float step, int n);
    void (*mixCurve)(float* first, float* second, const float* __restrict in,
                     const float* __restrict gains0, const float* __restrict gains1, int n);
    void (*mixRampedCurve)(float* __restrict out, const float* __restrict in,
                           const float* __restrict from, const float* __restrict to, int first,
                           float step, int n);
    void (*mixAttenuated)(float* first, float* second, const float* __restrict in,
                          const int16_t* curve, int32_t base0, int32_t base1, const float* table,
                          int n);
    void (*mixFineAttenuated)(float* first, float* second, const float* __restrict in,
                              const int32_t* curve, int32_t base0, int32_t base1,
                              const float* table, int n);
    void (*mixFineRamp)(float* first, float* second, const float* __restrict in,
                        int32_t& accumulator, int32_t slope, int shift, int32_t base0,
                        int32_t base1, const float* table, int n);
    void (*mixAttenuatedGlide)(float* __restrict out, const float* __restrict in,
                               const int16_t* curve, int32_t fromBase, int32_t toBase,
                               const float* table, int first, float step, int n);
    void (*mixFineAttenuatedGlide)(float* __restrict out, const float* __restrict in,
                                   const int32_t* curve, int32_t fromBase, int32_t toBase,
                                   const float* table, int first, float step, int n);
    void (*fineRamp)(int32_t* __restrict out, int n, int32_t& accumulator, int32_t slope,
                     int shift);
    void (*fineFill)(int32_t* out, int n, int32_t value);
    void (*addCentibels)(int32_t* __restrict fine, const int16_t* __restrict centibels, int n);
    const SegmentLoops* segments;
    int (*runEnd16)(const int16_t* curve, int j, int n);
    int (*runEnd32)(const int32_t* curve, int j, int n);
    int64_t (*pitchIncrements)(int32_t* __restrict out, const int16_t* cents, int count,
                               const int32_t* table);
    // The oscillator as interpolateChunk describes it.
    void (*interpolateChunk)(float* __restrict out, const int16_t* data, int32_t readable,
                             int32_t& position, int32_t& phase, const int32_t* increments,
                             int32_t increment, int count);
    // The oscillator through windows of eight points at once, for chunks whose pitch keeps
    // half a group within sixteen points; null where the level has none.
    void (*interpolateChunkWide)(float* __restrict out, const int16_t* data, int32_t readable,
                                 int32_t& position, int32_t& phase, const int32_t* increments,
                                 int32_t increment, int count);
    // interpolatePitchChunk; null where the level has no one-pass loop.
    bool (*interpolatePitchChunk)(float* __restrict out, const int16_t* data, int32_t readable,
                                  int32_t limit, int32_t& position, int32_t& phase,
                                  const int16_t* cents, const int32_t* table, int count);
    // Up to FilterGroup::kCapacity filters side by side in vectors of four lanes (one at a
    // time in plain code). Stream: the lanes whose filters have a control stream follow it, the
    // others keep their cutoffs (for at most FilterGroup::kHeldLength samples); else none has.
    void (*filterLanes)(const FilterGroup::Lane* lanes, int count, bool stream, int n);
    // The same in vectors of eight lanes; null where the level has none.
    void (*filterLanesWide)(const FilterGroup::Lane* lanes, int count, bool stream, int n);
};

// Each level's table; sse2Kernels and avx2Kernels exist only where this build compiles them
// (KV9_SSE2, KV9_AVX2).
const KernelTable& plainKernels();
const KernelTable& sse2Kernels();
const KernelTable& avx2Kernels();

// The table of a level this build compiles.
const KernelTable& kernelsFor(VectorLevel level);

namespace detail {
extern const KernelTable plainTable;
extern std::atomic<const KernelTable*> activeKernels;
} // namespace detail

// The table in use. Any thread; one relaxed read, never unset.
inline const KernelTable& kernelTable()
{
    return *detail::activeKernels.load(std::memory_order_relaxed);
}

} // namespace kv9::kernels
