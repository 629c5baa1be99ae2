// The generators' segment loops with SSE2: sixteen 16-bit levels a turn, then eight, the rest
// one by one as in plain code.
#include "voice/kernels/Segments.h"

#if KV9_SSE2

namespace kv9::kernels {

namespace {

struct Sse2 {
    template <Into M>
    static int rampVectors(int16_t* out, int n, uint32_t& acc, uint32_t step, int shift,
                           int16_t base)
    {
        return n >= kSegmentLanes ? rampEights<M>(out, n, acc, step, shift, base) : 0;
    }

    template <Into M> static int fillVectors(int16_t* out, int n, int16_t value)
    {
        return fillEights<M>(out, 0, n, _mm_set1_epi16(value));
    }
};

} // namespace

constinit const SegmentLoops kSse2Segments = SegmentsOf<Sse2>::loops;

} // namespace kv9::kernels

#endif
