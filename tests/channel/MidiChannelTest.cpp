// MidiChannel: the controller dispatch, RPN/NRPN selection and data entry, key counts,
// findOtherHeldKey and the reset sequence. A recording subclass shows which virtual setter each
// message reached, so that a value stored directly is told apart from one stored by a setter.
#include "channel/MidiChannel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using kv9::MidiChannel;
using kv9::MidiMessage;

// Drives a channel with hand-built MIDI messages and checks both the state it stores and the
// virtual setters it goes through. The subclass writes each overridden call to a log and then
// forwards to the base class, so behaviour stays that of the base while the path becomes visible.
// Tests send through cc() and note(), or call handlers and setters directly, then compare the log
// and the public fields. The log keeps growing, so a test that needs the effect of one step clears
// it just before that step.
class RecordingChannel : public MidiChannel {
public:
    RecordingChannel() : MidiChannel(0, 0, nullptr) {}

    // Entries stand in call order. A setter logs itself before the base code runs, so a nested
    // call follows its caller: data entry 12 for RPN 0/0 gives "rpnDataEntry 12" and then
    // "setPitchBendSensitivity 12".
    std::vector<std::string> calls;

// The logged value is the argument as passed, before the base class limits or refuses it, so
// "monoOn 17" appears although the mode does not change. The name must match a virtual int setter
// of MidiChannel, or override fails to compile.
#define KV9_RECORD_SETTER(name)                                                                    \
    void name(int v) override                                                                      \
    {                                                                                              \
        calls.push_back(std::string(#name " ") + std::to_string(v));                               \
        MidiChannel::name(v);                                                                      \
    }
    KV9_RECORD_SETTER(setBankSelect)
    KV9_RECORD_SETTER(setModulation)
    KV9_RECORD_SETTER(setVolume)
    KV9_RECORD_SETTER(setPan)
    KV9_RECORD_SETTER(setExpression)
    KV9_RECORD_SETTER(setGeneralPurpose1)
    KV9_RECORD_SETTER(setGeneralPurpose2)
    KV9_RECORD_SETTER(setGeneralPurpose3)
    KV9_RECORD_SETTER(setGeneralPurpose4)
    KV9_RECORD_SETTER(setBankSelectLsb)
    KV9_RECORD_SETTER(setGeneralPurposeLsb1)
    KV9_RECORD_SETTER(setGeneralPurposeLsb2)
    KV9_RECORD_SETTER(setGeneralPurposeLsb3)
    KV9_RECORD_SETTER(setGeneralPurposeLsb4)
    KV9_RECORD_SETTER(setSustain)
    KV9_RECORD_SETTER(setResonance)
    KV9_RECORD_SETTER(setReleaseTime)
    KV9_RECORD_SETTER(setAttackTime)
    KV9_RECORD_SETTER(setBrightness)
    KV9_RECORD_SETTER(setDecayTime)
    KV9_RECORD_SETTER(setVibratoRate)
    KV9_RECORD_SETTER(setVibratoDepth)
    KV9_RECORD_SETTER(setVibratoDelay)
    KV9_RECORD_SETTER(setGeneralPurpose5)
    KV9_RECORD_SETTER(setGeneralPurpose6)
    KV9_RECORD_SETTER(setGeneralPurpose7)
    KV9_RECORD_SETTER(setGeneralPurpose8)
    KV9_RECORD_SETTER(rpnDataEntry)
    KV9_RECORD_SETTER(rpnDataEntryLsb)
    KV9_RECORD_SETTER(nrpnDataEntry)
    KV9_RECORD_SETTER(setPitchBendSensitivity)
    KV9_RECORD_SETTER(setFineTuning)
    KV9_RECORD_SETTER(setCoarseTuning)
    KV9_RECORD_SETTER(monoOn)
    KV9_RECORD_SETTER(polyOn)
    KV9_RECORD_SETTER(setProgram)
    KV9_RECORD_SETTER(setMasterVolume)
    KV9_RECORD_SETTER(setMasterBalance)
    KV9_RECORD_SETTER(setMasterKeyShift)
    KV9_RECORD_SETTER(setMasterFineTune)
#undef KV9_RECORD_SETTER

    void allNotesOff() override
    {
        calls.push_back("allNotesOff");
        MidiChannel::allNotesOff();
    }
    void allSoundOff() override
    {
        calls.push_back("allSoundOff");
        MidiChannel::allSoundOff();
    }
    void noteOff(const MidiMessage& message) override
    {
        calls.push_back("noteOff " + std::to_string(message.data[0]));
        MidiChannel::noteOff(message);
    }

    void cc(int n, int v)
    {
        // The cast keeps values up to 255, so 135 or 200 arrives with its top bit set and
        // exercises the channel's own range check. The array is local, so the message's pointer is
        // good only during the call below.
        const std::uint8_t data[2] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(v)};
        MidiMessage message{0, 0xB0, 2, data}; // as the parameters' application builds it
        // Calls the handler straight, with channel 0 in the status byte and no listensTo() test in
        // front, so controllers still arrive after setReceiveChannel(5) in the reset test.
        controlChange(message);
    }
    void note(bool on, int key, int velocity)
    {
        const std::uint8_t data[2] = {static_cast<std::uint8_t>(key),
                                      static_cast<std::uint8_t>(velocity)};
        MidiMessage message{0, static_cast<std::uint8_t>(on ? 0x90 : 0x80), 2, data};
        // A velocity of 0 with on set still goes to noteOn(), so turning it into a note off is
        // left to the channel.
        if (on)
            noteOn(message);
        else
            noteOff(message);
    }
};

using Controls = std::vector<std::pair<int, int>>;

// One row of the dispatch table: messages go to a fresh channel in order, calls is matched against
// the log of the last message, and check looks at the state left by all of them.
struct ControlCase {
    const char* name;
    Controls messages;
    std::vector<std::string> calls; // setter calls made by the last message only
    std::function<void(const RecordingChannel&)> check;
};

TEST(MidiChannelTest, ControllerDispatch)
{
    // Worked numbers for fine tuning: MSB 65 and LSB 3 give 65 * 128 + 3 = 8323, and a later MSB
    // 10 gives 10 * 128 = 1280, so the old LSB is not kept. Pan 0 becomes 1 before setPan() is
    // called, as the logged argument shows.
    const std::vector<ControlCase> cases = {
        {"pan 0 is raised to 1",
         {{10, 0}},
         {"setPan 1"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.controllers[10], 1); }},
        {"pan 127 stays",
         {{10, 127}},
         {"setPan 127"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.controllers[10], 127); }},
        {"RPN 0/0 sets the bend range",
         {{101, 0}, {100, 0}, {6, 12}},
         {"rpnDataEntry 12", "setPitchBendSensitivity 12"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.pitchBendSensitivity, 12); }},
        {"data entry LSB for RPN 0 changes nothing",
         {{101, 0}, {100, 0}, {6, 12}, {38, 5}},
         {"rpnDataEntryLsb 5"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.pitchBendSensitivity, 12); }},
        {"RPN 0/1 fine tuning from both halves",
         {{101, 0}, {100, 1}, {6, 65}, {38, 3}},
         {"rpnDataEntryLsb 3", "setFineTuning 8323"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.fineTuning, 65 * 128 + 3); }},
        {"a later MSB replaces the whole fine tuning",
         {{101, 0}, {100, 1}, {6, 65}, {38, 3}, {6, 10}},
         {"rpnDataEntry 10", "setFineTuning 1280"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.fineTuning, 1280); }},
        {"RPN 0/2 coarse tuning; its LSB is ignored",
         {{101, 0}, {100, 2}, {6, 66}, {38, 9}},
         {"rpnDataEntryLsb 9"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.coarseTuning, 66); }},
        {"unknown RPN takes data entry and changes nothing",
         {{101, 0}, {100, 3}, {6, 40}},
         {"rpnDataEntry 40"},
         [](const RecordingChannel& c) {
             // These are the start values of the parameters that RPN 0/0, 0/1 and 0/2 set, so
             // selecting RPN 0/3 must leave them as they were.
             EXPECT_EQ(c.pitchBendSensitivity, 2);
             EXPECT_EQ(c.fineTuning, 8192);
             EXPECT_EQ(c.coarseTuning, 64);
         }},
        {"null RPN selects nothing; data entry not stored",
         {{101, 127}, {100, 127}, {6, 50}},
         {},
         [](const RecordingChannel& c) {
             EXPECT_EQ(c.rpnSelected, 0);
             EXPECT_EQ(c.nrpnSelected, 0);
             // Data entry with nothing selected is dropped before it is stored, so the 50 is not
             // found here either.
             EXPECT_EQ(c.controllers[6], 0);
             EXPECT_EQ(c.rpnNumber, MidiChannel::kNoParameter);
         }},
        {"no selection at all: data entry ignored",
         {{6, 50}, {38, 3}},
         {},
         [](const RecordingChannel& c) {
             EXPECT_EQ(c.controllers[6], 0);
             EXPECT_EQ(c.controllers[38], 0);
         }},
        {"NRPN 1/8 goes to nrpnDataEntry only",
         {{99, 1}, {98, 8}, {6, 40}},
         {"nrpnDataEntry 40"},
         [](const RecordingChannel& c) {
             // The number holds the MSB in the high byte and the LSB in the low one: 1 and 8 give
             // 0x0108, or 264, not the 7-bit packing 1 * 128 + 8 = 136 that fine tuning and pitch
             // bend use.
             EXPECT_EQ(c.nrpnNumber, 0x0108);
             EXPECT_EQ(c.nrpnSelected, 1);
             EXPECT_EQ(c.rpnSelected, 0);
         }},
        {"data entry LSB never reaches an NRPN", {{99, 1}, {98, 8}, {38, 40}}, {}, nullptr},
        {"null RPN drops an NRPN selection",
         {{99, 1}, {98, 8}, {101, 127}, {100, 127}, {6, 40}},
         {},
         [](const RecordingChannel& c) {
             // RPN 127/127 ends an NRPN selection too, while NRPN 127/127 counts as an ordinary
             // number and stays selected, as the next case shows.
             EXPECT_EQ(c.nrpnSelected, 0);
             EXPECT_EQ(c.nrpnNumber, MidiChannel::kNoParameter);
             EXPECT_EQ(c.controllers[98], 127);
             EXPECT_EQ(c.controllers[101], 127);
         }},
        {"NRPN 127/127 stays selected",
         {{99, 127}, {98, 127}, {6, 5}},
         {"nrpnDataEntry 5"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.nrpnSelected, 1); }},
        {"RPN selection replaces an NRPN one",
         {{99, 1}, {98, 8}, {101, 0}, {100, 0}, {6, 7}},
         {"rpnDataEntry 7", "setPitchBendSensitivity 7"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.nrpnSelected, 0); }},
        {"NRPN selection replaces an RPN one",
         {{101, 0}, {100, 0}, {98, 8}, {6, 7}},
         {"nrpnDataEntry 7"},
         [](const RecordingChannel& c) {
             // Controller 98 alone, without 99, is enough to move data entry to the NRPN side, so
             // the 7 leaves the bend range at its start value of 2.
             EXPECT_EQ(c.rpnSelected, 0);
             EXPECT_EQ(c.pitchBendSensitivity, 2);
         }},
        {"controller 120 with a value does nothing", {{120, 1}}, {}, nullptr},
        {"controller 120 with 0 silences", {{120, 0}}, {"allSoundOff"}, nullptr},
        {"controllers 123 to 125 with 0 release notes", {{124, 0}}, {"allNotesOff"}, nullptr},
        {"controller 125 with a value does nothing", {{125, 3}}, {}, nullptr},
        {"controller 121 resets without setters",
         {{1, 90}, {11, 20}, {64, 127}, {66, 100}, {67, 100}, {7, 55}, {121, 0}},
         {},
         [](const RecordingChannel& c) {
             // Controller 121 writes these fields directly. A subclass that reacts in
             // setModulation(), setExpression() or setSustain() gets no call, so it cannot rely on
             // those setters to notice this reset.
             EXPECT_EQ(c.controllers[1], 0);
             EXPECT_EQ(c.controllers[11], 127);
             EXPECT_EQ(c.controllers[64], 0);
             EXPECT_EQ(c.controllers[66], 0);
             EXPECT_EQ(c.controllers[67], 0);
             EXPECT_EQ(c.controllers[7], 55); // not a reset controller
             EXPECT_EQ(c.pitchBendValue, 8192);
         }},
        {"mono with 1 to 16 voices",
         {{126, 16}},
         {"monoOn 16"},
         [](const RecordingChannel& c) {
             EXPECT_EQ(c.mode, MidiChannel::kMonoMode);
             EXPECT_EQ(c.controllers[126], 16);
         }},
        {"mono with 17 is ignored",
         {{126, 17}},
         {"monoOn 17"},
         [](const RecordingChannel& c) {
             // monoOn() is reached, but the base class refuses 17 and leaves both the mode and the
             // stored controller alone.
             EXPECT_EQ(c.mode, MidiChannel::kPolyMode);
             EXPECT_EQ(c.controllers[126], 0);
         }},
        {"poly with 0",
         {{126, 1}, {127, 0}},
         {"polyOn 0"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.mode, MidiChannel::kPolyMode); }},
        {"poly with a value is ignored",
         {{126, 1}, {127, 1}},
         {"polyOn 1"},
         [](const RecordingChannel& c) { EXPECT_EQ(c.mode, MidiChannel::kMonoMode); }},
        {"unlisted controllers are stored only",
         {{5, 10}, {65, 11}, {84, 12}, {96, 13}, {97, 14}, {122, 15}, {102, 16}, {119, 17}},
         {},
         [](const RecordingChannel& c) {
             EXPECT_EQ(c.controllers[5], 10);
             EXPECT_EQ(c.controllers[65], 11);
             EXPECT_EQ(c.controllers[84], 12);
             EXPECT_EQ(c.controllers[96], 13);
             EXPECT_EQ(c.controllers[97], 14);
             EXPECT_EQ(c.controllers[122], 15);
             EXPECT_EQ(c.controllers[102], 16);
             EXPECT_EQ(c.controllers[119], 17);
         }},
        {"controller number with the top bit is ignored",
         {{135, 9}},
         {},
         [](const RecordingChannel& c) { EXPECT_EQ(c.controllers[7], 0); }},
        {"value with the top bit is ignored",
         {{7, 200}},
         {},
         [](const RecordingChannel& c) { EXPECT_EQ(c.controllers[7], 0); }},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingChannel channel;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            // Drops what the setup messages logged. The last message is compared alone, while the
            // stored state still reflects the whole sequence.
            if (i + 1 == c.messages.size()) channel.calls.clear();
            channel.cc(c.messages[i].first, c.messages[i].second);
        }
        // The whole log must match, so an empty list also proves that no recorded setter was
        // called.
        EXPECT_EQ(channel.calls, c.calls);
        if (c.check) c.check(channel);
    }
}

