// kv9-render's answers to bad input: one message on standard error that names the problem, a
// non-zero exit status, no crash, and no output file left behind (not even a partial one).
#if !defined(KV9_RENDER_PATH) || !defined(KV9_PROBE_PATH)
#error "KV9_RENDER_PATH and KV9_PROBE_PATH must name the programs these tests run"
#endif

#include "MidiBytes.h"
#include "RunTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kv9::test::midiFile;
using kv9::test::runTool;
using kv9::test::TempFolder;
using kv9::test::ToolResult;
using kv9::test::TrackBytes;

const std::string kTool = KV9_RENDER_PATH;
const std::string kProbe = KV9_PROBE_PATH;

// One row of the table: args is the whole command line apart from the plug-in, which the loop adds
// unless the row names one.
struct BadInput {
    // Shown in the trace when a check fails; the tool never sees it.
    const char* name;
    std::vector<std::string> args; // after the MIDI file unless the case gives its own
    const char* message;           // part of the one line on standard error
};

// A kv-9 state chunk of the given version layout naming `bank`, its file switch on or off.
std::vector<std::uint8_t> stateNaming(const std::string& bank, bool on = true,
                                      std::size_t size = 560)
{
    // The zero fill also ends the path, because only the characters of `bank` are copied. In the
    // 560-byte layout the switch is written 260 bytes after the path's start, so a name has to be
    // shorter than that.
    std::vector<std::uint8_t> chunk(size, 0);
    // The size alone picks the layout: 560 bytes is version 5, and any other size is treated as
    // version 2, for which the callers pass 432.
    const std::int32_t version = size == 560 ? 5 : 2;
    // The two layouts hold the same fields at different places: the path at 152 or 96, and the
    // file switch, a float, at 412 or 28.
    const std::size_t path = size == 560 ? 152 : 96, file = size == 560 ? 412 : 28;
    const float value = on ? 1.0f : 0.0f;
    std::memcpy(chunk.data(), &version, 4);
    std::memcpy(chunk.data() + path, bank.data(), bank.size());
    std::memcpy(chunk.data() + file, &value, 4);
    return chunk;
}

