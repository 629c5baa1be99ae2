// The fuzzer's seed banks, written by the fixture builder. With KV9_WRITE_FUZZ_CORPUS set to a
// folder the test (re)writes the seeds there (tests/fuzz/corpus/soundfont); it always checks
// that every seed loads and resolves, so the fuzzer starts from banks that reach the zone walk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SoundFontBuilder.h"
#include "VorbisEncoder.h"
#include "soundfont/RegionSet.h"
#include "soundfont/SoundFontFile.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// Builds small banks in memory, proves that each one loads, and on request saves it as a starting
// input for a fuzzer. One list of seeds feeds the load check, which serializes every builder,
// attaches the bytes to a parser and resolves presets into a region set. Raw Ogg streams take a
// separate route: each is wrapped in a one-sample bank just to be checked, and is saved without
// that wrapping. Saving comes after the load assertion in both tests, so a seed that fails to load
// is not written.
struct Seed {
    const char* name;
    SoundFontBuilder bank;
};

// Each builder is copied into the list together with a literal name, which later serves as trace
// text and file stem. The list has three seeds, or four when a Vorbis encoder is built in.
std::vector<Seed> seeds()
{
    std::vector<Seed> out;
    out.push_back({"sine", SoundFontBuilder::sineBank(440.0, 69, 44100, 64)});

    SoundFontBuilder layered;
    {
        // The loop, 4 to 36, lies inside the 40 samples of data. The zone that plays this sample
        // moves its start by 2, which still falls before the loop start.
        const int a = layered.addSample({.name = "low",
                                         .rate = 22050,
                                         .rootKey = 48,
                                         .correction = -5,
                                         .data = sine(110, 22050, 40),
                                         .loopStart = 4,
                                         .loopEnd = 36});
        const int b = layered.addSample({.name = "high",
                                         .rate = 48000,
                                         .rootKey = 72,
                                         .data = sine(880, 48000, 30),
                                         .loopStart = 2,
                                         .loopEnd = 28,
                                         .link = 0,
                                         .type = 1});
        // The first zone names no sample, which makes it the instrument's global zone: its attack
        // and pan are defaults for the two zones after it. Those split the keyboard at 59/60
        // without overlap, and the upper one also stops at velocity 100, so key 72 at velocity 110
        // matches neither.
        const int inst = layered.addInstrument(
            {.name = "split",
             .zones = {{.generators = {{gen::attackVolEnv, -2000}, {gen::pan, -200}}},
                       {.generators = {keyRange(0, 59),
                                       {gen::sampleModes, 1},
                                       {gen::startAddrsOffset, 2}},
                        .sample = a},
                       {.generators = {keyRange(60, 127),
                                       velRange(0, 100),
                                       {gen::overridingRootKey, 70},
                                       {gen::keynumToVolEnvDecay, 20},
                                       {gen::exclusiveClass, 1}},
                        .sample = b}}});
        // A first zone without an instrument is the preset's global zone. Preset generators are
        // added to the instrument's values, so -1200 lowers the filter cutoff by an octave instead
        // of setting it. The other two zones layer the same instrument: key 50 falls in both, key
        // 100 only in the second, because the first ends at 96.
        layered.addPreset(
            {.name = "Layered",
             .bank = 0,
             .program = 1,
             .zones = {
                 {.generators = {{gen::initialFilterFc, -1200}, {gen::vibLfoToPitch, 30}}},
                 {.generators = {keyRange(36, 96), {gen::coarseTune, -12}}, .instrument = inst},
                 {.generators = {{gen::initialAttenuation, 60}}, .instrument = inst}}});
        layered.addPreset({.name = "Kit",
                           .bank = 128,
                           .program = 0,
                           .zones = {{.generators = {keyRange(35, 81)}, .instrument = inst}}});
        layered.addPreset(
            {.name = "Bank 1", .bank = 1, .program = 1, .zones = {{.instrument = inst}}});
    }
    out.push_back({"layered", layered});

    SoundFontBuilder stereo;
    {
        // Links are sample indices in order of addition, written as literals: this sample is 0 and
        // points at 1, the next is 1 and points back at 0. Type 4 marks a left sample and 2 a
        // right one. Adding a sample before these would shift the indices and break the pair.
        const int l =
            stereo.addSample({.name = "L", .data = sine(220, 44100, 24), .link = 1, .type = 4});
        const int r =
            stereo.addSample({.name = "R", .data = sine(220, 44100, 24), .link = 0, .type = 2});
        const int inst =
            stereo.addInstrument({.zones = {{.generators = {{gen::pan, -500}}, .sample = l},
                                            {.generators = {{gen::pan, 500}}, .sample = r}}});
        stereo.addPreset({.name = "Stereo", .zones = {{.instrument = inst}}});
        stereo.bankName("Stereo pair");
    }
    out.push_back({"stereo", stereo});

    // SoundFont 3: a mono stream and a stereo stream shared by a pair, at a low rate and
    // quality so that their codebooks stay small.
    if (haveVorbisEncoder()) {
        SoundFontBuilder compressed;
        const std::vector<std::int16_t> tone = sine(500, 8000, 64);
        const int m = compressed.addSample({.name = "M",
                                            .rate = 8000,
                                            .data = tone,
                                            .loopStart = 8,
                                            .loopEnd = 56,
                                            .stream = encodeVorbis({tone}, 8000, -0.1f)});
        const int l = compressed.addSample({.name = "L",
                                            .rate = 8000,
                                            .data = tone,
                                            .link = 2,
                                            .type = 4,
                                            .stream = encodeVorbis({tone, tone}, 8000, -0.1f)});
        // This sample has no stream of its own: streamOf names index 1, the left sample, whose
        // stream was encoded with two channels. The mono sample holds index 0, so the pair links 1
        // to 2 and 2 to 1.
        const int r = compressed.addSample(
            {.name = "R", .rate = 8000, .data = tone, .link = 1, .type = 2, .streamOf = 1});
        // Keys 0 to 63 reach the looped mono stream; keys 64 to 127 match two zones at once, one
        // for each side of the shared stereo stream.
        const int inst = compressed.addInstrument(
            {.zones = {{.generators = {keyRange(0, 63), {gen::sampleModes, 1}}, .sample = m},
                       {.generators = {keyRange(64, 127), {gen::pan, -500}}, .sample = l},
                       {.generators = {keyRange(64, 127), {gen::pan, 500}}, .sample = r}}});
        compressed.addPreset({.name = "Compressed", .zones = {{.instrument = inst}}});
        out.push_back({"compressed", compressed});
    }
    return out;
}

