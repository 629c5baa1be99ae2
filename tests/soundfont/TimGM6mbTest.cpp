// A real General MIDI bank (TimGM6mb, Debian package timgm6mb-soundfont, found through
// KV9_TEST_BANK): it loads, its presets and names read back as stored, and every preset of
// bank 0 and the drum kit resolve into regions that stay inside their samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RegionChecks.h"
#include "SoundFontBuilder.h"
#include "soundfont/RegionSet.h"
#include "soundfont/SoundFontFile.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// Loads the bank twice, as raw bytes and through SoundFontFile, so that the tests can compare the
// library's answers with the stored records. Without the environment variable the tests are
// skipped; a failed ASSERT in SetUp also keeps the test body from running, so the bodies can rely
// on the three offsets.
class TimGM6mb : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* env = std::getenv("KV9_TEST_BANK");
        if (!env) GTEST_SKIP() << "KV9_TEST_BANK is not set";
        path = env;
        ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing (timgm6mb-soundfont)";
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_EQ(file.open(path.c_str()), 0);
        phdr = chunkDataOffset(bytes, "phdr");
        shdr = chunkDataOffset(bytes, "shdr");
        smpl = chunkDataOffset(bytes, "smpl");
        ASSERT_GT(phdr, 0);
        ASSERT_GT(shdr, 0);
        ASSERT_GT(smpl, 0);
    }

    // Little-endian read with no range check. The top byte is widened to unsigned first, because a
    // byte of 0x80 or more shifted by 24 doesn't fit a signed int.
    std::uint32_t u32(long at) const
    {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }
    std::uint16_t u16(long at) const
    {
        return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    }

    std::string path;
    std::vector<std::uint8_t> bytes; // the file read independently of the streams
    SoundFontFile file;
    long phdr = -1, shdr = -1, smpl = -1;
};

TEST_F(TimGM6mb, PresetsAndNamesReadBackAsStored)
{
    // The word before the chunk's data is its size in bytes. A record takes 38, and the last one
    // only closes the list: 114 bytes make 3 records and 2 presets.
    const int records = static_cast<int>(u32(phdr - 4) / 38);
    EXPECT_EQ(file.presetCount(), records - 1);
    EXPECT_GT(file.presetCount(), 128);
    EXPECT_EQ(file.size(), static_cast<std::int32_t>(bytes.size()));
    int melodic = 0;
    for (int p = 0; p < records - 1; ++p) {
        const long at = phdr + 38L * p;
        // The name field is 20 bytes and has no terminator when full, hence strnlen.
        const std::string stored(reinterpret_cast<const char*>(&bytes[at]),
                                 strnlen(reinterpret_cast<const char*>(&bytes[at]), 20));
        const int program = u16(at + 20), bank = u16(at + 22);
        char name[24];
        ASSERT_EQ(file.presetName(bank, 0, program, 0, name), 0) << p;
        std::uint16_t index = 0;
        ASSERT_EQ(file.findPreset(bank, 0, program, 0, &index), 0);
        // The first preset with this bank and program is the one found.
        if (index == p) {
            EXPECT_EQ(std::string(name), stored) << "preset " << p;
        }
        if (bank == 0) ++melodic;
    }
    EXPECT_GE(melodic, 128);
}

TEST_F(TimGM6mb, EveryPresetResolvesInsideItsSamples)
{
    struct Extent {
        std::uint32_t start, end;
    };
    std::vector<Extent> samples;
    // s + 1 leaves out the closing record without an unsigned underflow when there are no records.
    // Extents count 16-bit samples, not bytes.
    for (std::uint32_t s = 0; s + 1 < u32(shdr - 4) / 46; ++s)
        samples.push_back({u32(shdr + 46 * s + 20), u32(shdr + 46 * s + 24)});
    // `smpl` was found in the raw bytes and is applied to the loaded block. The check below makes
    // sure that the parser starts its samples at the same address, so a pointer minus `points` is
    // a sample number comparable with the extents.
    const auto* points = reinterpret_cast<const std::int16_t*>(file.data() + smpl);
    ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(points),
              file.parser()->chunk(ChunkKind::smpl).data);

    RegionSet set;
    ASSERT_EQ(set.allocateRegions(), 0);
    int presets = 0, regions = 0;
    auto check = [&](int bank, int program, int drum) {
        SCOPED_TRACE(testing::Message() << "bank " << bank << " program " << program);
        // ASSERT leaves only this lambda: the remaining programs still run, and the missed
        // increment of `presets` then fails the count of 129.
        ASSERT_EQ(set.load(&file, bank, 0, program, drum), 0);
        ASSERT_GT(set.count(), 0);
        ++presets;
        for (int i = 0; i < set.count(); ++i) {
            const Region& r = *set.region(i);
            expectInsideSampleData(r, file.parser()->chunk(ChunkKind::smpl));
            // The region plays inside one sample header's extent, loops included.
            const auto start = static_cast<std::uint32_t>(r.sampleStart - points);
            bool inside = false;
            // More than one extent can hold the start, since an extent's end counts as inside.
            // With extents 0..100 and 100..200, a region from 100 to 180 fails the first and
            // passes the second.
            for (const Extent& e : samples) {
                if (start < e.start || start > e.end) continue;
                inside = static_cast<std::uint32_t>(r.loopStart - points) >= e.start &&
                         static_cast<std::uint32_t>(r.loopEnd - points) <= e.end &&
                         static_cast<std::uint32_t>(r.sampleEnd - points) <= e.end;
                if (inside) break;
            }
            EXPECT_TRUE(inside) << "region " << i;
            EXPECT_LE(r.keyLo, r.keyHi);
            EXPECT_LE(r.velLo, r.velHi);
            ++regions;
        }
    };
    for (int program = 0; program < 128; ++program)
        check(0, program, 0);
    check(0, 0, 1); // the standard kit, bank 128
    EXPECT_EQ(presets, 129);
    RecordProperty("regions", regions);
}

} // namespace
} // namespace kv9
