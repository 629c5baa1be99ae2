#include "channel/ChannelTables.h"

#include <cmath>

namespace kv9 {

int16_t centibelsOf(double gain)
{
    if (gain < 0.00001) return kSilentCentibels;
    return static_cast<int16_t>(-200.0 * std::log10(gain));
}

void fillSquareLawTable(CentibelTable& table)
{
    // 0.000062000123 is 1 / 127^2 rounded down, so entry 127 lands just below a gain of 1.
    for (int i = 0; i < kChannelTableSize; ++i)
        table[i] = centibelsOf(static_cast<double>(i) * i * 0.000062000123);
}

namespace {

// Gain of pan step i (0 = hard towards this side, 126 = hard away from it). The cosine quarter
// turn alone is a constant-power law; pulling it towards the straight line 1 - i/126 by f,
// which grows across the travel, makes the centre a little louder than -3 dB and the far end
// close faster.
double panGain(int i)
{
    const double c = std::cos(i * 0.012466637);
    const double f = i <= 63 ? i / 180.0 + 0.2 : (i - 63) / 140.0 + 0.55;
    return c - (c - 1.0 + i / 126.0) * f;
}

} // namespace

void fillPanTables(CentibelTable& left, CentibelTable& right)
{
    for (int p = 1; p < kChannelTableSize; ++p) {
        left[p] = centibelsOf(panGain(p - 1));
        right[p] = centibelsOf(panGain(127 - p));
    }
    left[0] = left[1];
    right[0] = right[1];
}

ChannelTables& sharedChannelTables()
{
    static ChannelTables tables{};
    return tables;
}

} // namespace kv9
