// The generators' segment loops in plain code, one level at a time: the reference the vector
// levels match to the bit. The fills run in groups of kSegmentLanes values with a fixed inner
// count, a shape the compiler turns into vector code even at its most cautious level.
#include "voice/kernels/Segments.h"

namespace kv9::kernels {

namespace {

struct Plain {
    template <Into M>
    static void ramp(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                     int16_t base)
    {
        auto acc = static_cast<uint32_t>(accumulator);
        rampSteps<M>(out, 0, n, acc, static_cast<uint32_t>(slope), shift, base);
        accumulator = static_cast<int32_t>(acc);
    }

    template <Into M> static void fill(int16_t* out, int n, int16_t value)
    {
        int i = 0;
        for (; i + kSegmentLanes <= n; i += kSegmentLanes)
            for (int k = 0; k < kSegmentLanes; ++k)
                put<M>(out[i + k], value, value);
        for (; i < n; ++i)
            put<M>(out[i], value, value);
    }
};

} // namespace

constinit const SegmentLoops kPlainSegments = segmentLoopsOf<Plain>();

} // namespace kv9::kernels
