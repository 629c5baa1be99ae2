#include "voice/FilterGroup.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "voice/kernels/KernelTable.h"

namespace kv9 {

void FilterGroup::add(IndexedFilter& filter, float* buffer, int n)
{
    const bool stream = filter.control != nullptr;
    Lane* lanes = stream ? stream_ : fixed_;
    int& count = stream ? streamCount_ : fixedCount_;
    // A filter following a stream joins only when its f is the table's value for its index
    // (always so for a voice's filter). Then each sample's f is simply the table's value for
    // the clamped request, which is what the filter's own change detection arrives at.
    const bool tableState =
        !stream || (filter.cutoffIndex >= 0 && filter.cutoffIndex <= kMaxIndex &&
                    std::bit_cast<uint32_t>(filter.f) ==
                        std::bit_cast<uint32_t>(filter.cutoffTable[filter.cutoffIndex]));
    if (count == kCapacity || !tableState) {
        float* buffers[1] = {buffer};
        filter.processInPlaceReplacing(buffers, n);
        return;
    }
    lanes[count++] = {&filter, buffer};
}

namespace {

void runLanes(const kernels::KernelTable& k, const FilterGroup::Lane* lanes, int count, bool stream,
              int n)
{
    // Parts of four or fewer run as one vector of four even where vectors of eight exist: a
    // moving stream then looks up half as many cutoffs.
    if (k.filterLanesWide != nullptr && count > 4)
        k.filterLanesWide(lanes, count, stream, n);
    else if (count > 0)
        k.filterLanes(lanes, count, stream, n);
}

} // namespace

void FilterGroup::run(int n)
{
    const int total = fixedCount_ + streamCount_;
    if (n > 0 && total > 0) {
        const kernels::KernelTable& k = kernels::kernelTable();
        if (total == 1) {
            // A lone filter waits on each of its results in a vector lane as much as alone: it
            // runs alone, without the lanes' gather, transposes and write-back.
            const Lane& lane = fixedCount_ == 1 ? fixed_[0] : stream_[0];
            float* buffers[1] = {lane.buffer};
            lane.filter->processInPlaceReplacing(buffers, n);
        } else if (fixedCount_ > 0 && streamCount_ > 0 && total <= kCapacity && n <= kHeldLength) {
            // Both kinds in one run, the fixed filters in lanes that follow a held stream: run
            // apart, each part's recursion would wait on its results again. The fixed filters
            // come first, so that the lanes past the members, which repeat the first, hold
            // still too, and a vector of fixed filters looks nothing up.
            std::copy_n(stream_, streamCount_, fixed_ + fixedCount_);
            runLanes(k, fixed_, total, true, n);
        } else {
            runLanes(k, fixed_, fixedCount_, false, n);
            runLanes(k, stream_, streamCount_, true, n);
        }
    }
    fixedCount_ = 0;
    streamCount_ = 0;
}

} // namespace kv9