// The seeds of fuzz_sf3stream: Ogg streams that fuzzer wraps into a bank as one compressed
// sample. With KV9_WRITE_FUZZ_STREAMS set to a folder (tests/fuzz/corpus/sf3stream) they are
// (re)written there; they always decode.
TEST(FuzzCorpus, StreamSeedsDecode)
{
    if (!haveVorbisEncoder()) GTEST_SKIP() << "no Vorbis encoder in this build";
    // A null result means the variable is unset, and the test then only checks the streams.
    const char* folder = std::getenv("KV9_WRITE_FUZZ_STREAMS");
    const std::vector<std::int16_t> tone = sine(700, 8000, 300);
    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
    } streams[] = {{"mono", encodeVorbis({tone}, 8000, -0.1f)},
                   {"stereo", encodeVorbis({tone, tone}, 8000, 0.2f)}};
    for (const auto& s : streams) {
        SCOPED_TRACE(s.name);
        SoundFontBuilder b;
        const int sample = b.addSample({.rate = 8000, .data = tone, .stream = s.stream});
        const int inst = b.addInstrument({.zones = {{.sample = sample}}});
        b.addPreset({.zones = {{.instrument = inst}}});
        // Declared before the parser, so the bytes are destroyed after it.
        const std::vector<std::uint8_t> bytes = b.build();
        SoundFontFile file;
        ASSERT_EQ(file.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0)
            << file.loadFailure();
        if (folder) {
            // The stream opens a file but creates no folder, so the target must already exist;
            // otherwise the assertion below ends the test at the first seed.
            std::ofstream out(std::string(folder) + "/" + s.name + ".ogg", std::ios::binary);
            out.write(reinterpret_cast<const char*>(s.stream.data()),
                      static_cast<std::streamsize>(s.stream.size()));
            ASSERT_TRUE(out.good());
        }
    }
}

TEST(FuzzCorpus, SeedsLoadAndResolve)
{
    const char* folder = std::getenv("KV9_WRITE_FUZZ_CORPUS");
    // One region set serves all seeds; its storage is allocated once, before the first load.
    RegionSet set;
    ASSERT_EQ(set.allocateRegions(), 0);
    for (const Seed& s : seeds()) {
        SCOPED_TRACE(s.name);
        const std::vector<std::uint8_t> bytes = s.bank.build();
        // Seeds stay small so the fuzzer runs fast; a Vorbis stream's codebooks alone take
        // a few kilobytes.
        EXPECT_LT(bytes.size(), std::string(s.name) == "compressed" ? 8192u : 4096u);
        SoundFontFile file;
        ASSERT_EQ(file.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
        ASSERT_GT(file.presetCount(), 0);
        int regions = 0;
        // A program that does not load is tolerated, since not every seed has both: the layered
        // bank's only bank 0 preset is program 1. The sum must still be positive, so at least one
        // of the two has to give regions.
        for (int program = 0; program < 2; ++program) {
            if (set.load(&file, 0, 0, program, 0) == 0) regions += set.count();
        }
        EXPECT_GT(regions, 0);
        if (folder) {
            const char* extension = std::string(s.name) == "compressed" ? ".sf3" : ".sf2";
            ASSERT_TRUE(s.bank.writeFile(std::string(folder) + "/" + s.name + extension));
        }
    }
}

} // namespace
} // namespace kv9
