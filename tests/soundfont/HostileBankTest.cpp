// Banks whose counts, indexes and offsets lie: every index is checked against its table and
// every sample position against the sample data; a zone that points outside is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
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

struct HostileCase {
    const char* what;
    // Describes the bank: one preset (0, 0) whose zones follow a good zone.
    std::function<void(SoundFontBuilder&, int sample, int instrument)> describe;
    // Patches the built bytes.
    std::function<void(std::vector<std::uint8_t>&)> patch;
    int regions;
};

void noPatch(std::vector<std::uint8_t>&) {}

std::size_t at(const std::vector<std::uint8_t>& bank, const char* id, std::size_t byte)
{
    const long offset = chunkDataOffset(bank, id);
    EXPECT_GE(offset, 0) << id;
    return static_cast<std::size_t>(offset) + byte;
}

TEST(HostileBank, ZonesPointingOutsideAreSkipped)
{
    const HostileCase cases[] = {
        {"good bank", [](SoundFontBuilder&, int, int) {}, noPatch, 1},
        {"instrument index past the table",
         [](SoundFontBuilder& b, int, int) { b.addInstrument({}); }, noPatch, 1},
        {"sample index past the table",
         [](SoundFontBuilder& b, int, int) {
             const int bad = b.addInstrument({.zones = {{.sample = 999}}});
             (void)bad;
         },
         noPatch, 1},
        {"sample end past the sample data",
         [](SoundFontBuilder& b, int, int) {
             const int s = b.addSample({.headerEnd = 1u << 30});
             b.addInstrument({.zones = {{.sample = s}}});
         },
         noPatch, 1},
        // The point at a region's end must be readable: an end one past the last point of
        // the sample data is refused, one on the last point is played.
        {"sample end one past the data",
         [](SoundFontBuilder& b, int, int) {
             const int s = b.addSample({});
             b.addSample({.headerEnd = b.sampleOffset(s) + 2 * (64 + 46)}); // all points
             b.addInstrument({.zones = {{.sample = s + 1}}});
         },
         noPatch, 1},
        {"sample end on the last point",
         [](SoundFontBuilder& b, int, int) {
             const int s = b.addSample({});
             b.addSample({.headerEnd = b.sampleOffset(s) + 2 * (64 + 46) - 1});
             b.addInstrument({.zones = {{.sample = s + 1}}});
         },
         noPatch, 2},
        {"sample start after its end",
         [](SoundFontBuilder& b, int, int) {
             const int s = b.addSample({.headerStart = 500, .headerEnd = 400});
             b.addInstrument({.zones = {{.sample = s}}});
         },
         noPatch, 1},
        {"sample rate 0",
         [](SoundFontBuilder& b, int, int) {
             const int s = b.addSample({.rate = 0});
             b.addInstrument({.zones = {{.sample = s}}});
         },
         noPatch, 1},
        {"loop points outside the sample are pulled inside",
         [](SoundFontBuilder& b, int, int) {
             const int s = b.addSample({.headerLoopStart = 0, .headerLoopEnd = 1u << 31});
             b.addInstrument({.zones = {{.generators = {{gen::sampleModes, 1}}, .sample = s}}});
         },
         noPatch, 2},
        // Instrument 0's zones end where instrument 1's begin, so both go.
        {"instrument bag index past the bag table",
         [](SoundFontBuilder& b, int, int s) { b.addInstrument({.zones = {{.sample = s}}}); },
         [](std::vector<std::uint8_t>& bank) { putU16(bank, at(bank, "inst", 22 + 20), 9000); }, 0},
        {"instrument zones running backwards",
         [](SoundFontBuilder& b, int, int s) {
             b.addInstrument({.zones = {{.sample = s}, {.sample = s}}});
         },
         [](std::vector<std::uint8_t>& bank) { putU16(bank, at(bank, "inst", 22 * 2 + 20), 0); },
         1},
        {"generator index past the generator table (kills the zone before it too)",
         [](SoundFontBuilder& b, int, int s) { b.addInstrument({.zones = {{.sample = s}}}); },
         [](std::vector<std::uint8_t>& bank) { putU16(bank, at(bank, "pbag", 4), 40000); }, 0},
        {"preset bag index past the bag table", [](SoundFontBuilder&, int, int) {},
         [](std::vector<std::uint8_t>& bank) { putU16(bank, at(bank, "phdr", 24), 50000); }, 0},
        {"instrument generator index past its table", [](SoundFontBuilder&, int, int) {},
         [](std::vector<std::uint8_t>& bank) { putU16(bank, at(bank, "ibag", 0), 30000); }, 0},
        {"no sample data chunk", [](SoundFontBuilder& b, int, int) { b.omitChunk("smpl"); },
         noPatch, 0},
        {"no instrument table", [](SoundFontBuilder& b, int, int) { b.omitChunk("inst"); }, noPatch,
         0},
        {"no sample headers", [](SoundFontBuilder& b, int, int) { b.omitChunk("shdr"); }, noPatch,
         0},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFontBuilder b;
        const int s = b.addSample({.data = sine(100, 44100, 500), .loopStart = 10, .loopEnd = 400});
        const int good =
            b.addInstrument({.zones = {{.generators = {{gen::sampleModes, 1}}, .sample = s}}});
        c.describe(b, s, good);
        // The preset plays the good instrument, then instrument 1 (the case's, when it adds
        // one), then instrument 999.
        b.addPreset({.zones = {{.instrument = good}, {.instrument = 1}, {.instrument = 999}}});
        std::vector<std::uint8_t> bank = b.build();
        c.patch(bank);
        SoundFontFile file;
        const int opened = file.attach(bank.data(), static_cast<std::int32_t>(bank.size()));
        if (opened != 0) {
            ADD_FAILURE() << "bank did not load: " << opened;
            continue;
        }
        RegionSet set;
        ASSERT_EQ(set.allocateRegions(), 0);
        ASSERT_EQ(set.load(&file, 0, 0, 0, 0), 0);
        EXPECT_EQ(set.count(), c.regions);
        for (int i = 0; i < set.count(); ++i)
            expectInsideSampleData(*set.region(i), file.parser()->chunk(ChunkKind::smpl));
    }
}

