// The mix of an attenuation curve run by run, as the levels below AVX2 do it: one gain lookup
// per level for each stretch of equal attenuation. Where the curve moves every sample or two
// (an attack, a release, the fade of a stolen voice), a run would cost a call each: runs shorter
// than kShortRun are mixed instead as stretches of up to kGainStretch samples with a gain looked
// up for every sample, each sample's gain formed where it is used (Level::mixStretch), exactly
// as mixScaledPair (mixScaled) would mix that sample at that gain. Level names the level's own
// loops (runEnd, mixStretch, mixGlideStretch, mixScaled, mixScaledPair, mixRamped, fineRamp as
// static functions); each level's unit instantiates these with its own.
#pragma once

#include <cstdint>

#include "voice/kernels/Steps.h"

namespace kv9::kernels {
namespace { // one copy per instruction set

constexpr int kShortRun = 8;
constexpr int kGainStretch = 64;

// The run-by-run walk over the curve's n values: stretch(j, count) for a stretch of short runs
// from j, to be mixed with a gain for every sample, and run(j, k, a) for a run of attenuation a
// from j to k.
template <typename Level, typename T, typename Stretch, typename Run>
inline void forEachRun(const T* curve, int n, Stretch stretch, Run run)
{
    for (int j = 0; j < n;) {
        const T a = curve[j];
        const int k = Level::runEnd(curve, j, n);
        if (k - j < kShortRun) {
            const int count = n - j < kGainStretch ? n - j : kGainStretch;
            stretch(j, count);
            j += count;
            continue;
        }
        run(j, k, a);
        j = k;
    }
}

template <typename Level, typename T>
void mixCurveGains(float* first, float* second, const float* __restrict in, const T* curve,
                   int32_t base0, int32_t base1, const float* table, int n)
{
    forEachRun<Level>(
        curve, n,
        [&](int j, int count) {
            Level::mixStretch(first + j, second ? second + j : nullptr, in + j, curve + j, base0,
                              base1, table, count);
        },
        [&](int j, int k, T a) {
            if (second) {
                Level::mixScaledPair(first + j, second + j, in + j,
                                     attenuationGainOf<T>(table, base0, a),
                                     attenuationGainOf<T>(table, base1, a), k - j);
            } else {
                Level::mixScaled(first + j, in + j, attenuationGainOf<T>(table, base0, a), k - j);
            }
        });
}

template <typename Level, typename T>
void mixCurveGlide(float* __restrict out, const float* __restrict in, const T* curve,
                   int32_t fromBase, int32_t toBase, const float* table, int first, float step,
                   int n)
{
    forEachRun<Level>(
        curve, n,
        [&](int j, int count) {
            Level::mixGlideStretch(out + j, in + j, curve + j, fromBase, toBase, table, first + j,
                                   step, count);
        },
        [&](int j, int k, T a) {
            Level::mixRamped(out + j, in + j, attenuationGainOf<T>(table, fromBase, a),
                             attenuationGainOf<T>(table, toBase, a), first + j, step, k - j);
        });
}

// mixFineRamp through the curve itself, a stretch at a time, from sample j on.
template <typename Level>
void mixFineRampRuns(float* first, float* second, const float* __restrict in, uint32_t& acc,
                     int32_t slope, int shift, int32_t base0, int32_t base1, const float* table,
                     int j, int n)
{
    int32_t curve[kGainStretch];
    while (j < n) {
        const int count = n - j < kGainStretch ? n - j : kGainStretch;
        auto a = static_cast<int32_t>(acc);
        Level::fineRamp(curve, count, a, slope, shift);
        acc = static_cast<uint32_t>(a);
        mixCurveGains<Level>(first + j, second ? second + j : nullptr, in + j,
                             static_cast<const int32_t*>(curve), base0, base1, table, count);
        j += count;
    }
}

// The table entries of a level whose curve mixes run by run.
template <typename Level> struct RunMixes {
    static void mixAttenuated(float* first, float* second, const float* __restrict in,
                              const int16_t* curve, int32_t base0, int32_t base1,
                              const float* table, int n)
    {
        mixCurveGains<Level>(first, second, in, curve, base0, base1, table, n);
    }
    static void mixFineAttenuated(float* first, float* second, const float* __restrict in,
                                  const int32_t* curve, int32_t base0, int32_t base1,
                                  const float* table, int n)
    {
        mixCurveGains<Level>(first, second, in, curve, base0, base1, table, n);
    }
    static void mixFineRamp(float* first, float* second, const float* __restrict in,
                            int32_t& accumulator, int32_t slope, int shift, int32_t base0,
                            int32_t base1, const float* table, int n)
    {
        auto acc = static_cast<uint32_t>(accumulator);
        mixFineRampRuns<Level>(first, second, in, acc, slope, shift, base0, base1, table, 0, n);
        accumulator = static_cast<int32_t>(acc);
    }
    static void mixAttenuatedGlide(float* __restrict out, const float* __restrict in,
                                   const int16_t* curve, int32_t fromBase, int32_t toBase,
                                   const float* table, int first, float step, int n)
    {
        mixCurveGlide<Level>(out, in, curve, fromBase, toBase, table, first, step, n);
    }
    static void mixFineAttenuatedGlide(float* __restrict out, const float* __restrict in,
                                       const int32_t* curve, int32_t fromBase, int32_t toBase,
                                       const float* table, int first, float step, int n)
    {
        mixCurveGlide<Level>(out, in, curve, fromBase, toBase, table, first, step, n);
    }
};

} // namespace
} // namespace kv9::kernels
