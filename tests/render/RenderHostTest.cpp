// kv9-render's host side, run as a user runs it, against the probe plug-in: the probe writes an
// impulse for each message at the sample it arrived, so the output shows exactly what the host
// delivered, where, and to which instance.
#if !defined(KV9_RENDER_PATH) || !defined(KV9_PROBE_PATH)
#error "KV9_RENDER_PATH and KV9_PROBE_PATH must name the programs these tests run"
#endif

#include "MidiBytes.h"
#include "RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <pty.h>
#include <string>
#include <vector>

namespace {

using kv9::test::Audio;
using kv9::test::Bytes;
using kv9::test::midiFile;
using kv9::test::runTool;
using kv9::test::TempFolder;
using kv9::test::ToolResult;
using kv9::test::TrackBytes;

const std::string kTool = KV9_RENDER_PATH;
const std::string kProbe = KV9_PROBE_PATH;

struct Impulse {
    std::size_t frame;
    float left;
    float right;
};

std::vector<Impulse> impulses(const Audio& audio)
{
    std::vector<Impulse> found;
    for (std::size_t i = 0; i < audio.frames(); ++i)
        if (audio.at(i, 0) != 0.0f || audio.at(i, 1) != 0.0f)
            found.push_back({i, audio.at(i, 0), audio.at(i, 1)});
    return found;
}

// What the probe writes on the right at a note-on: the program mark, negative on a drum part,
// plus 1/1024 for each of the two outputs the host reports connected.
float programMark(int program, bool drum)
{
    const float mark = (program + 1) / 256.0f;
    return (drum ? -mark : mark) + 2.0f / 1024.0f;
}

// Tempo 120 then 240 from tick 960 (on the last track), notes on channel 1 at odd ticks, and an
// end of track after the last note-off that lands on no message.
Bytes timingSong()
{
    return midiFile(1, 480,
                    {TrackBytes()
                         .event(0, {0x90, 60, 100})
                         .event(7, {0x80, 60, 0})
                         .event(473, {0x90, 62, 100})
                         .event(500, {0x80, 62, 0})
                         .event(20, {0x90, 64, 100})
                         .event(1, {0x80, 64, 0})
                         .end(99),
                     TrackBytes().tempo(0, 500000).tempo(960, 250000).end()});
}

TEST(RenderHost, MessagesLandOnTheirSamplesWhateverTheBlockSize)
{
    TempFolder dir;
    kv9::test::writeBytes(dir / "song.mid", timingSong());
    // Ticks 0, 7, 480, 980, 1000, 1001 and the end at 1100; a tick is 1/960 s before tick 960
    // and 1/1920 s after it. At 48000 Hz that is 50 samples, then 25.
    struct Case {
        int rate;
        int block;
        std::vector<std::size_t> frames;
        std::size_t length;
    };
    const std::vector<std::size_t> at48k = {0, 350, 24000, 48500, 49000, 49025};
    const std::vector<Case> cases = {
        {48000, 512, at48k, 51500},
        {48000, 1, at48k, 51500},
        {48000, 7, at48k, 51500},
        {48000, 8192, at48k, 51500},
        // 44100 Hz: 45.9375 samples a tick, then 22.96875; each message on the nearest sample.
        {44100, 333, {0, 322, 22050, 44559, 45019, 45042}, 47316},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block);
        const ToolResult r =
            runTool(kTool,
                    {"song.mid", "--plugin", kProbe, "-o", "out.wav", "--format", "float", "--rate",
                     std::to_string(c.rate), "--block", std::to_string(c.block), "-q"},
                    dir);
        ASSERT_EQ(r.status, 0) << r.err;
        Audio audio;
        ASSERT_TRUE(kv9::test::readAudio(dir / "out.wav", audio));
        EXPECT_EQ(audio.rate, c.rate);
        // The probe is silent after the last message, so the file ends at the song's end.
        EXPECT_EQ(audio.frames(), c.length);
        const std::vector<Impulse> found = impulses(audio);
        ASSERT_EQ(found.size(), 6u);
        const float keys[] = {60, -60, 62, -62, 64, -64};
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(found[i].frame, c.frames[i]);
            EXPECT_FLOAT_EQ(found[i].left, keys[i] / 128.0f);
        }
    }
}

