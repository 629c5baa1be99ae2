// Float samples to 16- or 24-bit integers, the way kv9-render's Linux build has them written by
// libsndfile (with clipping on), so that a WAV file from the Windows build, which converts
// itself, holds the same bytes: the sample is scaled to 32 bits, rounded to the nearest integer
// there (ties to even), clipped to the 32-bit range, and its top 16 or 24 bits kept. The
// rounding is the processor's own conversion, not a call into the C runtime per sample.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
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

} // namespace kv9::render