// Writes every input the tests name, good and bad, into one folder. Each bad file is wrong in one
// way, so that the message can be tied to that cause.
void prepareFolder(const TempFolder& dir)
{
    // One note of a quarter (96 ticks at division 96) on channel 1 only, which is why asking for
    // channel 3 has to fail and list channel 1.
    const auto song =
        midiFile(0, 96, {TrackBytes().event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end()});
    kv9::test::writeBytes(dir / "good.mid", song);
    auto cut = song;
    // Takes off the four bytes of the end-of-track event and the note-off's last data byte. The
    // track chunk still announces 12 bytes but only 7 follow.
    cut.resize(cut.size() - 5);
    kv9::test::writeBytes(dir / "cut.mid", cut);
    // The file is complete and well formed, so the format number is the only thing to object to.
    kv9::test::writeBytes(dir / "format2.mid", midiFile(2, 96, {TrackBytes().end()}));
    // A controller and an end of track: a valid file without a single note-on.
    kv9::test::writeBytes(dir / "silent.mid",
                          midiFile(0, 96, {TrackBytes().event(0, {0xB0, 7, 100}).end(96)}));
    kv9::test::writeBytes(dir / "text.sf2",
                          {'h', 'e', 'l', 'l', 'o', ' ', 'b', 'a', 'n', 'k', '!', '\n'});
    // Ends after the RIFF tag, before the form type that would mark it as a bank.
    kv9::test::writeBytes(dir / "short.sf2", {'R', 'I', 'F', 'F'});
    // A good header on a bank cut short: only the plug-in can tell.
    kv9::test::writeBytes(dir / "cut.sf2",
                          {'R', 'I', 'F', 'F', 40, 0, 0, 0, 's', 'f', 'b', 'k', 'L', 'I'});
    // The 17 bytes come back in the expected message, so a change of size here needs a change
    // there.
    kv9::test::writeBytes(dir / "odd.state", std::vector<std::uint8_t>(17, 1));
    kv9::test::writeBytes(dir / "empty.state", {});
    // The named bank is never written to the folder, and the switch is on by default.
    kv9::test::writeBytes(dir / "missing-bank.state", stateNaming("absent.sf2"));
    kv9::test::writeBytes(dir / "text-bank.state", stateNaming("text.sf2"));
    // "." names a folder that exists, which separates this case from a missing file.
    kv9::test::writeBytes(dir / "folder-bank.state", stateNaming("."));
    kv9::test::writeBytes(dir / "cut-bank.state", stateNaming("cut.sf2"));
    // 432 bytes selects the older layout, so the bank's path has to be found at the other offset.
    kv9::test::writeBytes(dir / "old-missing-bank.state", stateNaming("gone.sf2", true, 432));
    // The header is a valid one, its size of 4 covering just the form type, so that the
    // permissions are what stops the read.
    kv9::test::writeBytes(dir / "locked.sf2", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
    // Has to follow the write, since the file cannot be opened for writing afterwards by an
    // ordinary user.
    std::filesystem::permissions(dir / "locked.sf2", std::filesystem::perms::none);
    kv9::test::writeBytes(dir / "locked-bank.state", stateNaming("locked.sf2"));
    // Names the same absent bank as missing-bank.state with the switch at 0, so the switch alone
    // decides whether the state is accepted.
    kv9::test::writeBytes(dir / "off-bank.state", stateNaming("absent.sf2", false));
}

// Runs every row in one folder and compares the folder's listing with the one taken at the start.
// A row that left a file behind would make the later rows fail as well.
TEST(RenderCli, BadInputGivesOneMessageAndNoOutput)
{
    // Each message is looked for as a part of standard error. Some collision rows spell one file
    // two ways, such as x.wav and ./x.wav, so comparing the names as text would miss them.
    // Parameters #109 to #111 are within the accepted range, but setting them makes the probe
    // throw, which shows that an exception from a plug-in also ends in one message.
    std::vector<BadInput> cases = {
        {"missing MIDI file", {"absent.mid"}, "cannot open MIDI file absent.mid"},
        {"truncated MIDI file", {"cut.mid"}, "cut.mid: track 1 is cut short"},
        {"format 2", {"format2.mid"}, "format 2 (independent sequences) is not supported"},
        {"a bank is not MIDI", {"text.sf2"}, "text.sf2: not a Standard MIDI File"},
        {"no notes", {"silent.mid"}, "silent.mid has no notes to render"},
        {"missing bank", {"good.mid", "--bank", "absent.sf2"}, "--bank absent.sf2: no such file"},
        {"bank is text", {"good.mid", "--bank", "text.sf2"}, "not a SoundFont 2 bank"},
        {"bank cut short", {"good.mid", "--bank", "short.sf2"}, "not a SoundFont 2 bank"},
        {"bank damaged inside",
         {"good.mid", "--bank", "cut.sf2"},
         "--bank cut.sf2: the plug-in could not load it"},
        {"bank is a folder", {"good.mid", "--bank", "."}, "--bank .: not a file"},
        {"unknown parameter",
         {"good.mid", "--param", "loudness=0.5"},
         "no parameter named 'loudness'"},
        {"shared parameter name",
         {"good.mid", "--param", "sustain #0=0.5"},
         "'sustain #0' names parameters #101 #105"},
        {"parameter number out of range",
         {"good.mid", "--param", "#112=0.5"},
         "parameters #0 to #111"},
        {"value above 1", {"good.mid", "--param", "vol #0=1.5"}, "must be between 0 and 1"},
        {"negative value", {"good.mid", "--param", "vol=-0.1"}, "must be between 0 and 1"},
        {"value not a number", {"good.mid", "--param", "vol=loud"}, "'loud' is not a number"},
        {"no equals sign", {"good.mid", "--param", "vol"}, "write it as NAME=VALUE"},
        {"missing state",
         {"good.mid", "--state", "absent.state"},
         "--state absent.state: no such file"},
        {"empty state", {"good.mid", "--state", "empty.state"}, "the file is empty"},
        {"state refused",
         {"good.mid", "--state", "odd.state"},
         "the plug-in refused this state (17 bytes)"},
        {"unwritable output",
         {"good.mid", "-o", "no-such-folder/out.wav"},
         "cannot write no-such-folder/out.wav"},
        {"unknown output type", {"good.mid", "-o", "out.mp3"}, "must end in .wav or .flac"},
        {"float FLAC",
         {"good.mid", "-o", "out.flac", "--format", "float"},
         "FLAC holds 16- or 24-bit"},
        {"unknown format", {"good.mid", "--format", "12"}, "--format 12: choose 16, 24 or float"},
        {"unwritable picture",
         {"good.mid", "--picture", "no-such-folder/p.png"},
         "cannot write no-such-folder/p.png"},
        {"unwritable saved state",
         {"good.mid", "--save-state", "no-such-folder/s.state"},
         "--save-state: cannot write no-such-folder/s.state"},
        {"output onto the MIDI file",
         {"good.mid", "-o", "./good.mid"},
         "the audio output ./good.mid is also the MIDI file; choose another name"},
        {"state saved onto the MIDI file",
         {"good.mid", "--save-state", "good.mid"},
         "the --save-state file good.mid is also the MIDI file; choose another name"},
        {"picture onto the audio",
         {"good.mid", "-o", "x.wav", "--picture", "./x.wav"},
         "the picture ./x.wav is also the audio output; choose another name"},
        {"state saved onto the state read",
         {"good.mid", "--state", "odd.state", "--save-state", "odd.state"},
         "the --save-state file odd.state is also the --state file"},
        {"channel out of range",
         {"good.mid", "--channels", "17"},
         "give all or a channel from 1 to 16"},
        {"channel without notes",
         {"good.mid", "--channels", "3"},
         "channel 3 plays no notes in good.mid (channels with notes: 1)"},
        {"plug-in is not a library",
         {"good.mid", "--plugin", "good.mid"},
         "cannot load the plug-in good.mid"},
        {"plug-in without entry point",
         {"good.mid", "--plugin", KV9_PROBE_NONE_PATH},
         "exports neither VSTPluginMain nor main"},
        {"no MIDI file", {}, "no MIDI file given"},
        {"state's bank missing",
         {"good.mid", "--state", "missing-bank.state"},
         "--state missing-bank.state: its bank absent.sf2: no such file"},
        {"state's bank is text",
         {"good.mid", "--state", "text-bank.state"},
         "--state text-bank.state: its bank text.sf2: not a SoundFont 2 bank"},
        {"state's bank is a folder",
         {"good.mid", "--state", "folder-bank.state"},
         "--state folder-bank.state: its bank .: not a file"},
        {"state's bank damaged inside",
         {"good.mid", "--state", "cut-bank.state"},
         "--state cut-bank.state: the plug-in could not load its bank cut.sf2"},
        {"older state's bank missing",
         {"good.mid", "--state", "old-missing-bank.state"},
         "its bank gone.sf2: no such file"},
        {"plug-in throws an exception",
         {"good.mid", "--param", "#111=1"},
         "unexpected error: the probe throws on purpose"},
        {"plug-in runs out of memory", {"good.mid", "--param", "#110=1"}, "out of memory"},
        {"plug-in throws something else",
         {"good.mid", "--param", "#109=1"},
         "unexpected error (an exception of unknown type)"},
    };
    // Permissions do not stop the superuser.
    if (geteuid() != 0)
        cases.push_back({"state's bank unreadable",
                         {"good.mid", "--state", "locked-bank.state"},
                         "its bank locked.sf2: cannot be read: Permission denied"});
    TempFolder dir;
    prepareFolder(dir);
    // Taken after prepareFolder so that the inputs count as present, and sorted like the later
    // listing so that the order of files() does not matter.
    std::vector<std::string> before = dir.files();
    std::sort(before.begin(), before.end());
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // The rows about loading a plug-in bring their own --plugin; all others get the probe,
        // including the one without a MIDI file.
        const bool hasPlugin = std::find(args.begin(), args.end(), "--plugin") != args.end();
        if (!hasPlugin) args.insert(args.end(), {"--plugin", kProbe});
        const ToolResult r = runTool(kTool, args, dir);
        EXPECT_GT(r.status, 0); // a plain failure, not a crash (-1)
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Exactly one newline: the message is a single line and is terminated. Usage text or a
        // second complaint after it would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Nothing may reach standard output, where the summary of a good render goes.
        EXPECT_TRUE(r.out.empty()) << r.out;
        std::vector<std::string> after = dir.files();
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before); // nothing written, no temporary file left
    }
}

