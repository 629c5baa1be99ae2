#include "voice/FilterGroup.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "voice/Simd.h"

namespace kv9 {

void FilterGroup::add(IndexedFilter& filter, float* buffer, int n)
{
    const bool stream = filter.control != nullptr;
    Lane* lanes = stream ? stream_ : fixed_;
    int& count = stream ? streamCount_ : fixedCount_;
    // A filter following a stream joins only when its f is the table's value for its index
    // (always so for a voice's filter). Then each sample's f is simply the table's value for
    // the clamped request, which is what the filter's own change detection arrives at.
    const bool tableState = !stream || (filter.cutoffIndex >= 0 &&
                                        filter.cutoffIndex <= kMaxIndex &&
                                        std::bit_cast<uint32_t>(filter.f) ==
                                            std::bit_cast<uint32_t>(
                                                filter.cutoffTable[filter.cutoffIndex]));
    if (count == kCapacity || !tableState) {
        float* buffers[1] = {buffer};
        filter.processInPlaceReplacing(buffers, n);
        return;
    }
    lanes[count++] = {&filter, buffer};
}

namespace {

#if KV9_SSE2

using Lane = FilterGroup::Lane;

// Q vectors of four lanes, each lane one filter. Unused lanes of the last vector repeat the
// first filter's input and state; nothing they compute is stored. Stream: the lanes follow
// their control streams (the cutoff moves per sample), else each keeps its f.
template <int Q, bool Stream> void runLanes(const Lane* lanes, int count, int n)
{
    constexpr int L = 4 * Q;
    IndexedFilter* filters[L];
    float* buffers[L];
    for (int k = 0; k < L; ++k) {
        const Lane& lane = lanes[k < count ? k : 0];
        filters[k] = lane.filter;
        buffers[k] = lane.buffer;
    }
    auto gather = [&](int q, auto field) {
        return _mm_setr_ps(field(filters[4 * q]), field(filters[4 * q + 1]),
                           field(filters[4 * q + 2]), field(filters[4 * q + 3]));
    };
    __m128 lo[Q], hi[Q], bd[Q], fc[Q], d[Q], g[Q];
    for (int q = 0; q < Q; ++q) {
        lo[q] = gather(q, [](const IndexedFilter* f) { return f->low; });
        hi[q] = gather(q, [](const IndexedFilter* f) { return f->high; });
        bd[q] = gather(q, [](const IndexedFilter* f) { return f->band; });
        fc[q] = gather(q, [](const IndexedFilter* f) { return f->f; });
        d[q] = gather(q, [](const IndexedFilter* f) { return f->damping; });
        g[q] = gather(q, [](const IndexedFilter* f) { return f->inputGain; });
    }
    // The cutoff of a lane following a stream: the table's value for each clamped request,
    // looked up in scalar code off the vectors' feedback path.
    const int16_t* streams[L] = {};
    const float* tables[L] = {};
    if constexpr (Stream) {
        for (int k = 0; k < L; ++k) {
            streams[k] = filters[k]->control;
            tables[k] = filters[k]->cutoffTable;
        }
    }
    auto coefficient = [&](int lane, int i) {
        return tables[lane][std::clamp<int32_t>(streams[lane][i], 0, kMaxIndex)];
    };
    auto step = [&](int q, __m128 x, __m128 c) {
        lo[q] = _mm_add_ps(_mm_mul_ps(c, bd[q]), lo[q]);
        hi[q] = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(x, g[q]), lo[q]), _mm_mul_ps(d[q], bd[q]));
        bd[q] = _mm_add_ps(_mm_mul_ps(c, hi[q]), bd[q]);
        return lo[q];
    };

