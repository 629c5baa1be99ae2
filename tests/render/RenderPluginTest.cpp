// kv9-render with the real kv-9 plug-in, end to end as a user runs it: a fixture bank and
// fixture MIDI files with known notes, checked for pitch, note lengths, the state round trip
// and the multi-timbral mode.
#if !defined(KV9_RENDER_PATH) || !defined(KV9_PLUGIN_PATH)
#error "KV9_RENDER_PATH and KV9_PLUGIN_PATH must name the programs these tests run"
#endif

#include "MidiBytes.h"
#include "RunTool.h"
#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
// The render commands in these tests name no sample rate, yet frames are turned into seconds by
// dividing by this number, so the tool's default rate has to equal it.
constexpr int kRate = 44100;

// A 441 Hz sine on key 69 for every key of preset 0:0, the same an octave up (coarse tune +12)
// as preset 0:1, and a drum kit (bank 128, program 0) whose key 36 plays the sine at 220 Hz.
// Releases are short (about 10 ms) so that a note ends where its note-off is.
SoundFontBuilder fixtureBank()
{
    SoundFontBuilder b;
    const int period = 100; // 441 Hz at 44100: whole periods loop cleanly
    // The sample holds 100 periods of 100 frames. The loop covers frames 0 to 9900, which is 99
    // whole periods, so the jump back lands on the same phase and one period of data remains past
    // the loop end.
    const int s = b.addSample({.name = "sine",
                               .rate = kRate,
                               .rootKey = 69,
                               .data = kv9::test::sine(441.0, kRate, 100 * period),
                               .loopStart = 0,
                               .loopEnd = 99 * period});
    // Mode 1 loops the sample for as long as the note lasts; unlooped, its 10000 frames would run
    // out after 0.23 s at the root key, too soon for the one-second note below. The release is in
    // timecents: 2^(-7973/1200) is about 0.01 s.
    const std::vector<kv9::test::Generator> shape = {{gen::sampleModes, 1},
                                                     {gen::releaseVolEnv, -7973}};
    const int melodic =
        b.addInstrument({.name = "sine", .zones = {{.generators = shape, .sample = s}}});
    // Works on a copy, so the melodic instrument keeps its own tuning. Twelve semitones up turns
    // 441 Hz on key 69 into 882 Hz.
    auto up = shape;
    up.push_back({gen::coarseTune, 12});
    const int octave =
        b.addInstrument({.name = "sine up", .zones = {{.generators = up, .sample = s}}});
    // The kit's key 36 plays the sample as if it were key 48: an octave below 441 Hz.
    auto drum = shape;
    // The SoundFont format wants a key range ahead of the zone's other generators, hence the
    // insert at the front where the rest are appended. As the kit's one zone, it leaves the other
    // keys of the kit silent.
    drum.insert(drum.begin(), kv9::test::keyRange(36, 36));
    // Takes the place of the sample's root key 69. Key 36 is then 12 semitones below the root and
    // gives 220.5 Hz; with root 69 it would be 33 below and give about 65.6 Hz.
    drum.push_back({gen::overridingRootKey, 48});
    const int kit = b.addInstrument({.name = "kit", .zones = {{.generators = drum, .sample = s}}});
    b.addPreset({.name = "Sine", .bank = 0, .program = 0, .zones = {{.instrument = melodic}}});
    b.addPreset({.name = "Sine up", .bank = 0, .program = 1, .zones = {{.instrument = octave}}});
    // Bank 128 is where SoundFont banks keep percussion presets, so channel 10 can find the kit
    // without a bank select in the song.
    b.addPreset({.name = "Kit", .bank = 128, .program = 0, .zones = {{.instrument = kit}}});
    return b;
}

