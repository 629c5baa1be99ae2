// The generators' segment loops with SSE2: sixteen 16-bit levels a turn, then eight, the rest
// one by one as in plain code.
#include "voice/kernels/Segments.h"

#if KV9_SSE2

namespace kv9::kernels {

namespace {

struct Sse2 {
    template <Into M>
    static void ramp(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift,
                     int16_t base)
    {
        auto acc = static_cast<uint32_t>(accumulator);
        const auto step = static_cast<uint32_t>(slope);
        const int i = n >= kSegmentLanes ? rampEights<M>(out, n, acc, step, shift, base) : 0;
        rampSteps<M>(out, i, n, acc, step, shift, base);
        accumulator = static_cast<int32_t>(acc);
    }

    template <Into M> static void fill(int16_t* out, int n, int16_t value)
    {
        const __m128i v = _mm_set1_epi16(value);
        int i = 0;
        for (; i + kSegmentLanes <= n; i += kSegmentLanes)
            storeEight<M>(out + i, v, 0);
        for (; i < n; ++i)
            put<M>(out[i], value, value);
    }
};

} // namespace

constinit const SegmentLoops kSse2Segments = segmentLoopsOf<Sse2>();

} // namespace kv9::kernels

#endif
