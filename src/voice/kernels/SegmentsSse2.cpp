// The generators' segment loops with SSE2: eight 16-bit levels per step, the rest one by one as
// in plain code.
#include "voice/kernels/Segments.h"

#if KV9_SSE2

namespace kv9::kernels {

namespace {

template <Into M>
void ramp(int16_t* out, int n, int32_t& accumulator, int32_t slope, int shift, int16_t base)
{
    auto acc = static_cast<uint32_t>(accumulator);
    const auto step = static_cast<uint32_t>(slope);
    const int i = n >= kSegmentLanes ? rampEights<M>(out, n, acc, step, shift, base) : 0;
    rampSteps<M>(out, i, n, acc, step, shift, base);
    accumulator = static_cast<int32_t>(acc);
}

template <Into M> void fill(int16_t* out, int n, int16_t value)
{
    const __m128i v = _mm_set1_epi16(value);
    int i = 0;
    for (; i + kSegmentLanes <= n; i += kSegmentLanes) {
        auto* at = reinterpret_cast<__m128i*>(out + i);
        if constexpr (M == Into::kAdd)
            _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), v));
        else
            _mm_storeu_si128(at, v);
    }
    for (; i < n; ++i)
        put<M>(out[i], value, value);
}

} // namespace

const SegmentLoops kSse2Segments = {
    {ramp<Into::kWrite>, ramp<Into::kAdd>, ramp<Into::kOnto>},
    fill<Into::kWrite>,
    fill<Into::kAdd>,
};

} // namespace kv9::kernels

#endif
