/*
 * Builds a one-preset sine bank in memory, attaches it and loads bank 0, program 0 into a region
 * set, expecting one region and the name "Sine".
 */
#include <gtest/gtest.h>
#include "SoundFontBuilder.h"
#include "soundfont/RegionSet.h"
#include "soundfont/SoundFontFile.h"
using namespace kv9;
using namespace kv9::test;
TEST(Smoke, SineBank) {
    auto bank = SoundFontBuilder::sineBank().build();
    SoundFontFile f;
    ASSERT_EQ(f.attach(bank.data(), (int)bank.size()), 0);
    EXPECT_EQ(f.presetCount(), 1);
    RegionSet set;
    ASSERT_EQ(set.allocateRegions(), 0);
    ASSERT_EQ(set.load(&f, 0, 0, 0, 0), 0);
    EXPECT_EQ(set.count(), 1);
    EXPECT_STREQ(set.name(), "Sine");
}
