// FilterGroup: the lowpass filters of several voices run side by side. A voice's filter is a
// recursion from sample to sample, so one filter alone keeps the processor waiting on each
// result; four filters in the lanes of one vector (eight with AVX2), and several such vectors
// at once, cost little more than one. Each lane performs exactly the operations of
// IndexedFilter, in the same order, so the output is the same to the bit as the filter run
// alone.
#pragma once

#include "voice/IndexedFilter.h"

namespace kv9 {

class FilterGroup {
public:
    // Four vectors of four lanes, or two of eight. Also the number of voices that render as one
    // group, each through its own scratch buffers; a larger group ran its filters no faster
    // among the voices' other stages, its scratch buffers no longer fitting the processor's
    // first cache.
    static constexpr int kCapacity = 16;

    struct Lane {
        IndexedFilter* filter;
        float* buffer;
    };

    // The control stream of a filter that keeps its cutoff while it runs among filters
    // following streams: index 0 for as many samples as such a run may take.
    static constexpr int kHeldLength = kDefaultBlockSize;
    static constexpr int16_t kHeldControl[kHeldLength] = {};

    // Filters buffer (n samples, in place, replacing) through filter when the group runs. A
    // filter with a control stream follows it. Past the capacity, and for a stream filter
    // whose f is not its table's value for its index (only a caller setting f directly makes
    // it so), the filter runs at once instead. Audio thread.
    void add(IndexedFilter& filter, float* buffer, int n);
    // Runs every filter added since the last run, then empties the group. Audio thread.
    void run(int n);

    int size() const { return fixedCount_ + streamCount_; }

private:
    // Only the first fixedCount_ and streamCount_ lanes are ever read: the arrays are left
    // uninitialised, as a group is made for every block.
    Lane fixed_[kCapacity];
    Lane stream_[kCapacity];
    int fixedCount_ = 0;
    int streamCount_ = 0;
};

} // namespace kv9
