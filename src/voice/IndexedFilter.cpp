#include "voice/IndexedFilter.h"

#include "voice/Tables.h"

#include <algorithm>
#include <cmath>
#include <forward_list>
#include <mutex>
#include <new>

namespace kv9 {

namespace {

// Index i is 10^(i * 0.0256 + 1) Hz: 10 Hz at 0, about 102 cents per step.
float indexHz(int i)
{
    return static_cast<float>(std::pow(10.0, i * double(0.025646795f) + 1.0));
}

// The cutoff tables built in this process, one per rate and pair of limits. An entry never
// changes or goes once made, so a filter may point at it for as long as the process lives. The
// first kKept live in static storage (a process meets a few rates, and every voice has the same
// limits); any further ones on the heap.
struct CutoffTables {
    struct Table {
        float rate = 0.0f, minCutoff = 0.0f, maxCutoff = 0.0f;
        float values[kIndexEntries] = {};
    };
    static constexpr int kKept = 16;

    std::mutex mutex; // host threads only: the audio thread reads finished tables
    Table kept[kKept];
    int keptCount = 0;
    std::forward_list<Table> more;

    // Caller holds the mutex.
    const Table* find(float rate, float minCutoff, float maxCutoff) const
    {
        const auto same = [&](const Table& t) {
            return t.rate == rate && t.minCutoff == minCutoff && t.maxCutoff == maxCutoff;
        };
        const auto* found = std::find_if(kept, kept + keptCount, same);
        if (found != kept + keptCount) return found;
        const auto further = std::find_if(more.begin(), more.end(), same);
        return further != more.end() ? &*further : nullptr;
    }
    // Caller holds the mutex. A new table for the key; throws std::bad_alloc.
    Table& add(float rate, float minCutoff, float maxCutoff)
    {
        Table& table = keptCount < kKept ? kept[keptCount++] : more.emplace_front();
        table.rate = rate;
        table.minCutoff = minCutoff;
        table.maxCutoff = maxCutoff;
        return table;
    }
};

// Made in static storage and never destroyed: filters in objects of static storage may outlive
// any destruction order.
CutoffTables& cutoffTables()
{
    alignas(CutoffTables) static unsigned char storage[sizeof(CutoffTables)];
    static CutoffTables* const tables = new (storage) CutoffTables;
    return *tables;
}

} // namespace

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
        // Each index's frequency limited by this filter's own cutoff rule. The table of this
        // rate and these limits is built once in the process; a filter that finds it built
        // only sets the cutoff the build would have left (the top index).
        CutoffTables& shared = cutoffTables();
        const std::lock_guard<std::mutex> lock(shared.mutex);
        if (const CutoffTables::Table* built = shared.find(rate, minCutoff, maxCutoff)) {
            setCutoff(indexHz(kMaxIndex));
            cutoffTable = built->values;
            cutoffTableRate = rate;
        } else {
            try {
                CutoffTables::Table& table = shared.add(rate, minCutoff, maxCutoff);
                for (int i = 0; i < kIndexEntries; ++i) {
                    setCutoff(indexHz(i));
                    table.values[i] = f;
                }
                cutoffTable = table.values;
                cutoffTableRate = rate;
            } catch (const std::bad_alloc&) {
                // No memory for the table: the filter keeps the one it had and tries again at
                // its next rate change.
            }
        }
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
    // The comparison uses the unclamped request: at index 127, a request of 200 passes it and
    // reloads the same entry.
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
    // The member pointer never advances, so each call reads the stream from its first value.
    const int16_t* stream = control;
    float lo = low, hi = high, bd = band;
    const float d = damping, g = inputGain;
    float fc = f;
    int32_t index = cutoffIndex;
    for (int i = 0; i < n; ++i) {
        follow(stream[i], index, fc, cutoffTable);

        // in[i] is read before out[i] is written, so both may be the same buffer.
        const float y = step(in[i], fc, d, g, lo, hi, bd);
        if (Accumulate)
            out[i] += y;
        else
            out[i] = y;
    }
    low = lo;
    high = hi;
    band = bd;
    // Index and coefficient are stored together, so the next block's first repeated value changes
    // neither.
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
