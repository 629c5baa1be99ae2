#include "voice/FilterGroup.h"

#include <algorithm>
#include <bit>
#include <cstddef>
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

#if KV9_AVX2

// The AVX2 version: vectors of eight lanes, eight samples at a time. A function used only from
// the AVX2 functions below is built for AVX2 and inlined into them.
#define KV9_AVX2_INLINE __attribute__((always_inline, target("avx2"))) inline

// Four 4 x 4 transposes at once, one in each half of the four vectors: row k's element s becomes
// row s's element k.
KV9_AVX2_INLINE void transposeHalves(__m256& r0, __m256& r1, __m256& r2, __m256& r3)
{
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Q vectors of eight lanes and what they follow; lane k of vector q is filter 8 * q + k.
template <int Q, bool Stream> struct Lanes8 {
    static constexpr int L = 8 * Q;
    IndexedFilter* filters[L];
    float* buffers[L];
    const int16_t* streams[L];
    const float* tables[L];
    __m256 lo[Q], hi[Q], bd[Q], fc[Q], d[Q], g[Q];
    // Per pair of lanes, the index each lane last followed, in all eight places of the lane
    // (the first lane in the low half, the second in the high half).
    __m256i held[Stream ? 4 * Q : 1];
};

// One sample of vector q: each lane performs StateVariableFilter::step, its input already times
// its gain (xg), with cutoff coefficients c.
template <int Q, bool Stream>
KV9_AVX2_INLINE __m256 step8(Lanes8<Q, Stream>& s, int q, __m256 xg, __m256 c)
{
    s.lo[q] = _mm256_add_ps(_mm256_mul_ps(c, s.bd[q]), s.lo[q]);
    s.hi[q] = _mm256_sub_ps(_mm256_sub_ps(xg, s.lo[q]), _mm256_mul_ps(s.d[q], s.bd[q]));
    s.bd[q] = _mm256_add_ps(_mm256_mul_ps(c, s.hi[q]), s.bd[q]);
    return s.lo[q];
}

// A chunk is eight samples of every lane. Each quarter of a chunk (four samples of one vector)
// is loaded as two halves per lane and turned into four vectors of one sample across the lanes
// (lanes 0..3 in the low half, 4..7 in the high half), times the input gain, ready for the
// recursion: unit u of the chunk at sample i into x (the chunk's Q x 8 vectors).
template <int Q, bool Stream>
KV9_AVX2_INLINE void loadUnit(const Lanes8<Q, Stream>& s, int u, int i, __m256* x)
{
    const int q = u / 2, at = i + 4 * (u % 2);
    float* const* b = s.buffers + 8 * q;
    __m256 r[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(b[k] + at)),
                                    _mm_loadu_ps(b[k + 4] + at), 1);
    transposeHalves(r[0], r[1], r[2], r[3]);
    // The input gain's product comes first in the step and needs nothing of the recursion.
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        _mm256_storeu_ps(
            reinterpret_cast<float*>(x + static_cast<std::ptrdiff_t>(8 * q + 4 * (u % 2) + k)),
            _mm256_mul_ps(r[k], s.g[q]));
}