    int i = 0;
    // Four samples at a time: each lane's four inputs are loaded as one vector and turned into
    // four vectors of one sample across the lanes, and back again for the results.
    for (; i + 4 <= n; i += 4) {
        __m128 x[Q][4];
        __m128 c[Q][4];
        for (int q = 0; q < Q; ++q) {
            for (int k = 0; k < 4; ++k)
                x[q][k] = _mm_loadu_ps(buffers[4 * q + k] + i);
            _MM_TRANSPOSE4_PS(x[q][0], x[q][1], x[q][2], x[q][3]);
            if constexpr (Stream) {
                // Only the lanes in use look their cutoffs up; unused lanes run on zeros.
                for (int k = 0; k < 4; ++k) {
                    const int lane = 4 * q + k;
                    c[q][k] = lane < count ? _mm_setr_ps(coefficient(lane, i),
                                                         coefficient(lane, i + 1),
                                                         coefficient(lane, i + 2),
                                                         coefficient(lane, i + 3))
                                           : _mm_setzero_ps();
                }
                _MM_TRANSPOSE4_PS(c[q][0], c[q][1], c[q][2], c[q][3]);
            }
        }
        __m128 y[Q][4];
        for (int s = 0; s < 4; ++s)
            for (int q = 0; q < Q; ++q)
                y[q][s] = step(q, x[q][s], Stream ? c[q][s] : fc[q]);
        for (int q = 0; q < Q; ++q) {
            _MM_TRANSPOSE4_PS(y[q][0], y[q][1], y[q][2], y[q][3]);
            for (int k = 0; k < 4 && 4 * q + k < count; ++k)
                _mm_storeu_ps(buffers[4 * q + k] + i, y[q][k]);
        }
    }
    for (; i < n; ++i) {
        for (int q = 0; q < Q; ++q) {
            const int base = 4 * q;
            const __m128 x = _mm_setr_ps(buffers[base][i], buffers[base + 1][i],
                                         buffers[base + 2][i], buffers[base + 3][i]);
            __m128 c = fc[q];
            if constexpr (Stream) {
                c = _mm_setr_ps(coefficient(base, i), coefficient(base + 1, i),
                                coefficient(base + 2, i), coefficient(base + 3, i));
            }
            alignas(16) float y[4];
            _mm_store_ps(y, step(q, x, c));
            for (int k = 0; k < 4 && base + k < count; ++k)
                buffers[base + k][i] = y[k];
        }
    }

    alignas(16) float values[3][L];
    for (int q = 0; q < Q; ++q) {
        _mm_store_ps(values[0] + 4 * q, lo[q]);
        _mm_store_ps(values[1] + 4 * q, hi[q]);
        _mm_store_ps(values[2] + 4 * q, bd[q]);
    }
    for (int k = 0; k < count; ++k) {
        filters[k]->low = values[0][k];
        filters[k]->high = values[1][k];
        filters[k]->band = values[2][k];
        if constexpr (Stream) {
            filters[k]->cutoffIndex = std::clamp<int32_t>(streams[k][n - 1], 0, kMaxIndex);
            filters[k]->f = tables[k][filters[k]->cutoffIndex];
        }
    }
}

template <bool Stream> void runAll(const Lane* lanes, int count, int n)
{
    // Eight lanes as two independent vectors keep the processor's arithmetic units busy while
    // each recursion waits on its previous sample; a smaller remainder runs as one vector.
    for (int first = 0; first < count;) {
        const int left = count - first;
        if (left > 4) {
            runLanes<2, Stream>(lanes + first, left < 8 ? left : 8, n);
            first += 8;
        } else {
            runLanes<1, Stream>(lanes + first, left, n);
            first += 4;
        }
    }
}

#endif

} // namespace

void FilterGroup::run(int n)
{
    if (n > 0) {
#if KV9_SSE2
        runAll<false>(fixed_, fixedCount_, n);
        runAll<true>(stream_, streamCount_, n);
#else
        for (const Lane* lanes : {fixed_, stream_}) {
            const int count = lanes == fixed_ ? fixedCount_ : streamCount_;
            for (int k = 0; k < count; ++k) {
                float* buffers[1] = {lanes[k].buffer};
                lanes[k].filter->processInPlaceReplacing(buffers, n);
            }
        }
#endif
    }
    fixedCount_ = 0;
    streamCount_ = 0;
}

} // namespace kv9
