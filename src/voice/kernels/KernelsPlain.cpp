// The render loops in plain code: one sample at a time, each product and sum one rounding in
// single precision. The reference every vector level matches to the bit.
#include "voice/kernels/KernelTable.h"
#include "voice/kernels/RunMix.h"
#include "voice/kernels/Steps.h"

namespace kv9::kernels {

namespace {

// A stateless set of static loops that the table below exposes as function pointers. RunMixes
// takes this struct as its parameter and supplies the attenuated, fine and glide mixes, while the
// simpler entries point straight at the functions here. The mixes add to their outputs instead of
// overwriting them, so a buffer must hold valid samples before the first mix reaches it.
struct Plain {
    static void mixScaled(float* __restrict out, const float* __restrict in, float gain, int n)
    {
        for (int j = 0; j < n; ++j)
            out[j] += gain * in[j];
    }

    static void mixScaledPair(float* first, float* second, const float* __restrict in, float gain0,
                              float gain1, int n)
    {
        for (int j = 0; j < n; ++j) {
            first[j] += gain0 * in[j];
            // Reads second only after first is stored, so both may be one buffer: 1.0 with input
            // 1.0 and gains 0.5 and 0.25 ends at 1.75. That is also why neither output is marked
            // __restrict.
            second[j] += gain1 * in[j];
        }
    }

    static void mixRamped(float* __restrict out, const float* __restrict in, float from, float to,
                          int first, float step, int n)
    {
        const float span = to - from;
        for (int j = 0; j < n; ++j) {
            // The weight comes from the sample's index, not from a running sum, so rounding does
            // not build up and a block may be split: first 64 with j 0 weighs the same as first 0
            // with j 64.
            const float w = static_cast<float>(first + j) * step;
            out[j] += (from + span * w) * in[j];
        }
    }

    static void mixCurve(float* first, float* second, const float* __restrict in,
                         const float* __restrict gains0, const float* __restrict gains1, int n)
    {
        for (int j = 0; j < n; ++j) {
            first[j] += gains0[j] * in[j];
            // Without a second output gains1 is not read and may be null too.
            if (second) second[j] += gains1[j] * in[j];
        }
    }

    // A stretch of the curve, each sample's gains looked up where they are used.
    template <typename T>
    static void mixStretch(float* first, float* second, const float* __restrict in, const T* curve,
                           int32_t base0, int32_t base1, const float* table, int count)
    {
        if (!second) {
            for (int j = 0; j < count; ++j)
                first[j] += attenuationGainOf<T>(table, base0, curve[j]) * in[j];
            return;
        }
        for (int j = 0; j < count; ++j) {
            const float gain0 = attenuationGainOf<T>(table, base0, curve[j]);
            first[j] += gain0 * in[j];
            // Equal bases would look up the same entry, so the gain is reused.
            second[j] +=
                (base1 == base0 ? gain0 : attenuationGainOf<T>(table, base1, curve[j])) * in[j];
        }
    }

    // A stretch of the curve under a glide, as mixRampedCurve mixes it from each sample's gains.
    template <typename T>
    static void mixGlideStretch(float* __restrict out, const float* __restrict in, const T* curve,
                                int32_t fromBase, int32_t toBase, const float* table, int first,
                                float step, int count)
    {
        for (int j = 0; j < count; ++j) {
            const float from = attenuationGainOf<T>(table, fromBase, curve[j]);
            const float to = attenuationGainOf<T>(table, toBase, curve[j]);
            const float w = static_cast<float>(first + j) * step;
            // Weight 0 gives the old level and weight 1 the new: from 0.5 to 1.0 with step 0.25,
            // index 2 gives 0.75.
            out[j] += (from + (to - from) * w) * in[j];
        }
    }

    static void mixRampedCurve(float* __restrict out, const float* __restrict in,
                               const float* __restrict from, const float* __restrict to, int first,
                               float step, int n)
    {
        for (int j = 0; j < n; ++j) {
            const float w = static_cast<float>(first + j) * step;
            out[j] += (from[j] + (to[j] - from[j]) * w) * in[j];
        }
    }

