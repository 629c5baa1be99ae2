// kv9-render with the real kv9.so, the parts that need no bank: the plug-in is found through
// its entry point, reports itself as kv-9, and survives several instances opened, run and
// closed in one process as a DAW does with a multi-channel song.
#if !defined(KV9_RENDER_PATH) || !defined(KV9_PLUGIN_PATH)
#error "KV9_RENDER_PATH and KV9_PLUGIN_PATH must name the programs these tests run"
#endif

#include "../../tools/render/PcmConversion.h"
#include "Goldens.h"
#include "MidiBytes.h"
#include "RunTool.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kv9::test::midiFile;
using kv9::test::runTool;
using kv9::test::TempFolder;
using kv9::test::ToolResult;
using kv9::test::TrackBytes;

const std::string kTool = KV9_RENDER_PATH;
const std::string kPlugin = KV9_PLUGIN_PATH;

TEST(RenderKv9, InfoShowsThePlugInAsAHostSeesIt)
{
    TempFolder dir;
    const ToolResult r = runTool(kTool, {"--info", "--plugin", kPlugin}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"(entry point VSTPluginMain)", "name      kv-9", "product   kv-9",
                             "vendor    velumra, version 1", "unique id 'kv09', VST version 2300",
                             "outputs   2, programs 1, parameters 112, instrument, state chunk"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

TEST(RenderKv9, ManyInstancesOpenRunAndClose)
{
    TempFolder dir;
    const std::string song =
        std::string(KV9_TEST_DATA_DIR) + "/../../tools/render/demo/demo-song.mid";
    const ToolResult r =
        runTool(kTool, {song, "--plugin", kPlugin, "-o", "demo.wav", "--tail", "0"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 instances for channels 1, 2, 3, 4, 10"), std::string::npos) << r.out;
    kv9::test::Audio audio;
    ASSERT_TRUE(kv9::test::readAudio(dir / "demo.wav", audio));
    EXPECT_GT(audio.frames(), 40u * 44100u);
}

// A SoundFont 3 bank plays; one whose sample is in a codec kv-9 does not read fails the render
// with a message and a non-zero status, and leaves no output.
TEST(RenderKv9, SoundFont3BankPlaysAndAnUnreadableOneFails)
{
    TempFolder dir;
    // One note on the bank's only preset.
    kv9::test::writeBytes(
        dir / "note.mid",
        midiFile(0, 96, {TrackBytes().event(0, {0x90, 69, 100}).event(96, {0x80, 69, 0}).end()}));
    const std::string song = "note.mid";
    const std::string bank = std::string(KV9_TEST_DATA_DIR) + "/compressed-sine.sf3";
    const ToolResult good = runTool(
        kTool, {song, "--plugin", kPlugin, "--bank", bank, "-o", "sf3.wav", "--tail", "0"}, dir);
    ASSERT_EQ(good.status, 0) << good.err;
    kv9::test::Audio audio;
    ASSERT_TRUE(kv9::test::readAudio(dir / "sf3.wav", audio));
    float peak = 0.0f;
    for (float v : audio.samples)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);

    std::ifstream in(bank, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    const auto ogg = std::search(bytes.begin(), bytes.end(), "OggS", "OggS" + 4);
    ASSERT_NE(ogg, bytes.end());
    std::copy_n("OpusHead", 8, ogg + 28); // the first packet names Opus
    kv9::test::writeBytes(dir / "opus.sf3", bytes);
    const ToolResult bad =
        runTool(kTool, {song, "--plugin", kPlugin, "--bank", "opus.sf3", "-o", "opus.wav"}, dir);
    EXPECT_GT(bad.status, 0);
    // The plug-in's own reason, on the one line of the message.
    EXPECT_NE(bad.err.find("--bank opus.sf3: the plug-in could not load it (File Open Error: "
                           "opus.sf3: "),
              std::string::npos)
        << bad.err;
    EXPECT_NE(bad.err.find("only Ogg Vorbis is supported)"), std::string::npos) << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "opus.wav"));
}

// A 16- or 24-bit WAV file holds, sample for sample, what libsndfile makes of the float render
// with clipping on, however the writer gathers and hands on the converted samples: a chord over
// a few seconds (several of the writer's pieces) at a gain that clips its loudest samples.
TEST(RenderKv9, IntegerWavFilesHoldTheFloatRenderConverted)
{
    TempFolder dir;
    const kv9::test::Golden chord = kv9::test::goldens().front();
    ASSERT_TRUE(chord.bank().writeFile(dir / "bank.sf2"));
    // The golden chord, held for four seconds.
    kv9::test::writeBytes(dir / "long.mid", midiFile(0, 480,
                                                     {TrackBytes()
                                                          .event(0, {0x90, 60, 127})
                                                          .event(0, {0x90, 64, 127})
                                                          .event(0, {0x90, 67, 127})
                                                          .event(3840, {0x80, 60, 0})
                                                          .event(0, {0x80, 64, 0})
                                                          .event(0, {0x80, 67, 0})
                                                          .end(240)}));
    auto render = [&](const char* format, const char* out) {
        return runTool(kTool,
                       {"long.mid", "--plugin", kPlugin, "--bank", "bank.sf2", "-o", out,
                        "--format", format, "--gain", "18", "--tail", "0.5", "-q"},
                       dir);
    };
    ASSERT_EQ(render("float", "float.wav").status, 0);
    kv9::test::Audio reference;
    ASSERT_TRUE(kv9::test::readAudio(dir / "float.wav", reference));
    ASSERT_GT(reference.frames(), 4u * 44100u);
    int clipped = 0;
    for (float v : reference.samples)
        clipped += std::fabs(v) > 1.0f ? 1 : 0;
    ASSERT_GT(clipped, 0) << "the gain must clip some samples";

    for (const int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        const std::string name = std::to_string(bits) + ".wav";
        const ToolResult r = render(std::to_string(bits).c_str(), name.c_str());
        ASSERT_EQ(r.status, 0) << r.err;
        SF_INFO info{};
        SNDFILE* in = sf_open((dir / name).c_str(), SFM_READ, &info);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24));
        ASSERT_EQ(info.channels, 2);
        ASSERT_EQ(static_cast<std::size_t>(info.frames), reference.frames());
        std::vector<int> values(reference.samples.size());
        ASSERT_EQ(sf_read_int(in, values.data(), static_cast<sf_count_t>(values.size())),
                  static_cast<sf_count_t>(values.size()));
        sf_close(in);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            differing +=
                (values[i] >> (32 - bits)) != kv9::render::pcmSample(reference.samples[i], bits);
        EXPECT_EQ(differing, 0u);
    }
}

} // namespace
