/*
 * Maps physical values to table positions from 0 to 127 and does a few related unit conversions.
 * Most are direct formulas in straight segments; the delay curve is searched once into a static
 * table, which warmDelayTable can build ahead of the first delayIndex call.
 */
#include "soundfont/Conversions.h"

#include <array>
#include <cmath>

namespace kv9::conv {

int cutoffIndex(float cents)
{
    float m = std::fabs(cents);
    if (m < 348.682f) m = 348.682f;
    if (m > 13332.676f) m = 13332.676f;
    // 6900 gives 64.08 and so 64; -6900 gives -64, as the sign is put back below.
    int index = static_cast<int>(std::floor((m - 348.682f) * 0.009781274f));
    if (index > 127) index = 127;
    return cents < 0.0f ? -index : index;
}

int lfoRateIndex(float f)
{
    if (f < 0.0f) return 0;
    // Adding 0.5 before the floor rounds to the nearest index: 5 gives 50.97 and so 50. Both
    // segments reach 96 at 9.51.
    if (f < 9.51f) return static_cast<int>(std::floor(f * 96.0f / 9.51f + 0.5f));
    if (f < 20.0f) return static_cast<int>(std::floor((f - 9.51f) * 2.9551954f + 96.5f));
    return 127;
}

int vibratoDepthIndex(float v)
{
    if (v < 0.0f) v = 0.0f;
    if (v < 93.0f) return static_cast<int>(std::floor(v + 0.5f));
    if (v < 144.0f) return static_cast<int>(std::floor((v - 93.0f) * 0.27450982f + 98.5f));
    if (v < 300.0f) return static_cast<int>(std::floor((v - 144.0f) * 0.057692308f + 112.5f));
    if (v < 600.0f) return static_cast<int>(std::floor((v - 300.0f) * 0.02f + 121.5f));
    return 127;
}

namespace {

constexpr int kDelayLow = -12000;
constexpr int kDelayHigh = 5000;

struct DelayTable {
    std::array<std::uint8_t, kDelayHigh - kDelayLow + 1> entries;

    DelayTable()
    {
        // The delay curve: 128 points in milliseconds, steep at first, 10 s at the top.
        float points[128];
        for (int i = 0; i < 127; ++i) {
            const float rest = static_cast<float>(127 - i);
            points[i] = 4166.6665f * std::log10(127.0f / rest) / (rest * 0.01023622f + 1.0f);
        }
        points[127] = 10000.0f;
        // The milliseconds of t grow with t, so the first point above them only moves up.
        int i = 1;
        for (int t = kDelayLow; t <= kDelayHigh; ++t) {
            const float ms = 1000.0f * std::exp2(static_cast<float>(t) / 1200.0f);
            // Stops at the first point above ms, so the entry is the last point not above it; past
            // the final point it is 127.
            while (i <= 127 && !(points[i] > ms))
                ++i;
            entries[t - kDelayLow] = static_cast<std::uint8_t>(i <= 127 ? i - 1 : 127);
        }
    }
};

const DelayTable& delayTable()
{
    static const DelayTable table;
    return table;
}

} // namespace

int delayIndex(int t)
{
    if (t <= kDelayLow) return 0;
    if (t >= kDelayHigh) return 127;
    return delayTable().entries[t - kDelayLow];
}

void warmDelayTable()
{
    (void)delayTable();
}

int panAttenuation(float gain)
{
    // Also keeps zero and negative gains away from the logarithm. A gain of 0.5 gives 60, in
    // tenths of a decibel.
    if (gain < 0.00001f) return 960;
    return static_cast<int>(-200.0f * std::log10(gain));
}

float lfoHertz(int cents)
{
    return 8.176f * std::exp2(static_cast<float>(cents) / 1200.0f);
}

} // namespace kv9::conv