TEST(MidiChannelTest, EachSoundControllerReachesItsSetter)
{
    // Leaves out controllers whose handling is more than a plain pass-through, such as pan 10,
    // data entry 6 and 38, and the mode controllers from 120 up; ControllerDispatch covers those.
    const std::vector<std::pair<int, const char*>> table = {
        {0, "setBankSelect"},
        {1, "setModulation"},
        {7, "setVolume"},
        {11, "setExpression"},
        {16, "setGeneralPurpose1"},
        {17, "setGeneralPurpose2"},
        {18, "setGeneralPurpose3"},
        {19, "setGeneralPurpose4"},
        {32, "setBankSelectLsb"},
        {48, "setGeneralPurposeLsb1"},
        {49, "setGeneralPurposeLsb2"},
        {50, "setGeneralPurposeLsb3"},
        {51, "setGeneralPurposeLsb4"},
        {64, "setSustain"},
        {71, "setResonance"},
        {72, "setReleaseTime"},
        {73, "setAttackTime"},
        {74, "setBrightness"},
        {75, "setDecayTime"},
        {76, "setVibratoRate"},
        {77, "setVibratoDepth"},
        {78, "setVibratoDelay"},
        {80, "setGeneralPurpose5"},
        {81, "setGeneralPurpose6"},
        {82, "setGeneralPurpose7"},
        {83, "setGeneralPurpose8"},
    };
    for (const auto& [controller, setter] : table) {
        SCOPED_TRACE(setter);
        RecordingChannel channel;
        // 93 is within range and differs from start and reset values such as 0, 64, 100 and 127,
        // so finding it stored shows that this message put it there.
        channel.cc(controller, 93);
        EXPECT_EQ(channel.calls, std::vector<std::string>{std::string(setter) + " 93"});
        EXPECT_EQ(channel.controllers[controller], 93);
        EXPECT_EQ(channel.controllerValue(controller), 93);
        // Reading folds the number, so 135 reads controller 7, whereas controlChange() ignores a
        // message for controller 135.
        EXPECT_EQ(channel.controllerValue(controller + 128), 93); // taken modulo 128
    }
}