// The results of unit u back into the lanes' buffers. A lane past the group's members repeats
// member 0's filter and input, so what it stores into member 0's buffer is exactly member 0's
// own result for the same samples: every lane stores, with no test per lane.
template <int Q, bool Stream>
KV9_AVX2_INLINE void storeUnit(const Lanes8<Q, Stream>& s, int u, int i, const __m256* x)
{
    const int q = u / 2, at = i + 4 * (u % 2);
    float* const* b = s.buffers + 8 * q;
    __m256 r[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        r[k] = _mm256_loadu_ps(reinterpret_cast<const float*>(
            x + static_cast<std::ptrdiff_t>(8 * q + 4 * (u % 2) + k)));
    transposeHalves(r[0], r[1], r[2], r[3]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(b[k] + at, _mm256_castps256_ps128(r[k]));
        _mm_storeu_ps(b[k + 4] + at, _mm256_extractf128_ps(r[k], 1));
    }
}

// The recursion over chunk x at sample i, the loads of the next chunk and the stores of the
// previous one woven in between its samples: the recursion waits on each result, and the
// transposes fill the time. In the order of the instructions they are close enough to the
// recursion for the processor to run them side by side.
template <int Q, bool Stream, bool Next, bool Previous>
KV9_AVX2_INLINE void runChunk(Lanes8<Q, Stream>& s, int i, __m256* x, __m256* next,
                              const __m256* previous)
{
    // The eight requests of each lane, clamped to 0..127: lane k's request for sample t at
    // index[q][8 * k + t]. A vector whose lanes all keep the index they had keeps its cutoffs
    // and looks nothing up.
    alignas(32) uint16_t index[Q][Stream ? 64 : 1];
    bool steady[Q] = {};
    if constexpr (Stream) {
        const __m256i low = _mm256_setzero_si256();
        const __m256i high = _mm256_set1_epi16(kMaxIndex);
        const __m256i last = _mm256_set1_epi16(0x0F0E); // the bytes of a half's last request
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q) {
            __m256i requests[4];
            unsigned same = 0xFFFFFFFFu;
#pragma GCC unroll 4
            for (int h = 0; h < 4; ++h) {
                const int k = 8 * q + 2 * h;
                const __m256i both = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.streams[k] + i))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.streams[k + 1] + i)), 1);
                requests[h] = _mm256_min_epi16(_mm256_max_epi16(both, low), high);
                same &= static_cast<unsigned>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi16(requests[h], s.held[4 * q + h])));
            }
            steady[q] = same == 0xFFFFFFFFu;
            if (!steady[q]) {
#pragma GCC unroll 4
                for (int h = 0; h < 4; ++h) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index[q] + 16 * h), requests[h]);
                    s.held[4 * q + h] = _mm256_shuffle_epi8(requests[h], last);
                }
            }
        }
    }
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) {
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q) {
            if (Stream && !steady[q]) {
                // fc keeps the last sample's cutoffs for the chunks that follow.
                const float* const* tb = s.tables + 8 * q;
                const uint16_t* at = index[q] + t;
                s.fc[q] =
                    _mm256_setr_ps(tb[0][at[0]], tb[1][at[8]], tb[2][at[16]], tb[3][at[24]],
                                   tb[4][at[32]], tb[5][at[40]], tb[6][at[48]], tb[7][at[56]]);
            }
            float* at = reinterpret_cast<float*>(x + static_cast<std::ptrdiff_t>(8 * q + t));
            _mm256_storeu_ps(at, step8(s, q, _mm256_loadu_ps(at), s.fc[q]));
        }
        if (t < 2 * Q) {
            if constexpr (Next) loadUnit(s, t, i + 8, next);
            if constexpr (Previous) storeUnit(s, t, i - 8, previous);
        }
    }
}

