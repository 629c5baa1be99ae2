#include "voice/FilterGroup.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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
    // Per pair of lanes, the index each lane last followed, in all four places of the lane.
    // A lane's f is the table's value for its index (FilterGroup::add sees to it), so fc
    // starts as the cutoffs of these indexes.
    __m128i held[Stream ? 2 * Q : 1];
    if constexpr (Stream) {
        for (int h = 0; h < 2 * Q; ++h) {
            const auto a = static_cast<int16_t>(filters[2 * h]->cutoffIndex);
            const auto b = static_cast<int16_t>(filters[2 * h + 1]->cutoffIndex);
            held[h] = _mm_setr_epi16(a, a, a, a, b, b, b, b);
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

    // Four samples of P vectors from vector v0 on: each lane's four inputs are loaded as one
    // vector and turned into four vectors of one sample across the lanes, which the results
    // then replace, and back again. The small loops are unrolled so that all of it stays in
    // registers; two vectors at a time fit, and the processor overlaps successive pairs.
    auto chunk = [&]<int P>(int v0, int i) {
        __m128 x[P][4];
#pragma GCC unroll 2
        for (int p = 0; p < P; ++p) {
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                x[p][k] = _mm_loadu_ps(buffers[4 * (v0 + p) + k] + i);
            _MM_TRANSPOSE4_PS(x[p][0], x[p][1], x[p][2], x[p][3]);
        }
        // The four requests of each lane, clamped to 0..127 eight at a time: lane k's request
        // for sample s at index[4 * k + s]. A vector whose lanes all keep the index they had
        // (the usual case: an envelope or LFO moves the index every few hundred samples) keeps
        // its cutoffs and looks nothing up.
        alignas(16) uint16_t index[Stream ? 16 * P : 1];
        bool steady[P] = {};
        if constexpr (Stream) {
            const __m128i low = _mm_setzero_si128();
            const __m128i high = _mm_set1_epi16(kMaxIndex);
#pragma GCC unroll 2
            for (int p = 0; p < P; ++p) {
                __m128i requests[2];
                int same = 0xFFFF;
#pragma GCC unroll 2
                for (int h = 0; h < 2; ++h) {
                    const int k = 4 * (v0 + p) + 2 * h;
                    int64_t first, second;
                    std::memcpy(&first, streams[k] + i, sizeof first);
                    std::memcpy(&second, streams[k + 1] + i, sizeof second);
                    requests[h] =
                        _mm_min_epi16(_mm_max_epi16(_mm_set_epi64x(second, first), low), high);
                    same &= _mm_movemask_epi8(_mm_cmpeq_epi16(requests[h], held[2 * (v0 + p) + h]));
                }
                steady[p] = same == 0xFFFF;
                if (!steady[p]) {
#pragma GCC unroll 2
                    for (int h = 0; h < 2; ++h) {
                        _mm_store_si128(reinterpret_cast<__m128i*>(index + 16 * p + 8 * h),
                                        requests[h]);
                        // Each lane's last request, over all four of its places.
                        held[2 * (v0 + p) + h] = _mm_shufflehi_epi16(
                            _mm_shufflelo_epi16(requests[h], _MM_SHUFFLE(3, 3, 3, 3)),
                            _MM_SHUFFLE(3, 3, 3, 3));
                    }
                }
            }
        }
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s) {
#pragma GCC unroll 2
            for (int p = 0; p < P; ++p) {
                if (Stream && !steady[p]) {
                    // fc keeps the last sample's cutoffs for the chunks that follow.
                    const int b = 4 * (v0 + p);
                    const uint16_t* at = index + 16 * p + s;
                    fc[v0 + p] = _mm_setr_ps(tables[b][at[0]], tables[b + 1][at[4]],
                                             tables[b + 2][at[8]], tables[b + 3][at[12]]);
                }
                x[p][s] = step(v0 + p, x[p][s], fc[v0 + p]);
            }
        }
#pragma GCC unroll 2
        for (int p = 0; p < P; ++p) {
            _MM_TRANSPOSE4_PS(x[p][0], x[p][1], x[p][2], x[p][3]);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                if (4 * (v0 + p) + k < count) _mm_storeu_ps(buffers[4 * (v0 + p) + k] + i, x[p][k]);
        }
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int v = 0; v + 1 < Q; v += 2)
            chunk.template operator()<2>(v, i);
        if constexpr (Q % 2 == 1) chunk.template operator()<1>(Q - 1, i);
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
    // Up to four independent vectors keep the processor's arithmetic units busy while each
    // recursion waits on its previous sample; the remainder runs as fewer vectors.
    for (int first = 0; first < count;) {
        const int left = std::min(count - first, 16); // four vectors of four
        if (left > 12) {
            runLanes<4, Stream>(lanes + first, left, n);
        } else if (left > 8) {
            runLanes<3, Stream>(lanes + first, left, n);
        } else if (left > 4) {
            runLanes<2, Stream>(lanes + first, left, n);
        } else {
            runLanes<1, Stream>(lanes + first, left, n);
        }
        first += left;
    }
}

#endif

} // namespace

void FilterGroup::run(int n)
{
    bool vectors = false;
#if KV9_SSE2
    vectors = vectorLevel() >= VectorLevel::kSse2;
    if (n > 0 && vectors) {
        runAll<false>(fixed_, fixedCount_, n);
        runAll<true>(stream_, streamCount_, n);
    }
#endif
    if (n > 0 && !vectors) {
        for (const Lane* lanes : {fixed_, stream_}) {
            const int count = lanes == fixed_ ? fixedCount_ : streamCount_;
            for (int k = 0; k < count; ++k) {
                float* buffers[1] = {lanes[k].buffer};
                lanes[k].filter->processInPlaceReplacing(buffers, n);
            }
        }
    }
    fixedCount_ = 0;
    streamCount_ = 0;
}

} // namespace kv9
