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

void FilterGroup::run(int n)
{
    if (n > 0) {
        const kernels::KernelTable& k = kernels::kernelTable();
        for (const bool stream : {false, true}) {
            const Lane* lanes = stream ? stream_ : fixed_;
            const int count = stream ? streamCount_ : fixedCount_;
            // Parts of four or fewer run as one vector of four even where vectors of eight
            // exist: a moving stream then looks up half as many cutoffs.
            if (k.filterLanesWide != nullptr && count > 4)
                k.filterLanesWide(lanes, count, stream, n);
            else
                k.filterLanes(lanes, count, stream, n);
        }
    }
    fixedCount_ = 0;
    streamCount_ = 0;
}

} // namespace kv9