// Preset zones that never overlap their instrument's zones, then one pairing that plays: a
// bank that makes the walk visit presetZones x instrumentZones pairings for one region.
SoundFontBuilder manyMisses(int presetZones, int instrumentZones)
{
    SoundFontBuilder b;
    const int s = b.addSample({});
    const int misses = b.addInstrument(
        {.zones = std::vector<ZoneDesc>(
             instrumentZones, ZoneDesc{.generators = {keyRange(127, 127)}, .sample = s})});
    const int hit = b.addInstrument({.zones = {{.generators = {keyRange(60, 60)}, .sample = s}}});
    std::vector<ZoneDesc> zones(presetZones,
                                ZoneDesc{.generators = {keyRange(0, 0)}, .instrument = misses});
    zones.push_back({.instrument = hit});
    b.addPreset({.zones = zones});
    return b;
}

TEST(HostileBank, ResolutionWorkIsBounded)
{
    // A program change on the audio thread must end in bounded time: past the work budget the
    // walk stops with what it has built. Small banks stay far inside it.
    struct Case {
        int presetZones, instrumentZones, regions;
    } cases[] = {{10, 100, 1}, {200, 100, 0}, {2000, 2000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presetZones << " x " << c.instrumentZones);
        const std::vector<std::uint8_t> bank = manyMisses(c.presetZones, c.instrumentZones).build();
        SoundFontFile file;
        ASSERT_EQ(file.attach(bank.data(), static_cast<std::int32_t>(bank.size())), 0);
        RegionSet set;
        ASSERT_EQ(set.allocateRegions(), 0);
        ASSERT_EQ(set.load(&file, 0, 0, 0, 0), 0);
        EXPECT_EQ(set.count(), c.regions);
    }
}

TEST(HostileBank, SampleDataAtAnOddAddressIsNotPlayed)
{
    // A caller's block at an odd address would put the 16-bit points at odd addresses: the
    // bank loads, its presets are found, and no region reads the misplaced points.
    const std::vector<std::uint8_t> bank = SoundFontBuilder::sineBank().build();
    std::vector<std::uint8_t> shifted(bank.size() + 1);
    std::copy(bank.begin(), bank.end(), shifted.begin() + 1);
    SoundFontFile file;
    ASSERT_EQ(file.attach(shifted.data() + 1, static_cast<std::int32_t>(bank.size())), 0);
    RegionSet set;
    ASSERT_EQ(set.allocateRegions(), 0);
    EXPECT_EQ(set.load(&file, 0, 0, 0, 0), 0);
    EXPECT_EQ(set.count(), 0);
    SoundFontFile aligned;
    ASSERT_EQ(aligned.attach(bank.data(), static_cast<std::int32_t>(bank.size())), 0);
    EXPECT_EQ(set.load(&aligned, 0, 0, 0, 0), 0);
    EXPECT_EQ(set.count(), 1);
}

// Every file that once broke the reader is kept under tests/data/soundfont-<what-it-broke>/
// (a folder, so the fuzzer's replay can take it as a corpus) and replayed here: it must load
// or fail with a code, and whatever it resolves to must stay inside its sample data.
TEST(HostileBank, KeptFindingsReplay)
{
    namespace fs = std::filesystem;
    int replayed = 0;
    for (const auto& kept : fs::directory_iterator(KV9_TEST_DATA_DIR)) {
        if (kept.path().filename().string().rfind("soundfont-", 0) != 0) continue;
        std::vector<fs::path> files;
        if (kept.is_directory()) {
            for (const auto& f : fs::recursive_directory_iterator(kept.path()))
                if (f.is_regular_file()) files.push_back(f.path());
        } else {
            files.push_back(kept.path());
        }
        for (const fs::path& path : files) {
            SCOPED_TRACE(path.string());
            std::ifstream in(path, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            SoundFontFile file;
            ++replayed;
            if (file.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())) != 0) {
                EXPECT_EQ(file.isLoaded(), 0);
                continue;
            }
            std::vector<Region> regions(kMaxRegionsPerChannel);
            for (int p = 0; p < file.presetCount(); ++p) {
                const auto* h = file.parser()->chunk(ChunkKind::phdr).data + 38 * p;
                const int program = h[20], bank = h[22];
                int count = 0;
                for (float rate : {44100.0f, 96000.0f}) {
                    file.buildRegions(bank, 0, program, 0, rate, regions.data(), &count,
                                      kMaxRegionsPerChannel, nullptr);
                    for (int i = 0; i < count; ++i)
                        expectInsideSampleData(regions[i], file.parser()->chunk(ChunkKind::smpl));
                }
            }
        }
    }
    EXPECT_GE(replayed, 1) << "the kept findings were not found";
}

} // namespace
} // namespace kv9
