// Parameters as a host sees them: names, displays and values through the effect record, the
// application at construction, the immediate work of the file and mode parameters, and the
// edge cases of each translation.
#include "PluginRig.h"

#include "channel/PartChannel.h"

namespace kv9::test {
namespace {

TEST(Parameters, ConstructionAppliesEveryUsedParameterOnceInOrder)
{
    PluginRig rig;
    // Data entry goes to the RPN selected last, so tune, key and bend each send CC 101 and CC 100
    // ahead of CC 6.
    const std::vector<std::string> expected = {
        "CC 120 0", "poly 8",                           // poly
        "CC 101 0", "CC 100 1",  "CC 6 64",  "CC 38 0", // tune: RPN 1, t = 8192
        "CC 101 0", "CC 100 2",  "CC 6 64",             // key: RPN 2
        "CC 7 100", "CC 10 64",  "bus 0",    "type 0",  // vol, pan, bus, type
        "CC 0 0",   "slot 0",    "prg 0",               // bank, bankL, prg
        "CC 101 0", "CC 100 0",  "CC 6 2",              // bend: RPN 0
        "CC 5 0",   "CC 65 127", "CC 127 0",            // portatime, portasw, mono
        "depth 64", "offset 64",                        // velocity sense
        "CC 74 64", "CC 71 64",  "CC 73 64", "CC 75 64", "CC 72 64", "CC 18 64", "CC 48 64",
        "CC 49 64", "CC 51 64",  "CC 50 64", "CC 76 64", "CC 77 64", "CC 78 64"};
    EXPECT_EQ(rig.recorder.take(), expected);

    // What the messages did to the part.
    SoundFontChannel& channel = rig.channel();
    EXPECT_EQ(channel.controllerValue(7), 100);
    EXPECT_EQ(channel.controllerValue(10), 64);
    // CC 6 carries the upper seven bits and CC 38 the lower seven: 64 x 128 + 0 = 8192.
    EXPECT_EQ(channel.fineTuning, 8192);
    EXPECT_EQ(channel.coarseTuning, 64);
    EXPECT_EQ(channel.pitchBendSensitivity, 2);
    EXPECT_EQ(channel.mode, MidiChannel::kPolyMode);
    EXPECT_FALSE(channel.isRhythmPart());

    // Setting every value to what it already holds sends nothing.
    for (int i = 0; i < kParameterCount; ++i)
        if (i != kParamFile) rig.set(i, rig.get(i));
    EXPECT_EQ(rig.recorder.take(), std::vector<std::string>{});
}

// An empty name marks an unused index, for which the loop expects a stored value of 0 as well.
struct TextCase {
    int index;
    float value;
    const char* name;
    const char* display;
};

TEST(Parameters, NamesAndDisplaysThroughTheDispatcher)
{
    // Poly moves in steps of 8 voices: 0.5 x 7 = 3.5 rounds up to 4, and (4 + 1) x 8 = 40. A
    // switch reads on from 1.0, so 0.99 is still off. Key spans 48 semitones about its middle:
    // 0.25 x 48 - 24 = -12.
    const TextCase cases[] = {
        {0, 0.5f, "poly", "40"},
        {0, 1.0f, "poly", "64"},
        {0, 0.0f, "poly", "8"},
        {1, 1.0f, "ignore bank", "on"},
        {1, 0.99f, "ignore bank", "off"},
        {81, 0.0f, "tune #0", "-100.0"},
        {81, 1.0f, "tune #0", "100.0"},
        {82, 0.25f, "key #0", "-12"},
        {83, 100.0f / 127, "vol #0", "100"},
        {80, 0.7f, "ch #0", "0"},
        {85, 0.9f, "bus #0", "0"},
        {86, 0.6f, "type #0", "1"},
        {90, 1.0f, "bend #0", "24"},
        {93, 0.99f, "mono #0", "off"},
        {93, 1.0f, "mono #0", "on"},
        {105, 0.5f, "sustain #0", "64"},
        {109, 1.0f, "oscmode #0", "3"},
        {111, 0.5f, "filmode #0", "2"},
        {5, 0.7f, "", ""},
        {79, 0.7f, "", ""},
        {18, 0.7f, "", ""},
    };
    PluginRig rig;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.index << " = " << c.value);
        // The float is kept as given, not rounded to the step it shows: type displays 1 here but
        // must read back as 0.6.
        rig.set(c.index, c.value);
        EXPECT_EQ(rig.name(c.index), c.name);
        EXPECT_EQ(rig.display(c.index), c.display);
        EXPECT_EQ(rig.label(c.index), "");
        EXPECT_EQ(rig.dispatch(vst::effCanBeAutomated, c.index), 1);
        // Unused parameters store nothing.
        EXPECT_EQ(rig.get(c.index), c.name[0] != 0 ? c.value : 0.0f);
    }
}

