// The generators' segment loops in plain code: the reference the vector levels match to the bit.
// The loops run in groups of kSegmentLanes values with a fixed inner count, a shape the compiler
// turns into vector code even at its most cautious level, then one by one.
#include "voice/kernels/Segments.h"

namespace kv9::kernels {

namespace {

struct Plain {
    // Each level of a group from the group's start, acc + (k + 1) × step: the iterated sums,
    // wrapped alike.
    template <Into M>
    static int rampVectors(int16_t* out, int n, uint32_t& acc, uint32_t step, int shift,
                           int16_t base)
    {
        int i = 0;
        for (; i + kSegmentLanes <= n; i += kSegmentLanes) {
            for (int k = 0; k < kSegmentLanes; ++k) {
                const uint32_t a = acc + static_cast<uint32_t>(k + 1) * step;
                put<M>(out[i + k], static_cast<int16_t>(static_cast<int32_t>(a) >> shift), base);
            }
            acc += kSegmentLanes * step;
        }
        return i;
    }

    template <Into M> static int fillVectors(int16_t* out, int n, int16_t value)
    {
        int i = 0;
        for (; i + kSegmentLanes <= n; i += kSegmentLanes)
            for (int k = 0; k < kSegmentLanes; ++k)
                put<M>(out[i + k], value, value);
        return i;
    }
};

} // namespace

constinit const SegmentLoops kPlainSegments = SegmentsOf<Plain>::loops;

} // namespace kv9::kernels
