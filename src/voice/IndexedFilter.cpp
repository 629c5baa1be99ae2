#include "voice/IndexedFilter.h"

#include "voice/Tables.h"

#include <algorithm>
#include <cmath>

namespace kv9 {

IndexedFilter::IndexedFilter()
    : dampingTable(sharedTables().dampingTable),
      resonanceGainTable(sharedTables().resonanceGainTable)
{
}

int IndexedFilter::reset()
{
    control = nullptr;
    return StateVariableFilter::reset();
}

int IndexedFilter::setSampleRate(float rate)
{
    // Only the rate is stored here: the base filter's setSampleRate would re-apply its plain
    // cutoff, which this filter replaces by its table entry below.
    Processor::setSampleRate(rate); // NOLINT(bugprone-parent-virtual-call): see above
    if (rate > 0.0f && rate != cutoffTableRate) {
        // Index i is 10^(i * 0.0256 + 1) Hz: 10 Hz at 0, about 102 cents per step, limited by
        // this filter's own cutoff rule.
        for (int i = 0; i < kIndexEntries; ++i) {
            setCutoff(static_cast<float>(std::pow(10.0, i * double(0.025646795f) + 1.0)));
            cutoffTable[i] = f;
        }
        cutoffTableRate = rate;
    }
    if (cutoffIndex != -1) {
        cutoffIndex = std::clamp(cutoffIndex, 0, kMaxIndex);
        f = cutoffTable[cutoffIndex];
    }
    if (resonanceIndex != -1) {
        resonanceIndex = std::clamp(resonanceIndex, 0, kMaxIndex);
        damping = dampingTable[resonanceIndex];
        inputGain = resonanceGainTable[resonanceIndex];
    }
    return 0;
}

void IndexedFilter::setCutoffIndex(int index)
{
    if (index == cutoffIndex) return;
    cutoffIndex = std::clamp(index, 0, kMaxIndex);
    f = cutoffTable[cutoffIndex];
}

void IndexedFilter::setResonanceIndex(int index)
{
    resonanceIndex = std::clamp(index, 0, kMaxIndex);
    damping = dampingTable[resonanceIndex];
    inputGain = resonanceGainTable[resonanceIndex];
}

template <bool Accumulate> void IndexedFilter::run(const float* in, float* out, int n)
{
    if (control == nullptr) {
        runFixed<Accumulate>(in, out, n);
        return;
    }
    const int16_t* stream = control;
    float lo = low, hi = high, bd = band;
    const float d = damping, g = inputGain;
    float fc = f;
    int32_t index = cutoffIndex;
    for (int i = 0; i < n; ++i) {
        follow(stream[i], index, fc, cutoffTable);

        const float y = step(in[i], fc, d, g, lo, hi, bd);
        if (Accumulate)
            out[i] += y;
        else
            out[i] = y;
    }
    low = lo;
    high = hi;
    band = bd;
    f = fc;
    cutoffIndex = index;
}

void IndexedFilter::process(float* const* inputs, float* const* outputs, int n)
{
    run<true>(inputs[0], outputs[0], n);
}

void IndexedFilter::processReplacing(float* const* inputs, float* const* outputs, int n)
{
    run<false>(inputs[0], outputs[0], n);
}

void IndexedFilter::processInPlace(float* const* buffers, int n)
{
    run<true>(buffers[0], buffers[0], n);
}

void IndexedFilter::processInPlaceReplacing(float* const* buffers, int n)
{
    run<false>(buffers[0], buffers[0], n);
}

} // namespace kv9