TEST(RenderHost, SplitsBlocksThatHoldMoreMessagesThanAPlugInQueue)
{
    // One tick per sample at 44100 Hz (441 ticks per quarter at 10 ms a quarter) and a message
    // on each of 6000 ticks: an 8192-sample block would carry 6000 messages.
    TrackBytes track;
    track.tempo(0, 10000);
    for (int i = 0; i < 3000; ++i)
        track.event(i == 0 ? 0 : 1, {0x90, 64, 100}).event(1, {0x80, 64, 0});
    track.end(10);
    TempFolder dir;
    kv9::test::writeBytes(dir / "dense.mid", midiFile(0, 441, {track}));
    const ToolResult r = runTool(kTool,
                                 {"dense.mid", "--plugin", kProbe, "-o", "out.wav", "--format",
                                  "float", "--block", "8192", "-q"},
                                 dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Audio audio;
    ASSERT_TRUE(kv9::test::readAudio(dir / "out.wav", audio));
    const std::vector<Impulse> found = impulses(audio);
    ASSERT_EQ(found.size(), 6000u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        ASSERT_EQ(found[i].frame, i);
        ASSERT_FLOAT_EQ(found[i].left, (i % 2 == 0 ? 64.0f : -64.0f) / 128.0f) << i;
    }
}

// Channel 1 plays program 5, channel 2 program 9, channel 10 drums; channel 4 has only a
// controller. Each channel's keys are its own, so the left impulse tells whose note it is.
Bytes threeChannelSong()
{
    return midiFile(1, 480,
                    {TrackBytes()
                         .event(0, {0xC0, 5})
                         .event(0, {0xB3, 7, 100})
                         .event(0, {0x90, 40, 100})
                         .event(480, {0x80, 40, 0})
                         .end(),
                     TrackBytes()
                         .event(0, {0xC1, 9})
                         .event(240, {0x91, 50, 100})
                         .event(480, {0x81, 50, 0})
                         .end(),
                     TrackBytes().event(120, {0x99, 36, 100}).event(10, {0x89, 36, 0}).end()});
}

TEST(RenderHost, OneInstancePerChannelWithChannelTenOnDrums)
{
    struct Case {
        std::vector<std::string> extra;
        std::vector<Impulse> expected; // at 48000 Hz, tempo 120
        const char* summary;
    };
    const std::vector<Case> cases = {
        {{},
         {{0, 40 / 128.0f, programMark(5, false)},
          {6000, 36 / 128.0f, programMark(0, true)},
          {6500, -36 / 128.0f, 0},
          {12000, 50 / 128.0f, programMark(9, false)},
          {24000, -40 / 128.0f, 0},
          {36000, -50 / 128.0f, 0}},
         "3 instances for channels 1, 2, 10"},
        {{"--channels", "2"},
         {{12000, 50 / 128.0f, programMark(9, false)}, {36000, -50 / 128.0f, 0}},
         "1 instance for channel 2"},
        {{"--channels", "10"},
         {{6000, 36 / 128.0f, programMark(0, true)}, {6500, -36 / 128.0f, 0}},
         "1 instance for channel 10"},
        // A starting program from the options reaches every instance until the file changes it.
        {{"--channels", "10", "--program", "3"},
         {{6000, 36 / 128.0f, programMark(3, true)}, {6500, -36 / 128.0f, 0}},
         "1 instance for channel 10"},
    };
    TempFolder dir;
    kv9::test::writeBytes(dir / "three.mid", threeChannelSong());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        std::vector<std::string> args = {"three.mid", "--plugin", kProbe,   "-o",   "out.wav",
                                         "--format",  "float",    "--rate", "48000"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult r = runTool(kTool, args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        Audio audio;
        ASSERT_TRUE(kv9::test::readAudio(dir / "out.wav", audio));
        const std::vector<Impulse> found = impulses(audio);
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(found[i].frame, c.expected[i].frame);
            EXPECT_FLOAT_EQ(found[i].left, c.expected[i].left);
            EXPECT_FLOAT_EQ(found[i].right, c.expected[i].right);
        }
    }
}

TEST(RenderHost, SavedStateRestoresTheSameSetup)
{
    TempFolder dir;
    kv9::test::writeBytes(dir / "bank.sf2", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
    kv9::test::writeBytes(
        dir / "one.mid",
        midiFile(0, 96, {TrackBytes().event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end()}));
    const ToolResult saved =
        runTool(kTool,
                {"one.mid", "--plugin", kProbe, "--bank", "bank.sf2", "--program", "7", "--drum",
                 "--param", "vol #0=0.25", "--save-state", "setup.state", "-o", "first.wav",
                 "--format", "float", "-q"},
                dir);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string state = kv9::test::slurp(dir / "setup.state");
    ASSERT_EQ(state.size(), 560u);
    // The bank went to the plug-in as an absolute path inside its chunk.
    EXPECT_EQ(std::string(state.c_str() + 152), (dir.path() / "bank.sf2").string());

    const ToolResult restored = runTool(kTool,
                                        {"one.mid", "--plugin", kProbe, "--state", "setup.state",
                                         "-o", "second.wav", "--format", "float", "-q"},
                                        dir);
    ASSERT_EQ(restored.status, 0) << restored.err;
    Audio first, second;
    ASSERT_TRUE(kv9::test::readAudio(dir / "first.wav", first));
    ASSERT_TRUE(kv9::test::readAudio(dir / "second.wav", second));
    EXPECT_EQ(first.samples, second.samples);
    const std::vector<Impulse> found = impulses(second);
    ASSERT_FALSE(found.empty());
    EXPECT_FLOAT_EQ(found[0].right, programMark(7, true));

    const ToolResult info =
        runTool(kTool, {"--info", "--plugin", kProbe, "--state", "setup.state"}, dir);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(" 83  vol #0          0.250  32"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(" 19  file #0         1.000"), std::string::npos) << info.out;
}

TEST(RenderHost, InfoNamesThePlugInAndItsEntryPoint)
{
    TempFolder dir;
    struct Case {
        std::string plugin;
        std::string entry;
    };
    for (const Case& c : {Case{kProbe, "entry point VSTPluginMain"},
                          Case{KV9_PROBE_MAIN_PATH, "entry point main"}}) {
        SCOPED_TRACE(c.entry);
        const ToolResult r = runTool(kTool, {"--info", "--plugin", c.plugin}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.entry), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("vendor    velumra"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("101  sustain #0"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("(104 parameters without a name are not listed)"), std::string::npos);
    }
}

TEST(RenderHost, SummaryAndPicture)
{
    TempFolder dir;
    kv9::test::writeBytes(dir / "three.mid", threeChannelSong());
    const ToolResult r = runTool(
        kTool, {"three.mid", "--plugin", kProbe, "--picture", "three.png", "--format", "16"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The default output is the MIDI file's name with .wav, in the current folder.
    Audio audio;
    ASSERT_TRUE(kv9::test::readAudio(dir / "three.wav", audio));
    EXPECT_NE(r.out.find("three.mid -> three.wav (16-bit, 44100 Hz)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("peak -"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x real time"), std::string::npos) << r.out;
    const std::string png = kv9::test::slurp(dir / "three.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Width and height from the IHDR chunk: 1200 x (200 + 4 + 360).
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 1200);
    EXPECT_EQ(be32(20), 564);
}

TEST(RenderHost, TailRendersUntilSilentAtMostTheTail)
{
    // The song ends at 1 s (44100 samples); a ringer started at 0.9 s sounds for 100 x 441
    // samples, so it stops 0.9 s after the end.
    TempFolder dir;
    kv9::test::writeBytes(dir / "ring.mid", midiFile(0, 480,
                                                     {TrackBytes()
                                                          .event(0, {0x90, 60, 100})
                                                          .event(864, {0x90, 0, 100})
                                                          .event(0, {0x80, 0, 0})
                                                          .end(96)}));
    struct Case {
        const char* tail;
        const char* block;
        std::size_t frames;
    };
    const std::vector<Case> cases = {
        {"3", "512", 39690 + 44100}, // silent 0.9 s after the end: stops there (block by block)
        {"3", "1", 39690 + 44100},     {"0.5", "512", 44100 + 22050}, // cut at the tail
        {"0.5", "100", 44100 + 22050}, {"0", "512", 44100},           // the song alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tail " << c.tail << ", block " << c.block);
        const ToolResult r = runTool(kTool,
                                     {"ring.mid", "--plugin", kProbe, "-o", "out.wav", "--format",
                                      "float", "--tail", c.tail, "--block", c.block, "-q"},
                                     dir);
        ASSERT_EQ(r.status, 0) << r.err;
        Audio audio;
        ASSERT_TRUE(kv9::test::readAudio(dir / "out.wav", audio));
        // Whole blocks after the end are kept while they sound, so with a block of 512 the
        // file may run on to the end of the last block that held sound.
        const std::size_t block = static_cast<std::size_t>(std::stoi(c.block));
        const bool cutByTail = std::string(c.tail) != "3";
        if (cutByTail) {
            EXPECT_EQ(audio.frames(), c.frames);
        } else {
            EXPECT_GE(audio.frames(), c.frames);
            EXPECT_LT(audio.frames(), c.frames + block);
        }
        // The ringer sounds up to the last expected frame and nothing after it.
        ASSERT_GE(audio.frames(), c.frames);
        EXPECT_FLOAT_EQ(audio.at(c.frames - 1, 0), 0.25f);
        for (std::size_t i = c.frames; i < audio.frames(); ++i)
            ASSERT_EQ(audio.at(i, 0), 0.0f) << i;
    }
}

TEST(RenderHost, WritesEverySampleFormat)
{
    TempFolder dir;
    kv9::test::writeBytes(dir / "three.mid", threeChannelSong());
    struct Case {
        const char* file;
        const char* format;
        int expected; // libsndfile's major format | subtype
        float step;   // quantisation step of the format
    };
    const std::vector<Case> cases = {
        {"out.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0f / 32768},
        {"out.wav", "24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0f / 8388608},
        {"out.wav", "float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"OUT.FLAC", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0f / 32768},
        {"out.flac", "24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.format);
        const ToolResult r = runTool(
            kTool, {"three.mid", "--plugin", kProbe, "-o", c.file, "--format", c.format, "-q"},
            dir);
        ASSERT_EQ(r.status, 0) << r.err;
        SF_INFO info{};
        SNDFILE* f = sf_open((dir / c.file).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        sf_close(f);
        EXPECT_EQ(info.format, c.expected);
        EXPECT_EQ(info.channels, 2);
        Audio audio;
        ASSERT_TRUE(kv9::test::readAudio(dir / c.file, audio));
        ASSERT_GT(audio.frames(), 24000u);
        EXPECT_NEAR(audio.at(0, 0), 40 / 128.0f, c.step);
        EXPECT_NEAR(audio.at(0, 1), programMark(5, false), c.step);
        std::filesystem::remove(dir / c.file);
    }
}

TEST(RenderHost, ProgressBarOnlyOnATerminal)
{
    TempFolder dir;
    kv9::test::writeBytes(dir / "three.mid", threeChannelSong());
    // Standard error a terminal: the bar is drawn.
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
        const std::string out = dir / "out.wav";
        execl(kTool.c_str(), kTool.c_str(), "three.mid", "--plugin", kProbe.c_str(), "-o",
              out.c_str(), "--block", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    // The song's 0.75 s plus at most 3 s of tail are expected; the bar is wiped at the end.
    EXPECT_NE(seen.find("\r["), std::string::npos) << seen;
    EXPECT_NE(seen.find(" / 0:03.8"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\r" + std::string(72, ' ') + "\r"), std::string::npos) << seen;
    EXPECT_NE(seen.find("x real time"), std::string::npos) << seen;

    // Standard error a file: no bar at all, and nothing else on it for a good render.
    const ToolResult r = runTool(kTool, {"three.mid", "--plugin", kProbe, "--block", "1"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(RenderHost, SummaryCountsClippedSamples)
{
    // Two note-ons on one sample add up to 201/128 on the left, and their note-offs to the
    // same below zero: two samples beyond full scale.
    TempFolder dir;
    kv9::test::writeBytes(dir / "loud.mid", midiFile(0, 96,
                                                     {TrackBytes()
                                                          .event(0, {0x90, 100, 100})
                                                          .event(0, {0x90, 101, 100})
                                                          .event(48, {0x80, 100, 0})
                                                          .event(0, {0x80, 101, 0})
                                                          .end(48)}));
    struct Case {
        std::vector<std::string> options;
        const char* summary;
        float first; // the first sample of the file
    };
    const Case cases[] = {
        {{"--format", "16", "--gain", "0"},
         "peak 3.9 dBFS, 2 samples clipped",
         32767.0f / 32768.0f}, // clipped, not wrapped round
        {{"--format", "float"}, "peak 3.9 dBFS, 2 samples over full scale", 201.0f / 128.0f},
        {{"--format", "16"},
         "peak -0.3 dBFS (scaled by -4.2 dB)",
         std::round(32768.0f * std::pow(10.0f, -0.3f / 20.0f)) / 32768.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        std::vector<std::string> args = {"loud.mid", "--plugin", kProbe};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult r = runTool(kTool, args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        Audio audio;
        ASSERT_TRUE(kv9::test::readAudio(dir / "loud.wav", audio));
        EXPECT_NEAR(audio.at(0, 0), c.first, 1.0f / 32768.0f);
    }
}

TEST(RenderHost, DefaultPlugInIsTheOneBesideTheProgram)
{
    TempFolder dir;
    kv9::test::writeBytes(dir / "three.mid", threeChannelSong());
    std::filesystem::create_directory(dir.path() / "bin");
    std::filesystem::copy_file(kTool, dir / "bin/kv9-render");
    std::filesystem::copy_file(kProbe, dir / "bin/kv9.so");
    const ToolResult r = runTool(dir / "bin/kv9-render", {"--info"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("plug-in   " + (dir / "bin/kv9.so")), std::string::npos) << r.out;

    // Installed under a prefix: the plug-in in PREFIX/lib/vst beside PREFIX/bin.
    std::filesystem::remove(dir / "bin/kv9.so");
    std::filesystem::create_directories(dir.path() / "lib/vst");
    std::filesystem::copy_file(kProbe, dir / "lib/vst/kv9.so");
    const ToolResult installed = runTool(dir / "bin/kv9-render", {"--info"}, dir);
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_NE(installed.out.find("plug-in   " + (dir / "lib/vst/kv9.so")), std::string::npos)
        << installed.out;

    // Nowhere: the message names every folder it looked in.
    std::filesystem::remove(dir / "lib/vst/kv9.so");
    const ToolResult missing = runTool(dir / "bin/kv9-render", {"three.mid"}, dir);
    EXPECT_EQ(missing.status, 1);
    for (const std::string& folder : {dir / "bin", dir / "lib/vst", std::string("/usr/lib/vst")})
        EXPECT_NE(missing.err.find(folder), std::string::npos) << folder << "\n" << missing.err;
    EXPECT_NE(missing.err.find("no kv9.so found; looked in " + (dir / "bin")), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("--plugin PATH"), std::string::npos) << missing.err;
}

} // namespace