// Q vectors of eight lanes, each lane one filter; as runLanes, with eight lanes to a vector and
// eight samples to a chunk. The samples after the last whole chunk run one at a time.
template <int Q, bool Stream> KV9_TARGET_AVX2 void runLanes8(const Lane* lanes, int count, int n)
{
    constexpr int L = 8 * Q;
    Lanes8<Q, Stream> s;
    for (int k = 0; k < L; ++k) {
        const Lane& lane = lanes[k < count ? k : 0];
        s.filters[k] = lane.filter;
        s.buffers[k] = lane.buffer;
        s.streams[k] = Stream ? lane.filter->control : nullptr;
        s.tables[k] = lane.filter->cutoffTable;
    }
    for (int q = 0; q < Q; ++q) {
        alignas(32) float values[6][8];
        for (int k = 0; k < 8; ++k) {
            const IndexedFilter* f = s.filters[8 * q + k];
            values[0][k] = f->low;
            values[1][k] = f->high;
            values[2][k] = f->band;
            values[3][k] = f->f;
            values[4][k] = f->damping;
            values[5][k] = f->inputGain;
        }
        s.lo[q] = _mm256_loadu_ps(values[0]);
        s.hi[q] = _mm256_loadu_ps(values[1]);
        s.bd[q] = _mm256_loadu_ps(values[2]);
        s.fc[q] = _mm256_loadu_ps(values[3]);
        s.d[q] = _mm256_loadu_ps(values[4]);
        s.g[q] = _mm256_loadu_ps(values[5]);
    }
    if constexpr (Stream) {
        // A lane's f is the table's value for its index (FilterGroup::add sees to it), so fc
        // starts as the cutoffs of these indexes.
        for (int h = 0; h < 4 * Q; ++h) {
            const __m128i a = _mm_set1_epi16(static_cast<int16_t>(s.filters[2 * h]->cutoffIndex));
            const __m128i b =
                _mm_set1_epi16(static_cast<int16_t>(s.filters[2 * h + 1]->cutoffIndex));
            s.held[h] = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        }
    }

    // Three chunks in flight: the one the recursion runs over, the next one loading and the
    // previous one storing.
    __m256 chunks[3][8 * Q];
    const int count8 = n / 8;
    if (count8 > 0) {
        for (int u = 0; u < 2 * Q; ++u)
            loadUnit(s, u, 0, chunks[0]);
    }
    int i = 0;
    for (int j = 0; j < count8; ++j, i += 8) {
        __m256* x = chunks[j % 3];
        __m256* next = chunks[(j + 1) % 3];
        const __m256* previous = chunks[(j + 2) % 3];
        if (j == 0) {
            if (count8 > 1)
                runChunk<Q, Stream, true, false>(s, i, x, next, previous);
            else
                runChunk<Q, Stream, false, false>(s, i, x, next, previous);
        } else if (j + 1 < count8) {
            runChunk<Q, Stream, true, true>(s, i, x, next, previous);
        } else {
            runChunk<Q, Stream, false, true>(s, i, x, next, previous);
        }
    }
    if (count8 > 0) {
        for (int u = 0; u < 2 * Q; ++u)
            storeUnit(s, u, i - 8, chunks[(count8 - 1) % 3]);
    }
    for (; i < n; ++i) {
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q) {
            alignas(32) float in[8], c[8];
            for (int k = 0; k < 8; ++k) {
                const int lane = 8 * q + k;
                in[k] = s.buffers[lane][i];
                if constexpr (Stream)
                    c[k] = s.tables[lane][std::clamp<int32_t>(s.streams[lane][i], 0, kMaxIndex)];
            }
            const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(in), s.g[q]);
            if constexpr (Stream) s.fc[q] = _mm256_loadu_ps(c);
            _mm256_storeu_ps(in, step8(s, q, x, s.fc[q]));
            for (int k = 0; k < 8 && 8 * q + k < count; ++k)
                s.buffers[8 * q + k][i] = in[k];
        }
    }

    alignas(32) float values[3][L];
    for (int q = 0; q < Q; ++q) {
        _mm256_storeu_ps(values[0] + 8 * q, s.lo[q]);
        _mm256_storeu_ps(values[1] + 8 * q, s.hi[q]);
        _mm256_storeu_ps(values[2] + 8 * q, s.bd[q]);
    }
    for (int k = 0; k < count; ++k) {
        IndexedFilter* f = s.filters[k];
        f->low = values[0][k];
        f->high = values[1][k];
        f->band = values[2][k];
        if constexpr (Stream) {
            f->cutoffIndex = std::clamp<int32_t>(s.streams[k][n - 1], 0, kMaxIndex);
            f->f = s.tables[k][f->cutoffIndex];
        }
    }
}

template <bool Stream> KV9_TARGET_AVX2 void runAll8(const Lane* lanes, int count, int n)
{
    // Two vectors of eight fill the group; a part of eight or fewer runs as one. Four or fewer
    // run as one vector of four, which looks up half as many cutoffs for a moving stream.
    for (int first = 0; first < count;) {
        const int left = std::min(count - first, 16);
        if (left > 8) {
            runLanes8<2, Stream>(lanes + first, left, n);
        } else if (left > 4) {
            runLanes8<1, Stream>(lanes + first, left, n);
        } else {
            runLanes<1, Stream>(lanes + first, left, n);
        }
        first += left;
    }
}

#undef KV9_AVX2_INLINE

#endif

} // namespace

void FilterGroup::run(int n)
{
    bool vectors = false;
#if KV9_AVX2
    if (!vectors && n > 0 && useAvx2()) {
        runAll8<false>(fixed_, fixedCount_, n);
        runAll8<true>(stream_, streamCount_, n);
        vectors = true;
    }
#endif
#if KV9_SSE2
    if (!vectors && n > 0 && vectorLevel() >= VectorLevel::kSse2) {
        runAll<false>(fixed_, fixedCount_, n);
        runAll<true>(stream_, streamCount_, n);
        vectors = true;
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