// An empty action list is a check in itself: the parameter must send nothing at all.
struct ActionCase {
    const char* what;
    int index;
    float value;
    std::vector<std::string> actions;
};

TEST(Parameters, EachParameterSendsItsMessages)
{
    // Key 0.25 works out as 64 - 12 = 52. Tune 0 gives 1, split into 0 x 128 + 1, and tune 1 gives
    // 127 x 128 + 127 = 16383. Values out of range are held to what the receiver takes, so a
    // volume of 3.0 x 127 = 381 goes out as 127.
    const ActionCase cases[] = {
        {"key 0.25 sends CC 6 = 52", 82, 0.25f, {"CC 101 0", "CC 100 2", "CC 6 52"}},
        {"tune 0 gives t = 1", 81, 0.0f, {"CC 101 0", "CC 100 1", "CC 6 0", "CC 38 1"}},
        {"tune 1 gives t = 16383", 81, 1.0f, {"CC 101 0", "CC 100 1", "CC 6 127", "CC 38 127"}},
        {"mono at 0.99 is off", 93, 0.99f, {"CC 127 0"}},
        {"mono on", 93, 1.0f, {"CC 126 1"}},
        {"poly 0.5 is 40 voices", 0, 0.5f, {"CC 120 0", "poly 40"}},
        {"poly far outside still a real count", 0, 1e9f, {"CC 120 0", "poly 64"}},
        {"volume above 1 is held to 127", 83, 3.0f, {"CC 7 127"}},
        {"pan below 0 is held to 0", 84, -2.0f, {"CC 10 0"}},
        {"type 0.6 is map 1", 86, 0.6f, {"type 1"}},
        {"bus sends bus 0 whatever the value", 85, 0.9f, {"bus 0"}},
        {"bank LSB sends the program again", 88, 1.0f / 127, {"slot 1", "prg 0"}},
        {"bank before program", 87, 5.0f / 127, {"CC 0 5"}},
        {"velocity depth", 94, 1.0f, {"depth 127"}},
        {"not a number is applied once as 0", 83, std::nanf(""), {"CC 7 0"}},
        {"ch is stored only", 80, 0.5f, {}},
        {"ignore bank applies nothing", 1, 1.0f, {}},
        {"an unused parameter applies nothing", 40, 1.0f, {}},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, since a value already applied by an earlier one would send
        // nothing; the take that follows drops the construction messages.
        PluginRig rig;
        rig.recorder.take();
        rig.set(c.index, c.value);
        EXPECT_EQ(rig.recorder.take(), c.actions);
        // Once applied, the same value again sends nothing.
        rig.set(c.index, c.value);
        // The row with not a number is the hard one: NaN compares unequal to itself, so a plain
        // "has it changed" test would send CC 7 again on each set.
        EXPECT_EQ(rig.recorder.take(), std::vector<std::string>{});
    }
}