TEST(MidiChannelTest, KeyCounts)
{
    struct Step {
        bool on;
        int key, velocity;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int key;
        int expected;
    };
    // Key 200 is looked up at 72 because 200 - 128 = 72: a channel that masked off the top bit
    // would count it there. Counts stop at 0, so a surplus note off cannot cancel a later note on.
    const std::vector<Case> cases = {
        {"note on counts", {{true, 60, 100}}, 60, 1},
        {"two note ons count twice", {{true, 60, 100}, {true, 60, 90}}, 60, 2},
        {"note off undoes one", {{true, 60, 100}, {true, 60, 90}, {false, 60, 0}}, 60, 1},
        {"note on velocity 0 is a note off", {{true, 60, 100}, {true, 60, 0}}, 60, 0},
        {"note off at count 0 stays 0", {{false, 60, 0}, {false, 60, 64}}, 60, 0},
        {"velocity 0 at count 0 stays 0", {{true, 61, 0}}, 61, 0},
        {"keys count apart", {{true, 60, 100}, {true, 61, 100}, {false, 61, 0}}, 60, 1},
        {"key 127 and key 0", {{true, 127, 1}, {true, 0, 1}}, 127, 1},
        {"key with the top bit is ignored", {{true, 200, 100}}, 72, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingChannel channel;
        for (const Step& s : c.steps)
            channel.note(s.on, s.key, s.velocity);
        EXPECT_EQ(channel.keyCounts[c.key], c.expected);
    }

    // The count alone cannot tell whether noteOn() lowered it itself or called noteOff(), so the
    // log is checked: a subclass that overrides noteOff() must see velocity 0 notes too.
    RecordingChannel channel;
    channel.note(true, 62, 0);
    EXPECT_EQ(channel.calls, std::vector<std::string>{"noteOff 62"}); // through the virtual
}

TEST(MidiChannelTest, FindOtherHeldKey)
{
    struct Case {
        std::vector<int> held;
        int key;
        int expected;
    };
    // In each row with an answer, it is the highest held key other than the one asked about: with
    // 60, 62 and 65 held, asking for 62 gives 65, and with 60 and 64 held, asking for 64 gives 60.
    // 255 means none. It lies outside the key range 0 to 127, and 0 could not serve because key 0
    // is a valid answer.
    const std::vector<Case> cases = {
        {{55, 62}, 60, 62}, {{55}, 60, 55},         {{}, 0, 255},         {{}, 60, 255},
        {{60}, 60, 255},    {{59, 61}, 60, 61},     {{0}, 127, 0},        {{127}, 0, 127},
        {{60, 64}, 64, 60}, {{60, 62, 65}, 62, 65}, {{40, 100}, 70, 100}, {{10, 20}, 127, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        RecordingChannel channel;
        for (int key : c.held)
            channel.note(true, key, 100);
        EXPECT_EQ(channel.findOtherHeldKey(c.key), c.expected);
    }
}

TEST(MidiChannelTest, ReceivePortAndChannel)
{
    RecordingChannel channel;
    EXPECT_TRUE(channel.listensTo(0, 0));
    EXPECT_FALSE(channel.listensTo(0, 1));
    EXPECT_FALSE(channel.listensTo(1, 0));

    channel.setReceiveChannel(0); // unchanged: notes keep sounding
    EXPECT_TRUE(channel.calls.empty());
    channel.note(true, 60, 100);
    // Notes are released on the move because their note offs would arrive on channel 0, which no
    // longer matches, and key 60 would stay counted. The base allNotesOff() also clears the
    // counts.
    channel.setReceiveChannel(3);
    EXPECT_EQ(channel.calls, std::vector<std::string>{"allNotesOff"});
    EXPECT_EQ(channel.keyCounts[60], 0);
    EXPECT_TRUE(channel.listensTo(0, 3));

    channel.calls.clear();
    channel.setReceivePort(0); // always releases, even unchanged
    EXPECT_EQ(channel.calls, std::vector<std::string>{"allNotesOff"});
}

TEST(MidiChannelTest, ResetSequenceAndStartState)
{
    RecordingChannel channel;
    channel.setReceiveChannel(5);
    channel.cc(5, 33);  // not named by the reset: keeps its value
    channel.cc(66, 90); // named: cleared directly
    channel.cc(126, 4);
    channel.cc(99, 1);
    channel.cc(98, 8);
    channel.note(true, 60, 100);
    // The temporary vector lives until the end of the full statement, so the pointer is valid
    // during the call. The value is 100 * 128 + 0 = 12800, away from the centre 8192.
    channel.pitchBend(MidiMessage{0, 0xE0, 2, std::vector<std::uint8_t>{0, 100}.data()});
    channel.setProgram(9);
    channel.calls.clear();

    EXPECT_EQ(channel.reset(), 0);
    // Order matters as well as content. setReceivePort() always releases notes, and
    // setReceiveChannel() does so because the channel was 5, hence two entries; a channel already
    // at 0 would log one. monoOn 1 comes before polyOn 0, so the mode ends as poly.
    const std::vector<std::string> expected = {"allNotesOff", // receive port
                                               "allNotesOff", // receive channel 5 back to 0
                                               "setModulation 0",
                                               "setBankSelect 0",
                                               "setVolume 100",
                                               "setPan 64",
                                               "setExpression 127",
                                               "setBankSelectLsb 0",
                                               "setSustain 0",
                                               "setResonance 64",
                                               "setBrightness 64",
                                               "setReleaseTime 64",
                                               "setAttackTime 64",
                                               "setDecayTime 64",
                                               "setVibratoRate 64",
                                               "setVibratoDepth 64",
                                               "setVibratoDelay 64",
                                               "monoOn 1",
                                               "polyOn 0",
                                               "setPitchBendSensitivity 2",
                                               "setFineTuning 8192",
                                               "setCoarseTuning 64",
                                               "setMasterVolume 127",
                                               "setMasterBalance 64",
                                               "setMasterKeyShift 64",
                                               "setMasterFineTune 0"};
    EXPECT_EQ(channel.calls, expected);

    EXPECT_TRUE(channel.listensTo(0, 0));
    EXPECT_EQ(channel.keyCounts[60], 0);
    EXPECT_EQ(channel.mode, MidiChannel::kPolyMode);
    // Left by monoOn 1, which replaced the 4 sent earlier; polyOn 0 changes the mode but not this
    // entry.
    EXPECT_EQ(channel.controllers[126], 1);
    EXPECT_EQ(channel.controllers[5], 33);
    EXPECT_EQ(channel.controllers[66], 0);
    EXPECT_EQ(channel.controllers[67], 0);
    EXPECT_EQ(channel.controllers[7], 100);
    EXPECT_EQ(channel.controllers[10], 64);
    EXPECT_EQ(channel.controllers[11], 127);
    // Both number pairs are parked at 127, in step with neither kind being selected below.
    for (int n = 98; n <= 101; ++n)
        EXPECT_EQ(channel.controllers[n], 127) << n;
    EXPECT_EQ(channel.nrpnSelected, 0);
    EXPECT_EQ(channel.rpnSelected, 0);
    EXPECT_EQ(channel.nrpnNumber, MidiChannel::kNoParameter);
    // Back from 9 with no setProgram in the log, so a subclass is not told of this change through
    // that setter.
    EXPECT_EQ(channel.program, 0);
    EXPECT_EQ(channel.pitchBendValue, 8192);
    EXPECT_EQ(channel.masterVolume, 127);
    EXPECT_EQ(channel.masterBalance, 64);
    EXPECT_EQ(channel.masterKeyShift, 64);
    EXPECT_EQ(channel.masterFineTune, 0);
}

TEST(MidiChannelTest, ProgramAndPitchBendMessages)
{
    RecordingChannel channel;
    const std::uint8_t program[] = {42};
    channel.programChange(MidiMessage{0, 0xC0, 1, program});
    EXPECT_EQ(channel.calls, std::vector<std::string>{"setProgram 42"});
    EXPECT_EQ(channel.program, 42);

    struct Bend {
        std::uint8_t lsb, msb;
        int expected;
    };
    // The value is msb * 128 + lsb: 127 * 128 + 127 = 16383, and 64 * 128 = 8192 is the centre.
    // The pairs 1, 0 and 0, 1 give 1 and 128, which would swap if the bytes were read in the wrong
    // order.
    for (const Bend& b : {Bend{0, 0, 0}, Bend{0, 64, 8192}, Bend{127, 127, 16383}, Bend{1, 0, 1},
                          Bend{0, 1, 128}}) {
        const std::uint8_t data[] = {b.lsb, b.msb};
        channel.pitchBend(MidiMessage{0, 0xE0, 2, data});
        EXPECT_EQ(channel.pitchBendValue, b.expected);
    }
}

TEST(MidiChannelTest, StoredValuesStayInTheirMidiRanges)
{
    // Callers inside the plug-in may hand setters values outside MIDI (a parameter outside
    // 0..1); the stored state never leaves its range.
    MidiChannel channel(0, 0, nullptr);
    // Out-of-range values are clamped to the nearest limit, not masked: 254 becomes 127, where
    // masking to seven bits would give 126, and 300 becomes 127 rather than 44.
    channel.setVolume(254);
    channel.setPan(-3);
    channel.setFineTuning(70000);
    channel.setMasterVolume(300);
    channel.setProgram(-1);
    channel.setMasterFineTune(100000);
    EXPECT_EQ(channel.controllers[7], 127);
    // The setter itself allows 0. Raising pan 0 to 1 happens in the controller dispatch, so a
    // direct setPan() call skips it.
    EXPECT_EQ(channel.controllers[10], 0);
    EXPECT_EQ(channel.fineTuning, 16383);
    EXPECT_EQ(channel.masterVolume, 127);
    EXPECT_EQ(channel.program, 0);
    // The upper limit is that of a signed 16-bit number, unlike the 14-bit limit 16383 of
    // fineTuning.
    EXPECT_EQ(channel.masterFineTune, 32767);
}

} // namespace
