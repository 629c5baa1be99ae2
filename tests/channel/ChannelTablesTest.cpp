// The shared centibel tables: the tabled points of the volume/velocity curve and the pan law,
// and the shape properties every caller relies on.
#include <gtest/gtest.h>

#include "channel/ChannelTables.h"

namespace kv9 {
namespace {

// Checks the conversion of gains to whole centibels of attenuation and the lookup tables of such
// values. Fixed points pin the numbers, and loops over neighbouring entries pin the direction of
// each curve, so a table that hits the sampled points but reverses between them still fails.
TEST(ChannelTables, CentibelsOfCutsTowardZeroAndFloorsAtSilence)
{
    // The result is -200 * log10(gain) with the fraction dropped: 0.5 gives 60.2, so 60. The floor
    // is decided by the gain, not the result, so 0.00001 gives 1000 while the smaller gains give
    // 960.
    struct Case {
        double gain;
        int expected;
    } cases[] = {
        {1.0, 0},         {0.5, 60},      // -6.02 dB
        {0.1, 200},       {0.25395, 119}, // 119.05
        {0.00001, 1000},                  // exactly at the floor: still a logarithm
        {0.0000099, 960}, {0.0, 960},     {-1.0, 960},
    };
    for (const Case& c : cases)
        EXPECT_EQ(centibelsOf(c.gain), c.expected) << "gain " << c.gain;
}

TEST(ChannelTables, SquareLawHitsTabledPoints)
{
    CentibelTable table;
    fillSquareLawTable(table);
    // Index 64 stands for (64 / 127) squared, a gain of 0.25395, hence 119.
    struct Case {
        int index;
        int expected;
    } cases[] = {{0, 960}, {1, 841}, {64, 119}, {100, 41}, {126, 1}, {127, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(table[c.index], c.expected) << "index " << c.index;
    for (int i = 1; i < kChannelTableSize; ++i)
        EXPECT_LE(table[i], table[i - 1]) << "the curve never rises at " << i;
}

TEST(ChannelTables, PanLawHitsTabledPointsAndMirrors)
{
    CentibelTable left, right;
    fillPanTables(left, right);
    struct Case {
        int position;
        int expectedLeft;
    } cases[] = {{0, 0}, {1, 0}, {32, 12}, {64, 45}, {96, 112}, {127, 960}};
    for (const Case& c : cases) {
        EXPECT_EQ(left[c.position], c.expectedLeft) << "position " << c.position;
        // Position 0 has no partner, as 128 - 0 lies past the last position, 127.
        if (c.position > 0) {
            EXPECT_EQ(right[128 - c.position], c.expectedLeft) << "mirror of " << c.position;
        }
    }
    EXPECT_EQ(right[0], right[1]);
    EXPECT_EQ(right[1], 960);
    EXPECT_EQ(right[127], 0);
    for (int p = 2; p < kChannelTableSize; ++p) {
        EXPECT_GE(left[p], left[p - 1]) << "left closes steadily at " << p;
        EXPECT_LE(right[p], right[p - 1]) << "right opens steadily at " << p;
    }
}

} // namespace
} // namespace kv9