    static void fineRamp(int32_t* __restrict out, int n, int32_t& accumulator, int32_t slope,
                         int shift)
    {
        // Unsigned arithmetic lets the level wrap, where signed overflow would be undefined.
        auto acc = static_cast<uint32_t>(accumulator);
        const auto step = static_cast<uint32_t>(slope);
        for (int i = 0; i < n; ++i) {
            // Stepping comes before storing, so the accumulator ends on the last level written and
            // the next call carries on from there. From 0 with slope 8 and shift 2, three samples
            // give 2, 4, 6 and leave 24.
            acc += step;
            // The cast back to signed makes the shift keep the sign: -8 shifted by 2 is -2.
            out[i] = static_cast<int32_t>(acc) >> shift;
        }
        accumulator = static_cast<int32_t>(acc);
    }

    static void fineFill(int32_t* out, int n, int32_t value)
    {
        for (int i = 0; i < n; ++i)
            out[i] = value;
    }

    static void addCentibels(int32_t* __restrict fine, const int16_t* __restrict centibels, int n)
    {
        for (int j = 0; j < n; ++j)
            fine[j] += int32_t{centibels[j]} * (1 << kFineCentibelBits);
    }

    // Returns the index just past the run of equal values starting at j, which must be below n as
    // curve[j] is read unchecked. For 5, 5, 5, 7 from 0 the answer is 3; it always exceeds j, so a
    // caller stepping by it advances.
    template <typename T> static int runEnd(const T* curve, int j, int n)
    {
        const T a = curve[j];
        int k = j + 1;
        while (k < n && curve[k] == a)
            ++k;
        return k;
    }
    static int runEnd16(const int16_t* curve, int j, int n) { return runEnd(curve, j, n); }
    static int runEnd32(const int32_t* curve, int j, int n) { return runEnd(curve, j, n); }

    static int64_t pitchIncrements(int32_t* __restrict out, const int16_t* cents, int count,
                                   const int32_t* table)
    {
        // Summed in 64 bits: 128 increments of 2^24 already reach 2^31, too much for int32_t.
        int64_t total = 0;
        for (int k = 0; k < count; ++k) {
            out[k] = table[pitchIndex(cents[k])];
            total += out[k];
        }
        return total;
    }

    static void interpolateChunk(float* __restrict out, const int16_t* data, int32_t,
                                 int32_t& position, int32_t& phase, const int32_t* increments,
                                 int32_t increment, int count)
    {
        // Null increments mean one fixed increment for the whole chunk. Choosing here gives each
        // case its own loop, with no test per sample.
        if (increments)
            interpolateSamples(out, data, position, phase, 0, count,
                               [increments](int k) { return increments[k]; });
        else
            interpolateSamples(out, data, position, phase, 0, count,
                               [increment](int) { return increment; });
    }

    static void filterLanes(const FilterGroup::Lane* lanes, int count, bool, int n)
    {
        for (int k = 0; k < count; ++k) {
            // The filter takes an array of channel pointers, so the lane's single buffer is
            // wrapped in an array of one.
            float* buffers[1] = {lanes[k].buffer};
            lanes[k].filter->processInPlaceReplacing(buffers, n);
        }
    }
};

using Runs = RunMixes<Plain>;

// Entries are matched by position, so their order must follow KernelTable's members. A null entry
// marks a kernel this level does not supply.
constexpr KernelTable kPlain = {
    VectorLevel::kPlain,
    Plain::mixScaled,
    Plain::mixScaledPair,
    Plain::mixRamped,
    Plain::mixCurve,
    Plain::mixRampedCurve,
    Runs::mixAttenuated,
    Runs::mixFineAttenuated,
    Runs::mixFineRamp,
    Runs::mixAttenuatedGlide,
    Runs::mixFineAttenuatedGlide,
    Plain::fineRamp,
    Plain::fineFill,
    Plain::addCentibels,
    &kPlainSegments,
    Plain::runEnd16,
    Plain::runEnd32,
    Plain::pitchIncrements,
    Plain::interpolateChunk,
    nullptr,
    nullptr,
    Plain::filterLanes,
    nullptr,
};

} // namespace

namespace detail {
// constinit guarantees initialization at compile time, so other static initializers can use the
// table whatever their order.
constinit const KernelTable plainTable = kPlain;
} // namespace detail

const KernelTable& plainKernels()
{
    return detail::plainTable;
}

} // namespace kv9::kernels
