// Golden renders: short fixture songs on fixture banks, rendered by kv9-render through the
// real plug-in and compared with the renders kept in tests/data. They guard the sound against
// unintended change; a change on purpose regenerates them with KV9_UPDATE_GOLDEN=1 and says
// why in the commit.
#if defined(KV9_RENDER_PATH) && defined(KV9_PLUGIN_PATH)

#include "MidiBytes.h"
#include "RunTool.h"
#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using kv9::test::Audio;
using kv9::test::Bytes;
using kv9::test::midiFile;
using kv9::test::runTool;
using kv9::test::SoundFontBuilder;
using kv9::test::TempFolder;
using kv9::test::ToolResult;
using kv9::test::TrackBytes;
namespace gen = kv9::gen;

const std::string kTool = KV9_RENDER_PATH;
const std::string kPlugin = KV9_PLUGIN_PATH;
// Renders closer to their golden than this pass: 60 dB leaves room for the last bit of
// rounding of a compiler or library change, and none for an audible one.
constexpr double kMinimumSnrDb = 60.0;

struct Golden {
    const char* name;
    std::function<SoundFontBuilder()> bank;
    Bytes song;
    std::vector<std::string> options;
};

SoundFontBuilder sweepBank()
{
    // A decaying sine with a filter envelope and vibrato, so envelopes, LFO and filter all
    // shape the result.
    SoundFontBuilder b;
    const int s = b.addSample({.name = "sine",
                               .rate = 44100,
                               .rootKey = 69,
                               .data = kv9::test::sine(441.0, 44100, 10000),
                               .loopStart = 0,
                               .loopEnd = 9900});
    const int i = b.addInstrument({.name = "lead",
                                   .zones = {{.generators = {{gen::sampleModes, 1},
                                                             {gen::attackVolEnv, -3986},
                                                             {gen::releaseVolEnv, -2400},
                                                             {gen::initialAttenuation, 60}},
                                              .sample = s}}});
    b.addPreset({.name = "Lead", .bank = 0, .program = 0, .zones = {{.instrument = i}}});
    return b;
}

std::vector<Golden> goldens()
{
    return {
        {"chord-and-bend",
         sweepBank,
         midiFile(0, 480,
                  {TrackBytes()
                       .event(0, {0x90, 60, 100})
                       .event(0, {0x90, 64, 90})
                       .event(0, {0x90, 67, 80})
                       .event(240, {0xE0, 0x00, 0x60})
                       .event(240, {0x80, 60, 0})
                       .event(0, {0x80, 64, 0})
                       .event(0, {0x80, 67, 0})
                       .end(240)}),
         {"--tail", "0.5"}},
        {"filter-and-pan",
         sweepBank,
         midiFile(0, 480,
                  {TrackBytes()
                       .event(0, {0xB0, 74, 30})
                       .event(0, {0xB0, 10, 20})
                       .event(0, {0x90, 57, 120})
                       .event(240, {0xB0, 74, 100})
                       .event(240, {0x80, 57, 0})
                       .end(240)}),
         {"--tail", "0.5", "--param", "q #0=0.8"}},
        // Level changes under a held note: each glides in over a millisecond.
        {"volume-and-pan-glides",
         sweepBank,
         midiFile(0, 480,
                  {TrackBytes()
                       .event(0, {0x90, 69, 110})
                       .event(120, {0xB0, 7, 60})
                       .event(120, {0xB0, 11, 30})
                       .event(120, {0xB0, 10, 0})
                       .event(0, {0xB0, 11, 127})
                       .event(120, {0xB0, 7, 127})
                       .event(120, {0x80, 69, 0})
                       .end(240)}),
         {"--tail", "0.5"}},
    };
}

double snrDb(const Audio& reference, const Audio& test)
{
    double signal = 0.0, noise = 0.0;
    for (std::size_t i = 0; i < reference.samples.size(); ++i) {
        const double r = reference.samples[i];
        const double d = r - test.samples[i];
        signal += r * r;
        noise += d * d;
    }
    if (noise == 0.0) return INFINITY;
    return 10.0 * std::log10(signal / noise);
}

