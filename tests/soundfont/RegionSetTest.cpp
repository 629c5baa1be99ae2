// The region set of a channel: loading presets, failures, output rate changes, fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "SoundFontBuilder.h"
#include "soundfont/RegionSet.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontFile.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// Presets (bank, program) -> name, each one region of a 22050 Hz sample tuned by program.
struct Bank {
    // Declared before file, so it is destroyed after it: file stays attached to this memory for
    // the whole life of the fixture.
    std::vector<std::uint8_t> bytes;
    SoundFontFile file;

    // All presets share one sample and one instrument. Zones given by the caller are overwritten,
    // so a test describes only name, bank and program.
    explicit Bank(std::initializer_list<PresetDesc> presets)
    {
        SoundFontBuilder b;
        const int s = b.addSample({.rate = 22050});
        const int i = b.addInstrument({.zones = {{.sample = s}}});
        for (PresetDesc p : presets) {
            // The program number becomes the fine tuning, so a region's tuning tells which program
            // it came from, not just that something was loaded.
            p.zones = {{.generators = {{gen::fineTune, static_cast<std::int16_t>(p.program)}},
                        .instrument = i}};
            b.addPreset(p);
        }
        bytes = b.build();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and gtest
        // does not allow that in a constructor.
        EXPECT_EQ(file.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    }
};

// The state shared by a new set and one whose load failed. The file is left out on purpose: a
// failed load keeps the file of the load before it.
void expectEmpty(const RegionSet& set)
{
    EXPECT_EQ(set.count(), 0);
    EXPECT_STREQ(set.name(), "-");
    EXPECT_EQ(set.bank(), 255);
    EXPECT_EQ(set.bankLsb(), 255);
    EXPECT_EQ(set.program(), 255);
    EXPECT_EQ(set.drum(), 0);
}

TEST(RegionSet, StartsEmpty)
{
    RegionSet set;
    expectEmpty(set);
    EXPECT_EQ(set.outputRate(), 44100.0f);
    EXPECT_EQ(set.capacity(), kMaxRegionsPerChannel);
    EXPECT_EQ(set.region(0), nullptr) << "no records before allocateRegions";
    Bank bank({{.name = "A"}});
    // The bank is good and holds the preset asked for, so the failure can come only from the
    // missing records.
    EXPECT_EQ(set.load(&bank.file, 0, 0, 0, 0), Result::presetNotFound)
        << "nothing to fill before allocateRegions";
    ASSERT_EQ(set.allocateRegions(), 0);
    ASSERT_EQ(set.allocateRegions(), 0) << "a second call keeps the records";
    EXPECT_NE(set.region(0), nullptr);
    // Valid indexes run from 0 to kMaxRegionsPerChannel - 1, whatever count() is: no preset has
    // been loaded into these records yet. Both neighbours of that range give null.
    EXPECT_NE(set.region(kMaxRegionsPerChannel - 1), nullptr);
    EXPECT_EQ(set.region(kMaxRegionsPerChannel), nullptr);
    EXPECT_EQ(set.region(-1), nullptr);
}

TEST(RegionSet, LoadAndFailures)
{
    Bank bank({{.name = "Piano", .bank = 0, .program = 0},
               {.name = "Strings", .bank = 0, .program = 48},
               {.name = "Kit", .bank = 128, .program = 0}});
    RegionSet set;
    ASSERT_EQ(set.allocateRegions(), 0);
    ASSERT_EQ(set.load(&bank.file, 0, 0, 48, 0), 0);
    EXPECT_EQ(set.count(), 1);
    EXPECT_STREQ(set.name(), "Strings");
    EXPECT_EQ(set.file(), &bank.file);
    EXPECT_EQ(set.program(), 48);
    // A 22050 Hz sample played at the default 44100 Hz is one octave down, -1200 cents, and
    // program 48 adds 48: -1152.
    EXPECT_EQ(set.region(0)->tuning, -1200 + 48);

    // The drum flag with bank 0 finds the preset stored under bank 128. Piano has the same program
    // number, so the name shows which of the two was taken.
    ASSERT_EQ(set.load(&bank.file, 0, 0, 0, 1), 0);
    EXPECT_STREQ(set.name(), "Kit");
    EXPECT_EQ(set.drum(), 1);

    // Every failure is 29 and leaves an empty set; the file stays.
    struct Case {
        const char* what;
        SoundFontFile* file;
        int bank, lsb, program, drum;
    } failures[] = {
        {"missing program", &bank.file, 0, 0, 7, 0},
        {"bank LSB", &bank.file, 0, 1, 0, 0},
        {"drum with a bank", &bank.file, 3, 0, 0, 1},
        {"no file", nullptr, 0, 0, 0, 0},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        // Loads a good preset again before each failure. Otherwise the set would still be empty
        // from the case before, and expectEmpty would prove nothing.
        ASSERT_EQ(set.load(&bank.file, 0, 0, 0, 0), 0);
        EXPECT_EQ(set.load(c.file, c.bank, c.lsb, c.program, c.drum), Result::presetNotFound);
        expectEmpty(set);
        EXPECT_EQ(set.file(), &bank.file);
    }
    SoundFontFile unloaded;
    // Differs from the null case above: the file object exists but has no bank attached.
    EXPECT_EQ(set.load(&unloaded, 0, 0, 0, 0), Result::presetNotFound);
    expectEmpty(set);
}

TEST(RegionSet, OutputRateRebuildsTheLoadedPreset)
{
    Bank bank({{.name = "Piano", .program = 0}});
    RegionSet set;
    ASSERT_EQ(set.allocateRegions(), 0);
    // The rate set here is the one the load below resolves with, which the tuning of -1346 shows.
    EXPECT_EQ(set.setOutputRate(48000.0f), 0) << "nothing loaded: only stored";
    EXPECT_EQ(set.count(), 0);
    ASSERT_EQ(set.load(&bank.file, 0, 0, 0, 0), 0);
    EXPECT_EQ(set.region(0)->tuning, -1346); // 22050 Hz played at 48000 Hz: -1346.7 cut
    // Output rate equals sample rate, so no pitch correction is left, and program 0 adds no fine
    // tuning.
    EXPECT_EQ(set.setOutputRate(22050.0f), 0);
    EXPECT_EQ(set.outputRate(), 22050.0f);
    EXPECT_EQ(set.count(), 1);
    EXPECT_EQ(set.region(0)->tuning, 0);

    // With the bank closed, a rebuild would fail and empty the set: the same rate again must
    // not rebuild, a new rate must.
    bank.file.close();
    EXPECT_EQ(set.setOutputRate(22050.0f), 0);
    EXPECT_EQ(set.count(), 1);
    EXPECT_EQ(set.setOutputRate(44100.0f), 0) << "the reload's own result is not reported";
    expectEmpty(set);
}

TEST(RegionSet, PresetFallback)
{
    // Each step of the fallback has a preset that only it reaches. For 7/0/9 there is no program 9
    // in bank 7 or bank 0, so the search ends at Piano (0, 0, 0); 7/0/3 stops earlier, at Prog3 in
    // bank 0.
    Bank bank({{.name = "Bank5Prog3", .bank = 5, .program = 3},
               {.name = "Prog3", .bank = 0, .program = 3},
               {.name = "Piano", .bank = 0, .program = 0},
               {.name = "Kit", .bank = 128, .program = 0}});
    struct Case {
        int bank, lsb, program, drum;
        bool fallback;
        int result;
        const char* name;
    } cases[] = {
        {5, 0, 3, 0, true, 0, "Bank5Prog3"},
        {5, 2, 3, 0, true, 0, "Bank5Prog3"}, // (bank, 0, program)
        {7, 0, 3, 0, true, 0, "Prog3"},      // (0, 0, program)
        {7, 0, 9, 0, true, 0, "Piano"},      // (0, 0, 0)
        {0, 0, 9, 1, true, 0, "Kit"},        // drum flag kept
        {7, 0, 9, 0, false, 29, "-"},
        {5, 2, 3, 0, false, 29, "-"},
    };
    // The setting is static and so shared by every set in the process; it is saved here so that
    // later tests see it unchanged.
    const bool saved = RegionSet::presetFallback();
    EXPECT_TRUE(saved) << "on at start-up";
    RegionSet set;
    ASSERT_EQ(set.allocateRegions(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bank << "/" << c.lsb << "/" << c.program << " fallback " << c.fallback);
        RegionSet::setPresetFallback(c.fallback);
        EXPECT_EQ(set.loadWithFallback(&bank.file, c.bank, c.lsb, c.program, c.drum), c.result);
        EXPECT_STREQ(set.name(), c.name);
    }
    // The last rows of the table switched fallback off. It must be on again before the drum check
    // below, which would otherwise fail to find a preset for the wrong reason.
    RegionSet::setPresetFallback(saved);
    SoundFontBuilder kitless;
    // Bank 0, program 0 is the last resort of a melodic request, so a drum request that wrongly
    // fell back would find this preset.
    kitless.addPreset({.name = "Only", .bank = 0, .program = 0});
    const std::vector<std::uint8_t> bytes = kitless.build();
    SoundFontFile file;
    ASSERT_EQ(file.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    EXPECT_EQ(set.loadWithFallback(&file, 0, 0, 0, 1), Result::presetNotFound)
        << "a drum request never falls back to melodic presets";
    RegionSet::setPresetFallback(saved);
}

} // namespace
} // namespace kv9