TEST(Parameters, TypeMakesTheRhythmPart)
{
    PluginRig rig;
    // 0.6 x 2 = 1.2 rounds to 1, which is also the part number expected; going back to 0 must make
    // the part melodic again.
    rig.set(kParamType, 0.6f);
    EXPECT_TRUE(rig.channel().isRhythmPart());
    EXPECT_EQ(rig.channel().rhythmPartNumber(), 1);
    rig.set(kParamType, 0.0f);
    EXPECT_FALSE(rig.channel().isRhythmPart());
}

TEST(Parameters, WhileProcessingChangesWaitForTheEndOfTheNextBlock)
{
    PluginRig rig;
    rig.start();
    // Drops what construction and the start recorded, so the empty list after the two sets shows
    // that they were stored and not yet applied.
    rig.recorder.take();
    rig.set(kParamVolume, 0.5f);
    rig.set(kParamOscillatorMode, 0.0f);
    EXPECT_EQ(rig.recorder.take(), std::vector<std::string>{});
    EXPECT_EQ(rig.channel().controllerValue(7), 100);
    EXPECT_EQ(rig.channel().voiceControl().pitchFlags, 7);
    // One block applies both pending changes: 0.5 x 127 = 63.5 rounds up to 64, and oscillator
    // mode 0 turns the word from 7 to 1. The mode leaves no entry in the recorder, so it is read
    // from the voice record.
    rig.render(256);
    EXPECT_EQ(rig.recorder.take(), std::vector<std::string>{"CC 7 64"});
    EXPECT_EQ(rig.channel().controllerValue(7), 64);
    EXPECT_EQ(rig.channel().voiceControl().pitchFlags, 1);
}

// All three words are given although a row moves one parameter, so a change spilling into a
// neighbouring word fails. An untouched word stays at 7.
struct ModeCase {
    int index;
    float value;
    int pitchFlags, ampFlags, filterFlags;
};

TEST(Parameters, ModeParametersSetTheVoiceRecordsWords)
{
    // The scaled step picks the word. For 109, steps 0 to 3 give 1, 3, 5, 7; for 110, steps 0 and
    // 1 give 3 and 7; for 111, steps 0 to 4 give 0, 1, 3, 5, 7, so 0.75 x 4 = 3 gives 5. Inputs
    // past either end take the nearest end step, as -4.0 and 1e30 do.
    const ModeCase cases[] = {
        {109, 0.0f, 1, 7, 7},  {109, 1.0f / 3, 3, 7, 7}, {109, 2.0f / 3, 5, 7, 7},
        {109, 5.0f, 7, 7, 7},  {110, 0.0f, 7, 3, 7},     {110, -4.0f, 7, 3, 7},
        {111, 0.0f, 7, 7, 0},  {111, 0.25f, 7, 7, 1},    {111, 0.5f, 7, 7, 3},
        {111, 0.75f, 7, 7, 5}, {111, 1e30f, 7, 7, 7},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.index << " = " << c.value);
        PluginRig rig;
        // Suspended: the word is set before setParameter returns.
        rig.set(c.index, c.value);
        EXPECT_EQ(rig.channel().voiceControl().pitchFlags, c.pitchFlags);
        EXPECT_EQ(rig.channel().voiceControl().ampFlags, c.ampFlags);
        EXPECT_EQ(rig.channel().voiceControl().filterFlags, c.filterFlags);
    }
}

TEST(Parameters, ProgramNameThroughTheDispatcher)
{
    PluginRig rig;
    char name[64] = {};
    rig.dispatch(vst::effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "kv-9");
    char longName[] = "abcdefghijklmnopqrstuvwxyz0123";
    rig.dispatch(vst::effSetProgramName, 0, 0, longName);
    // Without a terminator after the 24 letters the fill would lengthen the text. The host gets
    // the cut name, while the state keeps all 30 characters.
    std::memset(name, 'x', sizeof name);
    rig.dispatch(vst::effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "abcdefghijklmnopqrstuvwx");
    EXPECT_STREQ(rig.state().name(), longName);
}

} // namespace
} // namespace kv9::test