// Checks how a mix beyond full scale is treated for each file format, with and without --gain: the
// exact warning, then the level stored in the file.
TEST(RenderCli, IntegerFilesAreScaledToFitUnlessAGainIsGiven)
{
    TempFolder dir;
    // Two instances each write an impulse of 127/128 at the first sample: +6.0 dBFS together.
    kv9::test::writeBytes(dir / "loud.mid", midiFile(0, 96,
                                                     {TrackBytes()
                                                          .event(0, {0x90, 127, 100})
                                                          .event(0, {0x91, 127, 100})
                                                          .event(96, {0x80, 1, 0})
                                                          .end()}));
    // 1.984375, or +5.95 dBFS, shown as +6.0. The closing note-off uses key 1, whose impulse is
    // tiny, so just one sample goes over full scale and the warnings can say "1 sample".
    const float impulse = 2.0f * 127.0f / 128.0f;
    struct Case {
        const char* gain; // nullptr: no --gain
        const char* format;
        const char* warning; // on standard error, or nullptr for none
        // The level before any clipping at full scale; the comparison below caps it for integer
        // files.
        float first;         // the left channel's first sample in the file
    };
    // -0.3 dBFS is about 0.966. Getting there from +5.95 takes -6.25 dB, shown as -6.3, and -7 is
    // the first whole number of decibels that goes that far.
    const float levelled = std::pow(10.0f, -0.3f / 20.0f);
    const Case cases[] = {
        // Without --gain an integer file is scaled to fit, peaking at -0.3 dBFS.
        {nullptr, "16",
         "kv9-render: the mix peaks at +6.0 dBFS, beyond a 16-bit file's full scale: scaled by "
         "-6.3 dB to peak at -0.3 dBFS (--gain DB sets a fixed gain)\n",
         levelled},
        {nullptr, "24",
         "kv9-render: the mix peaks at +6.0 dBFS, beyond a 24-bit file's full scale: scaled by "
         "-6.3 dB to peak at -0.3 dBFS (--gain DB sets a fixed gain)\n",
         levelled},
        // A fixed gain is kept, and clipping says how far to lower it.
        {"-7", "16", nullptr, impulse * std::pow(10.0f, -7.0f / 20.0f)},
        {"-3", "24", "kv9-render: clipped 1 sample; peak +3.0 dBFS: try --gain -7\n", 1.0f},
        {"0", "16", "kv9-render: clipped 1 sample; peak +6.0 dBFS: try --gain -7\n", 1.0f},
        {"-6", "float", nullptr, impulse * std::pow(10.0f, -6.0f / 20.0f)},
        // A float file keeps what lies beyond full scale, and says so.
        {nullptr, "float",
         "kv9-render: 1 sample over full scale, peak +6.0 dBFS, kept in the float file; a 16- "
         "or 24-bit file of this mix is scaled to fit, or give --gain -7\n",
         impulse},
    };
    // All cases write the same out.wav, so each run has to replace the file of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain ? c.gain : "no gain");
        // --tail 0 ends the render with the song, and -q leaves the warnings in place: they are
        // still expected on standard error.
        std::vector<std::string> args = {"loud.mid", "--plugin", kProbe, "-o",     "out.wav",
                                         "--format", c.format,   "-q",   "--tail", "0"};
        if (c.gain) args.insert(args.end(), {"--gain", c.gain});
        const ToolResult r = runTool(kTool, args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // The whole of standard error is compared, so a case without a warning has to leave it
        // empty.
        EXPECT_EQ(r.err, c.warning ? c.warning : "");
        kv9::test::Audio audio;
        ASSERT_TRUE(kv9::test::readAudio(dir / "out.wav", audio));
        const bool integer = std::string(c.format) != "float";
        // The largest 16-bit sample is 32767/32768, a little under 1.0, and the tolerance of 1e-3
        // covers that along with rounding. A float file is compared with the uncapped value, which
        // may exceed 1.
        EXPECT_NEAR(audio.at(0, 0), integer ? std::min(c.first, 1.0f) : c.first, 1e-3);
    }
    // 41 dB is a number but is refused as a gain, and the message has to name the option.
    const ToolResult r = runTool(kTool, {"loud.mid", "--plugin", kProbe, "--gain", "41"}, dir);
    EXPECT_GT(r.status, 0);
    EXPECT_NE(r.err.find("--gain"), std::string::npos) << r.err;
}