TEST(GoldenRender, RendersMatchTheirGoldens)
{
    const bool update = std::getenv("KV9_UPDATE_GOLDEN") != nullptr;
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.name);
        TempFolder dir;
        ASSERT_TRUE(g.bank().writeFile(dir / "bank.sf2"));
        kv9::test::writeBytes(dir / "song.mid", g.song);
        const std::string golden =
            std::string(KV9_TEST_DATA_DIR) + "/render-golden-" + g.name + ".flac";
        std::vector<std::string> args = {"song.mid",
                                         "--plugin",
                                         kPlugin,
                                         "--bank",
                                         "bank.sf2",
                                         "-o",
                                         update ? golden : dir / "out.flac",
                                         "--format",
                                         "24",
                                         "-q"};
        args.insert(args.end(), g.options.begin(), g.options.end());
        const ToolResult r = runTool(kTool, args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        if (update) continue;
        Audio reference, test;
        ASSERT_TRUE(kv9::test::readAudio(golden, reference))
            << "no golden render " << golden << "; make it with KV9_UPDATE_GOLDEN=1";
        ASSERT_TRUE(kv9::test::readAudio(dir / "out.flac", test));
        ASSERT_EQ(test.frames(), reference.frames());
        double peak = 0.0;
        for (float v : reference.samples)
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
        ASSERT_GT(peak, 0.01) << "the golden render is silent";
        EXPECT_GE(snrDb(reference, test), kMinimumSnrDb);
    }
}

// The Windows builds (KV9_WINDOWS_BUILD: a cross build folder holding kv9-render.exe and
// kv9.dll; make test-windows sets it) render each golden song under wine exactly as this
// build does: both compute in SSE2 registers with the same code, so the samples agree to the
// bit, compared as 32-bit float WAV files; and the Windows kv9-render converts to 16 and 24
// bits itself, giving the integers libsndfile gives here.
TEST(GoldenRender, WindowsBuildRendersWhatLinuxRenders)
{
    const char* build = std::getenv("KV9_WINDOWS_BUILD");
    if (build == nullptr || build[0] == 0) GTEST_SKIP() << "KV9_WINDOWS_BUILD is not set";
    const std::string windowsTool = std::string(build) + "/kv9-render.exe";
    const std::string windowsPlugin = std::string(build) + "/kv9.dll";
    for (const Golden& g : goldens()) {
        for (const char* format : {"float", "16", "24"}) {
            SCOPED_TRACE(testing::Message() << g.name << ", " << format);
            TempFolder dir;
            ASSERT_TRUE(g.bank().writeFile(dir / "bank.sf2"));
            kv9::test::writeBytes(dir / "song.mid", g.song);
            auto arguments = [&](const std::string& plugin, const std::string& out) {
                std::vector<std::string> args = {"song.mid", "--plugin", plugin, "--bank",
                                                 "bank.sf2", "-o",       out,    "--format",
                                                 format,     "-q"};
                args.insert(args.end(), g.options.begin(), g.options.end());
                return args;
            };
            const ToolResult linux = runTool(kTool, arguments(kPlugin, "linux.wav"), dir);
            ASSERT_EQ(linux.status, 0) << linux.err;
            std::vector<std::string> wineArgs = arguments(windowsPlugin, "windows.wav");
            wineArgs.insert(wineArgs.begin(), windowsTool);
            const ToolResult windows = runTool("/usr/bin/wine", wineArgs, dir);
            ASSERT_EQ(windows.status, 0) << windows.err;

            Audio reference, test;
            ASSERT_TRUE(kv9::test::readAudio(dir / "linux.wav", reference));
            ASSERT_TRUE(kv9::test::readAudio(dir / "windows.wav", test));
            EXPECT_EQ(test.rate, reference.rate);
            EXPECT_EQ(test.channels, reference.channels);
            ASSERT_EQ(test.frames(), reference.frames());
            double peak = 0.0;
            for (float v : reference.samples)
                peak = std::max(peak, static_cast<double>(std::fabs(v)));
            ASSERT_GT(peak, 0.01) << "the Linux render is silent";
            std::size_t differing = 0, first = 0;
            for (std::size_t i = 0; i < reference.samples.size(); ++i)
                if (std::memcmp(&reference.samples[i], &test.samples[i], sizeof(float)) != 0 &&
                    differing++ == 0)
                    first = i;
            EXPECT_EQ(differing, 0u)
                << "first difference at sample " << first << " (" << reference.samples[first]
                << " on Linux, " << test.samples[first] << " on Windows); SNR "
                << snrDb(reference, test) << " dB";
        }
    }
}

} // namespace

#endif
