// Float samples to 16- or 24-bit integers, the way kv9-render's Linux build has them written by
// libsndfile (with clipping on), so that a WAV file from the Windows build, which converts
// itself, holds the same bytes: the sample is scaled to 32 bits, rounded to the nearest integer
// there (ties to even), clipped to the 32-bit range, and its top 16 or 24 bits kept. The
// rounding is the processor's own conversion, not a call into the C runtime per sample.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace kv9::render {

inline std::int32_t pcmSample(float sample, int bits)
{
    const float scaled = sample * 2147483648.0f; // 2^31: exact, only the exponent moves
    std::int32_t wide;
    if (scaled >= 2147483647.0) {
        wide = INT32_MAX;
    } else if (scaled <= -2147483648.0) {
        wide = INT32_MIN;
    } else {
#if defined(__SSE__) || defined(_M_X64)
        wide = _mm_cvtss_si32(_mm_set_ss(scaled)); // a NaN comes out as INT32_MIN
#else
        wide = scaled == scaled ? static_cast<std::int32_t>(std::lrint(scaled)) : INT32_MIN;
#endif
    }
    return wide >> (32 - bits); // arithmetic: keeps the sign
}

// Converts count samples as pcmSample does and stores each in `bytes` (2 or 3) bytes, little
// endian, one after another from out.
inline void packPcm(const float* samples, std::size_t count, int bytes, unsigned char* out)
{
    std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    if (bytes == 2) {
        // Four at a time, the same steps: the conversion gives INT32_MIN for whatever lies
        // outside the 32-bit range (and for a NaN), so only the top end needs its own clip.
        const __m128 scale = _mm_set1_ps(2147483648.0f);
        const __m128i top = _mm_set1_epi32(INT32_MAX);
        for (; i + 8 <= count; i += 8) {
            __m128i halves[2];
            for (std::size_t h = 0; h < 2; ++h) {
                const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(samples + i + 4 * h), scale);
                const __m128i over = _mm_castps_si128(_mm_cmpge_ps(scaled, scale));
                const __m128i wide = _mm_or_si128(_mm_andnot_si128(over, _mm_cvtps_epi32(scaled)),
                                                  _mm_and_si128(over, top));
                halves[h] = _mm_srai_epi32(wide, 16);
            }
            // In range once shifted, so the saturating pack keeps every value.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                             _mm_packs_epi32(halves[0], halves[1]));
        }
    }
#endif
    for (; i < count; ++i) {
        const auto value = static_cast<std::uint32_t>(pcmSample(samples[i], 8 * bytes));
        unsigned char* at = out + i * static_cast<std::size_t>(bytes);
        for (int b = 0; b < bytes; ++b)
            at[b] = static_cast<unsigned char>(value >> (8 * b));
    }
}

} // namespace kv9::render