// The counterpart of the missing-bank row above: the same absent bank does no harm when the
// state's file switch is off.
TEST(RenderCli, StateWithItsBankSwitchedOffRenders)
{
    TempFolder dir;
    prepareFolder(dir);
    const ToolResult r =
        runTool(kTool, {"good.mid", "--plugin", kProbe, "--state", "off-bank.state", "-q"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // No -o is given, so the output takes the MIDI file's name with .wav.
    EXPECT_TRUE(std::filesystem::exists(dir / "good.wav"));
}

// These rows name no plug-in. Looking for the option's own name in the message makes sure the
// failure is about that option and not about something else, such as a plug-in that was not found.
TEST(RenderCli, CommandLineErrorsAreRefused)
{
    TempFolder dir;
    prepareFolder(dir);
    // The option has to stay second in each row, because args[1] is what the checks look for. 128
    // is one above the highest MIDI program number, 127.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"good.mid", "--rate", "100"},
                                               {"good.mid", "--block", "0"},
                                               {"good.mid", "--tail", "-1"},
                                               {"good.mid", "--program", "128"},
                                               {"good.mid", "--bank-select", "x"},
                                               {"good.mid", "--no-such-option"}}) {
        SCOPED_TRACE(args[1]);
        const ToolResult r = runTool(kTool, args, dir);
        EXPECT_GT(r.status, 0);
        EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
        // Without -o the render would have gone to good.wav, so that is the file that must not
        // appear.
        EXPECT_FALSE(std::filesystem::exists(dir / "good.wav"));
    }
}

} // namespace