// Frequency between two frames from the upward zero crossings of the left channel (the
// fixture plays pure sines).
double frequencyBetween(const Audio& a, std::size_t from, std::size_t to)
{
    // N crossings enclose N - 1 periods. At 44100 Hz, crossings at frames 100, 200 and so on to
    // 900 are nine, so eight periods in 800 frames: 8 * 44100 / 800 = 441 Hz.
    int crossings = 0;
    std::size_t first = 0, last = 0;
    // Starts one past the first frame because each step also reads the frame before it, and stops
    // at the end of the audio even if the range asked for runs beyond it.
    for (std::size_t i = from + 1; i < to && i < a.frames(); ++i) {
        // Strictly below zero before, zero or above now: a sample that is exactly zero counts
        // once, and a run of silence adds no further crossings.
        if (a.at(i - 1, 0) < 0.0f && a.at(i, 0) >= 0.0f) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // With fewer than two crossings there is no whole period to measure and the division below
    // would be by zero. The 0 returned is far from any expected pitch, so the calling check fails.
    if (crossings < 2) return 0.0;
    return static_cast<double>(crossings - 1) * a.rate / static_cast<double>(last - first);
}

// Stretches where the mix is louder than -40 dBFS (peak over 5 ms windows), as (start, end)
// frames.
std::vector<std::pair<std::size_t, std::size_t>> soundingSpans(const Audio& a)
{
    // At 44100 Hz this truncates to 220 frames, just under 5 ms. Span starts and ends fall on
    // multiples of it, except an end at the end of the file, so times read from spans are that
    // coarse. The rate must be at least 200 for the window not to be empty.
    const std::size_t window = a.rate / 200;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    bool on = false;
    for (std::size_t w = 0; w * window < a.frames(); ++w) {
        float peak = 0.0f;
        // The last window may be shorter than the others, so its end is held to the frame count.
        for (std::size_t i = w * window; i < std::min(a.frames(), (w + 1) * window); ++i)
            peak = std::max({peak, std::fabs(a.at(i, 0)), std::fabs(a.at(i, 1))});
        const bool loud = peak > 0.01f;
        // The end stays 0 as a placeholder until a quiet window or the end of the audio closes the
        // span.
        if (loud && !on) spans.push_back({w * window, 0});
        if (!loud && on) spans.back().second = w * window;
        on = loud;
    }
    // Sound that lasts to the final window has met no quiet one to close it, so the end of the
    // audio does.
    if (on) spans.back().second = a.frames();
    return spans;
}

TEST(RenderPlugin, KnownNotesHaveTheirPitchesAndLengths)
{
    // Delta ticks add up to note-ons at 0, 960 and 1440 and note-offs at 480, 1200 and 2400. With
    // no tempo event MIDI's default of 120 bpm holds, 960 ticks a second, which gives the times
    // expected below.
    TempFolder dir;
    ASSERT_TRUE(fixtureBank().writeFile(dir / "fixture.sf2"));
    // 120 bpm, 480 ticks a quarter: A4 for 0.5 s, a rest, E5 for 0.25 s, a rest, A3 for 1 s.
    kv9::test::writeBytes(dir / "notes.mid", midiFile(0, 480,
                                                      {TrackBytes()
                                                           .event(0, {0x90, 69, 100})
                                                           .event(480, {0x80, 69, 0})
                                                           .event(480, {0x90, 76, 100})
                                                           .event(240, {0x80, 76, 0})
                                                           .event(240, {0x90, 57, 100})
                                                           .event(960, {0x80, 57, 0})
                                                           .end(480)}));
    const ToolResult r = runTool(kTool,
                                 {"notes.mid", "--plugin", kPlugin, "--bank", "fixture.sf2", "-o",
                                  "notes.wav", "--format", "float", "-q"},
                                 dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Audio audio;
    ASSERT_TRUE(kv9::test::readAudio(dir / "notes.wav", audio));
    struct Note {
        double start, end, frequency;
    };
    // Key 76 is seven semitones above the sample's root, 441 * 2^(7/12) or about 660.7 Hz; key 57
    // is an octave below it, 220.5 Hz.
    const Note expected[] = {
        {0.0, 0.5, 441.0}, {1.0, 1.25, 441.0 * std::pow(2.0, 7.0 / 12.0)}, {1.5, 2.5, 220.5}};
    const auto spans = soundingSpans(audio);
    // Fatal on a mismatch, since the loop indexes three spans. It also shows that both rests are
    // really quiet: a note ringing through one would merge two spans.
    ASSERT_EQ(spans.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double start = static_cast<double>(spans[i].first) / kRate;
        const double end = static_cast<double>(spans[i].second) / kRate;
        // The allowance is a little over one 5 ms window, the precision of a span's start.
        EXPECT_NEAR(start, expected[i].start, 0.006);
        // The release adds a little after the note-off, never much.
        EXPECT_GE(end, expected[i].end - 0.006);
        EXPECT_LE(end, expected[i].end + 0.05);
        // Leaves out 50 ms (2205 frames) at each end, away from the attack and the release. The
        // shortest note, 0.25 s, still keeps about 0.15 s, roughly 100 periods.
        const std::size_t a = spans[i].first + kRate / 20, b = spans[i].second - kRate / 20;
        // 0.3 percent is about 5 cents, far tighter than the 6 percent between neighbouring keys,
        // so a wrong key or tuning cannot pass.
        EXPECT_NEAR(frequencyBetween(audio, a, b), expected[i].frequency,
                    expected[i].frequency * 0.003);
    }
}

// The first run sets bank, program and parameters by option and saves the state; the second is
// given the state file alone, so equal output means that the state restored all of them.
TEST(RenderPlugin, SavedStateRendersTheSameSamples)
{
    TempFolder dir;
    ASSERT_TRUE(fixtureBank().writeFile(dir / "fixture.sf2"));
    // Key 67 joins at 240 ticks, 0.25 s or frame 11025. The pitch check below measures frames 2000
    // to 10000 and so hears key 64 alone.
    kv9::test::writeBytes(dir / "one.mid", midiFile(0, 480,
                                                    {TrackBytes()
                                                         .event(0, {0x90, 64, 90})
                                                         .event(240, {0x90, 67, 70})
                                                         .event(480, {0x80, 64, 0})
                                                         .event(0, {0x80, 67, 0})
                                                         .end(240)}));
    const ToolResult first =
        runTool(kTool,
                {"one.mid", "--plugin", kPlugin, "--bank", "fixture.sf2", "--program", "1",
                 "--param", "pan #0=0.2", "--param", "vol #0=0.6", "--save-state", "setup.state",
                 "-o", "first.wav", "--format", "float", "-q"},
                dir);
    ASSERT_EQ(first.status, 0) << first.err;
    const ToolResult second = runTool(kTool,
                                      {"one.mid", "--plugin", kPlugin, "--state", "setup.state",
                                       "-o", "second.wav", "--format", "float", "-q"},
                                      dir);
    ASSERT_EQ(second.status, 0) << second.err;
    Audio a, b;
    ASSERT_TRUE(kv9::test::readAudio(dir / "first.wav", a));
    ASSERT_TRUE(kv9::test::readAudio(dir / "second.wav", b));
    // Guards the comparison below: two empty or very short files would also be equal. It also
    // ensures that the frames measured for pitch exist.
    ASSERT_GT(a.frames(), static_cast<std::size_t>(kRate / 2));
    // Compared exactly, without tolerance: a restored parameter that had been rounded on the way
    // would show here.
    EXPECT_EQ(a.samples, b.samples);
    // The state carried the options: program 1 plays key 64 an octave up, panned left.
    EXPECT_NEAR(frequencyBetween(b, 2000, 10000), 882.0 * std::pow(2.0, -5.0 / 12.0), 3.0);
    // Sums of absolute samples stand in for loudness on each side. The factor 1.5 asks for a clear
    // lean to the left, not the exact pan law.
    double left = 0, right = 0;
    for (std::size_t i = 0; i < b.frames(); ++i) {
        left += std::fabs(b.at(i, 0));
        right += std::fabs(b.at(i, 1));
    }
    EXPECT_GT(left, right * 1.5);
}

// Each track counts its deltas from the start of the song, so the parts begin at ticks 0, 480 and
// 960, half a second apart, and none overlap. That lets one mixed file be split into a span for
// each channel.
TEST(RenderPlugin, EachChannelPlaysItsOwnProgramAndChannelTenDrums)
{
    TempFolder dir;
    ASSERT_TRUE(fixtureBank().writeFile(dir / "fixture.sf2"));
    // Channel 1 program 0, channel 2 program 1, channel 10 key 36 of the kit, one after another,
    // each on key 69 except the drum.
    kv9::test::writeBytes(
        dir / "parts.mid",
        midiFile(1, 480,
                 {TrackBytes()
                      .event(0, {0xC0, 0})
                      .event(0, {0x90, 69, 100})
                      .event(240, {0x80, 69, 0})
                      .end(),
                  TrackBytes()
                      .event(0, {0xC1, 1})
                      .event(480, {0x91, 69, 100})
                      .event(240, {0x81, 69, 0})
                      .end(),
                  TrackBytes().event(960, {0x99, 36, 100}).event(240, {0x89, 36, 0}).end(240)}));
    const ToolResult r = runTool(kTool,
                                 {"parts.mid", "--plugin", kPlugin, "--bank", "fixture.sf2", "-o",
                                  "parts.wav", "--format", "float"},
                                 dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 instances for channels 1, 2, 10"), std::string::npos) << r.out;
    Audio audio;
    ASSERT_TRUE(kv9::test::readAudio(dir / "parts.wav", audio));
    const auto spans = soundingSpans(audio);
    ASSERT_EQ(spans.size(), 3u);
    // The drum's pitch also proves which preset played it: key 36 on the melodic preset 0:0 would
    // sound at about 65.6 Hz, not 220.5.
    const double expected[] = {441.0, 882.0, 220.5};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(static_cast<double>(spans[i].first) / kRate, 0.5 * i, 0.006);
        // Trims 1000 frames, about 23 ms, from each end; a quarter-second note is 11025 frames, so
        // some 9000 remain to measure.
        EXPECT_NEAR(frequencyBetween(audio, spans[i].first + 1000, spans[i].second - 1000),
                    expected[i], expected[i] * 0.003);
    }
}

// A release of about a second: the tail after the song's end crosses zero many times before it
// dies away.
SoundFontBuilder ringingBank()
{
    SoundFontBuilder b;
    const int period = 100;
    const int s = b.addSample({.name = "sine",
                               .rate = kRate,
                               .rootKey = 69,
                               .data = kv9::test::sine(441.0, kRate, 100 * period),
                               .loopStart = 0,
                               .loopEnd = 99 * period});
    // A release of 0 timecents is 2^0, one second, against the 10 ms of the other fixture.
    const int i = b.addInstrument(
        {.name = "ring",
         .zones = {{.generators = {{gen::sampleModes, 1}, {gen::releaseVolEnv, 0}}, .sample = s}}});
    b.addPreset({.name = "Ring", .bank = 0, .program = 0, .zones = {{.instrument = i}}});
    return b;
}

// No tail length is given, so the tool itself decides where to stop. That point must depend on the
// sound and not be rounded to a block.
TEST(RenderPlugin, TheTailEndsWhereTheSoundDiesWhateverTheBlockSize)
{
    TempFolder dir;
    ASSERT_TRUE(ringingBank().writeFile(dir / "ring.sf2"));
    // The song ends with the note-off: everything after it is the release.
    kv9::test::writeBytes(
        dir / "note.mid",
        midiFile(0, 480, {TrackBytes().event(0, {0x90, 69, 100}).event(240, {0x80, 69, 0}).end()}));
    std::vector<Audio> renders;
    // The first size is the reference for the rest. One frame is the smallest block possible, 64
    // divides 512 evenly, and 37 does not, so its block edges fall elsewhere.
    for (const char* block : {"512", "1", "64", "37"}) {
        SCOPED_TRACE(block);
        const ToolResult r = runTool(kTool,
                                     {"note.mid", "--plugin", kPlugin, "--bank", "ring.sf2", "-o",
                                      "note.wav", "--format", "float", "--block", block, "-q"},
                                     dir);
        ASSERT_EQ(r.status, 0) << r.err;
        renders.emplace_back();
        ASSERT_TRUE(kv9::test::readAudio(dir / "note.wav", renders.back()));
        // The release sounds on for more than half a second after the song's quarter second...
        ASSERT_GT(renders.back().frames(), static_cast<std::size_t>(kRate * 3 / 4));
        // ...and the file ends on a sample that is not yet silence.
        const Audio& a = renders.back();
        // Cannot wrap around, because the length check above has already ended the test for an
        // empty render.
        const std::size_t last = a.frames() - 1;
        // Either channel may carry the last audible sample. 1.0e-5 is -100 dBFS.
        EXPECT_GE(std::max(std::fabs(a.at(last, 0)), std::fabs(a.at(last, 1))), 1.0e-5f);
        // The first pass compares the reference with itself; the later ones do the work.
        EXPECT_EQ(a.frames(), renders.front().frames());
    }
}

// Silence is not an error to the tool: the status stays 0 and the explanation is looked for in its
// ordinary output, not among the errors.
TEST(RenderPlugin, ASilentRenderSaysWhy)
{
    TempFolder dir;
    ASSERT_TRUE(fixtureBank().writeFile(dir / "fixture.sf2"));
    kv9::test::writeBytes(
        dir / "one.mid",
        midiFile(0, 480, {TrackBytes().event(0, {0x90, 69, 100}).event(240, {0x80, 69, 0}).end()}));
    // The song asks for bank 5 itself.
    kv9::test::writeBytes(dir / "select.mid", midiFile(0, 480,
                                                       {TrackBytes()
                                                            .event(0, {0xB0, 0, 5})
                                                            .event(0, {0xC0, 3})
                                                            .event(0, {0x90, 69, 100})
                                                            .event(240, {0x80, 69, 0})
                                                            .end()}));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // In the first two cases the song selects nothing and the options choose the preset, with bank
    // 0 when none is given. In the third the song's controller 0 and program change choose it. The
    // fixture has just 0:0, 0:1 and 128:0, so all three miss.
    const Case cases[] = {
        {{"one.mid", "--bank-select", "8", "--program", "1"},
         "the render is silent: fixture.sf2 has no preset at bank 8 program 1 (its banks: 0, 128"},
        {{"one.mid", "--program", "9"},
         "the render is silent: fixture.sf2 has no preset at bank 0 program 9"},
        {{"select.mid"}, "the render is silent: fixture.sf2 has no preset at bank 5 program 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--plugin", kPlugin, "--bank", "fixture.sf2", "-o", "out.wav"});
        const ToolResult r = runTool(kTool, args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// Rendering instances in parallel must not affect how they are mixed: float sums can depend on the
// order of adding, so the samples are compared exactly.
TEST(RenderPlugin, ThreadsDoNotChangeTheOutput)
{
    TempFolder dir;
    ASSERT_TRUE(fixtureBank().writeFile(dir / "fixture.sf2"));
    // Five channels playing at once, each its own instance.
    std::vector<TrackBytes> tracks;
    for (int c = 0; c < 5; ++c) {
        TrackBytes t;
        // The fifth track goes to MIDI channel 10, which is 9 counted from zero, so that the drum
        // kit takes part too.
        const auto channel = static_cast<std::uint8_t>(c == 4 ? 9 : c);
        // Programs alternate between 0 and 1. The drum track has c = 4 and gets program 0, the one
        // kit in the bank.
        t.event(0, {static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(c % 2)});
        for (int n = 0; n < 8; ++n) {
            // The melodic tracks climb eight keys from 57, 60, 63 and 66; the drum track repeats
            // 36, the one key its kit answers to.
            const auto key = static_cast<std::uint8_t>(c == 4 ? 36 : 57 + 3 * c + n);
            // Track c enters 60 * c ticks late, then plays a note every 120 ticks, 90 held and 30
            // of rest. The last track enters at tick 240 and the first ends at 930, so all five
            // overlap in between.
            t.event(n == 0 ? 60 * c : 30, {static_cast<std::uint8_t>(0x90 | channel), key, 100})
                .event(90, {static_cast<std::uint8_t>(0x80 | channel), key, 0});
        }
        tracks.push_back(t.end());
    }
    kv9::test::writeBytes(dir / "five.mid", midiFile(1, 480, tracks));
    std::vector<Audio> renders;
    // One job gives the reference, two make the five instances share threads, and five allow one
    // for each.
    for (const char* jobs : {"1", "2", "5"}) {
        SCOPED_TRACE(jobs);
        const ToolResult r = runTool(kTool,
                                     {"five.mid", "--plugin", kPlugin, "--bank", "fixture.sf2",
                                      "-o", "five.wav", "--format", "float", "--jobs", jobs, "-q"},
                                     dir);
        ASSERT_EQ(r.status, 0) << r.err;
        renders.emplace_back();
        ASSERT_TRUE(kv9::test::readAudio(dir / "five.wav", renders.back()));
        ASSERT_GT(renders.back().frames(), static_cast<std::size_t>(kRate));
        // A plain truth check, so a mismatch does not print sample values from two long vectors.
        EXPECT_TRUE(renders.back().samples == renders.front().samples);
    }
}

TEST(RenderPlugin, ABankThePlugInCannotLoadIsReported)
{
    TempFolder dir;
    std::vector<std::uint8_t> bank = fixtureBank().build();
    bank.resize(bank.size() / 2); // the header is fine, the rest is cut off
    kv9::test::writeBytes(dir / "cut.sf2", bank);
    kv9::test::writeBytes(dir / "one.mid",
                          midiFile(0, 96, {TrackBytes().event(0, {0x90, 60, 100}).end(96)}));
    const ToolResult r =
        runTool(kTool, {"one.mid", "--plugin", kPlugin, "--bank", "cut.sf2", "-o", "one.wav"}, dir);
    // The exact status matters: a crash or another kind of failure would not pass as a reported
    // load error.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--bank cut.sf2: the plug-in could not load it"), std::string::npos)
        << r.err;
    // A failed run must not leave a file that could be taken for a finished render.
    EXPECT_FALSE(std::filesystem::exists(dir / "one.wav"));
}

} // namespace
