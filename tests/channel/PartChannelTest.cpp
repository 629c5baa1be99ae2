// The part layer on its own: receive switches, sound-controller NRPNs, the velocity curve, mono
// mode and rhythm-part assignment with its map. The channel makes no sound here; what it
// decides shows in the stored controllers, its counts and the rhythm map.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "channel/PartChannel.h"
#include "channel/RhythmMap.h"
#include "midi/MidiMessage.h"

namespace kv9 {
namespace {

// Counts the releases the part layer asks for; everything else is the real channel.
class CountingPart : public PartChannel {
public:
    CountingPart() : PartChannel(0, 0, nullptr) {}
    // The count goes up first and the base class then does the real release, so key counts drop
    // just as they do in a plain PartChannel.
    void allNotesOff() override
    {
        ++allNotesOffCalls;
        PartChannel::allNotesOff();
    }
    // Runs from construction on, so a test either zeroes it after its setup or compares it with a
    // value read earlier.
    int allNotesOffCalls = 0;
};

// Builds raw two-byte messages on the stack and hands them straight to the channel; the bytes are
// valid only until the handler returns. The casts to uint8_t keep the top bit, so numbers such as
// 135 or 200 reach the channel unmasked.
struct Sender {
    PartChannel& channel;
    void cc(int number, int value)
    {
        const uint8_t data[2] = {uint8_t(number), uint8_t(value)};
        channel.controlChange(MidiMessage{0, 0xB0, 2, data});
    }
    void noteOn(int key, int velocity)
    {
        const uint8_t data[2] = {uint8_t(key), uint8_t(velocity)};
        channel.noteOn(MidiMessage{0, 0x90, 2, data});
    }
    void noteOff(int key)
    {
        const uint8_t data[2] = {uint8_t(key), 0};
        channel.noteOff(MidiMessage{0, 0x80, 2, data});
    }
};

// Each row turns off at most one switch, sends one controller and reads one back. A blocked row
// expects the value that reset leaves, such as volume 100 or pan 64, so the value sent has to
// differ from it or the row would prove nothing.
TEST(PartChannel, ReceiveSwitchesFilterControllers)
{
    struct Case {
        const char* what;
        // Empty leaves every switch as reset sets it, which is on.
        std::optional<ReceiveSwitch> off; // switch turned to 0 before the controller
        int number, value;
        int watched;  // controller read back afterwards
        int expected; // its value
    } cases[] = {
        {"volume passes", {}, 7, 90, 7, 90},
        {"volume blocked", ReceiveSwitch::Volume, 7, 90, 7, 100},
        {"modulation ignores the volume switch", ReceiveSwitch::Volume, 1, 30, 1, 30},
        {"pan 0 is raised to 1", {}, 10, 0, 10, 1},
        {"pan blocked", ReceiveSwitch::Panpot, 10, 20, 10, 64},
        {"expression blocked", ReceiveSwitch::Expression, 11, 5, 11, 127},
        {"hold blocked", ReceiveSwitch::Hold, 64, 127, 64, 0},
        {"bank select blocked", ReceiveSwitch::BankSelect, 0, 3, 0, 0},
        {"bank select LSB blocked stores 0", ReceiveSwitch::BankSelectLsb, 32, 5, 32, 0},
        {"bank select LSB passes", {}, 32, 5, 32, 5},
        {"control change off blocks volume", ReceiveSwitch::ControlChange, 7, 90, 7, 100},
        {"control change off blocks brightness", ReceiveSwitch::ControlChange, 74, 10, 74, 64},
        {"control change off blocks modulation", ReceiveSwitch::ControlChange, 1, 30, 1, 0},
    };
    for (const Case& c : cases) {
        // A fresh channel for each row keeps a switch turned off in one row from blocking the
        // next.
        PartChannel channel(0, 0, nullptr);
        channel.reset();
        if (c.off) channel.setReceiveSwitch(*c.off, 0);
        Sender{channel}.cc(c.number, c.value);
        EXPECT_EQ(channel.controllerValue(c.watched), c.expected) << c.what;
    }

    PartChannel channel(0, 0, nullptr);
    channel.reset();
    // A 2 counts as off, so the volume stays at 100 and does not take the 90.
    channel.setReceiveSwitch(ReceiveSwitch::Volume, 2);
    Sender{channel}.cc(7, 90);
    EXPECT_EQ(channel.controllerValue(7), 100) << "only exactly 1 switches on";
}

TEST(PartChannel, DataBytesAboveTheMidiRangeAreIgnored)
{
    PartChannel channel(0, 0, nullptr);
    channel.reset();
    Sender send{channel};
    send.cc(128 + 7, 20); // would be volume with the top bit dropped
    // Here the number is valid and the value is not; cut to seven bits, 200 would be stored as 72.
    send.cc(7, 200);
    EXPECT_EQ(channel.controllerValue(7), 100);
    // The message claims two bytes but has no data pointer, so it has to be dropped before either
    // byte is read.
    channel.controlChange(MidiMessage{0, 0xB0, 2, nullptr});
    EXPECT_EQ(channel.controllerValue(7), 100);
}

// Controllers 123 and 126 are mode messages in MIDI. They have to get through with ControlChange
// off, or a part set that way could no longer be silenced or switched to mono by message.
TEST(PartChannel, ModeMessagesPassWhenControllersAreBlocked)
{
    CountingPart channel;
    channel.reset();
    Sender send{channel};
    send.noteOn(60, 100);
    channel.setReceiveSwitch(ReceiveSwitch::ControlChange, 0);
    // Read after the setup, so that releases asked for by earlier calls stay out of the
    // comparison.
    const int before = channel.allNotesOffCalls;
    send.cc(123, 0);
    EXPECT_EQ(channel.allNotesOffCalls, before + 1);
    EXPECT_EQ(channel.keyCounts[60], 0);
    send.cc(126, 1);
    EXPECT_EQ(channel.mode, MidiChannel::kMonoMode);
}

// The order matters: key 60 goes down while the switch is on, so its count is 1 when the switch
// goes off. From then on both directions are ignored, and 62 stays at 0 while 60 stays at 1.
TEST(PartChannel, NoteSwitchStopsCounting)
{
    PartChannel channel(0, 0, nullptr);
    channel.reset();
    Sender send{channel};
    send.noteOn(60, 100);
    channel.setReceiveSwitch(ReceiveSwitch::NoteMessage, 0);
    send.noteOn(62, 100);
    send.noteOff(60);
    EXPECT_EQ(channel.keyCounts[62], 0) << "a blocked note-on is not counted";
    EXPECT_EQ(channel.keyCounts[60], 1) << "a blocked note-off releases nothing";
}

// Program 5 is accepted first so that the refused 9 has a known value it fails to replace. The
// block sits behind setProgram itself, so a caller need not ask receivesProgramChange beforehand.
TEST(PartChannel, ProgramSwitchBlocksProgramChanges)
{
    PartChannel channel(0, 0, nullptr);
    channel.reset();
    channel.setProgram(5);
    EXPECT_EQ(channel.program, 5);
    EXPECT_TRUE(channel.receivesProgramChange());
    channel.setReceiveSwitch(ReceiveSwitch::ProgramChange, 0);
    EXPECT_FALSE(channel.receivesProgramChange());
    channel.setProgram(9);
    EXPECT_EQ(channel.program, 5);
}

// Controllers 99 and 98 select an NRPN and data entry on 6 writes it. Under MSB 1, eight LSBs lead
// to the stored values of controllers 71 to 78: NRPN 1/32 with data 90 leaves 90 in controller 74.
TEST(PartChannel, SoundControllerNrpnsShareTheControllersValues)
{
    struct Case {
        int msb, lsb;
        int controller; // expected to take the data entry; -1: none changes
    } cases[] = {
        {1, 8, 76},   {1, 9, 77},   {1, 10, 78}, {1, 32, 74}, {1, 33, 71}, {1, 99, 73},
        {1, 100, 75}, {1, 102, 72}, {1, 11, -1}, {2, 8, -1},  {0, 32, -1},
    };
    for (const Case& c : cases) {
        PartChannel channel(0, 0, nullptr);
        channel.reset();
        Sender send{channel};
        send.cc(99, c.msb);
        send.cc(98, c.lsb);
        send.cc(6, 90);
        // All eight are read each time, so a write to the wrong neighbour fails too. With -1 no n
        // matches, and each must still hold the 64 from reset.
        for (int n = 71; n <= 78; ++n) {
            EXPECT_EQ(channel.controllerValue(n), n == c.controller ? 90 : 64)
                << "NRPN " << c.msb << "/" << c.lsb << ", controller " << n;
        }
    }
}

// The rows fit velocity * depth / 64 + (offset - 64) * 2, with the division rounded down and the
// result held to 0..127. Depth 127 and velocity 20 give 2540 / 64 = 39; offset 32 and velocity 100
// give 100 - 64 = 36; offset 70 and velocity 120 give 132, cut to 127.
TEST(PartChannel, VelocityCurveFollowsDepthAndOffset)
{
    struct Case {
        int depth, offset, velocity, expected;
    } cases[] = {
        {64, 64, 1, 1},     {64, 64, 64, 64},   {64, 64, 127, 127}, // identity
        {127, 64, 64, 127}, {127, 64, 20, 39},  {127, 64, 1, 1},    // steeper
        {32, 64, 100, 50},  {0, 64, 100, 0},                        // flatter, flat
        {64, 0, 127, 0},    {64, 32, 100, 36},                      // offset lowers
        {64, 127, 1, 127},  {64, 70, 120, 127},                     // offset raises, clamps
    };
    for (const Case& c : cases) {
        PartChannel channel(0, 0, nullptr);
        channel.reset();
        channel.setVelocitySenseDepth(c.depth);
        channel.setVelocitySenseOffset(c.offset);
        EXPECT_EQ(channel.curvedVelocity(uint8_t(c.velocity)), c.expected)
            << "depth " << c.depth << " offset " << c.offset << " velocity " << c.velocity;
    }
}

// In MIDI the value of controller 126 is the number of channels for mono mode. 0, 1 and 16 are
// accepted and lead to mode 3; 17 is out of range and leaves mode 2. The stored controller reads 1
// in each row, whatever was sent.
TEST(PartChannel, MonoOnStoresOneWhateverTheCount)
{
    struct Case {
        int value;
        uint8_t mode;
        int controller126;
    } cases[] = {{0, 3, 1}, {1, 3, 1}, {16, 3, 1}, {17, 2, 1}};
    for (const Case& c : cases) {
        PartChannel channel(0, 0, nullptr);
        channel.reset(); // ends in poly mode with controller 126 at 1
        Sender{channel}.cc(126, c.value);
        EXPECT_EQ(channel.mode, c.mode) << "value " << c.value;
        EXPECT_EQ(channel.controllerValue(126), c.controller126) << "value " << c.value;
    }
}

// Takes one channel through becoming a rhythm part, being assigned again, changing its set and
// turning melodic. Each step builds on the state the one before it left, so the order cannot be
// changed freely.
TEST(PartChannel, RhythmPartTakesTheMapsDrumSet)
{
    // Declared before the channel that will point to it: locals are destroyed in reverse order, so
    // the map outlives the channel.
    RhythmMap map(0, 0, nullptr);
    map.program = 25;
    map.bankMsb = 0;
    map.bankLsb = 3;
    map.toneMap = 1;
    CountingPart channel;
    channel.reset();
    // Zeroed after reset, so that the 1 expected below belongs to the assignment.
    channel.allNotesOffCalls = 0;
    Sender send{channel};
    send.noteOn(60, 100);
    // Differs from the map's 25, to show that the assignment replaces the channel's program.
    channel.setProgram(7);

    channel.setRhythmPart(1, &map);
    EXPECT_TRUE(channel.isRhythmPart());
    EXPECT_EQ(channel.rhythmMapInUse(), &map);
    EXPECT_EQ(channel.program, 25);
    EXPECT_EQ(channel.controllerValue(0), 0);
    EXPECT_EQ(channel.toneMap(), 1);
    EXPECT_EQ(channel.allNotesOffCalls, 1);
    EXPECT_EQ(channel.keyCounts[60], 0) << "the assignment releases every note";

    // Gives the repeated assignment a note it could release by mistake; the count of 62 has to
    // stay at 1.
    send.noteOn(62, 100);
    channel.setRhythmPart(1, &map);
    EXPECT_EQ(channel.allNotesOffCalls, 1) << "the same part again does not silence it";
    EXPECT_EQ(channel.keyCounts[62], 1);

    // Selections of the rhythm part land in its map.
    channel.setProgram(40);
    EXPECT_EQ(map.program, 40);
    send.cc(32, 9);
    EXPECT_EQ(map.bankLsb, 9);
    send.cc(0, 2);
    EXPECT_EQ(map.bankMsb, 2);
    // Bank select is 2 at this point, so 41 goes to the channel alone and the map keeps 40.
    channel.setProgram(41);
    EXPECT_EQ(map.program, 40) << "a program under a non-zero bank does not change the set";
    EXPECT_EQ(channel.program, 41);

    // Puts the part back on program 0 and bank 0 without passing those zeros on to the map, which
    // still holds 40 and 2.
    channel.setRhythmPart(0, nullptr);
    EXPECT_FALSE(channel.isRhythmPart());
    EXPECT_EQ(channel.rhythmMapInUse(), nullptr);
    EXPECT_EQ(channel.program, 0);
    EXPECT_EQ(channel.controllerValue(0), 0);
    EXPECT_EQ(map.program, 40) << "becoming melodic leaves the map alone";
    EXPECT_EQ(map.bankMsb, 2);
    send.cc(0, 5);
    EXPECT_EQ(map.bankMsb, 2) << "a melodic part does not write the map";
}

// Without a map the part stays melodic, yet its notes are released all the same, so a request that
// fails is not without effect.
TEST(PartChannel, RhythmRequestWithoutMapOnlyReleases)
{
    CountingPart channel;
    channel.reset();
    channel.allNotesOffCalls = 0;
    Sender{channel}.noteOn(60, 100);
    channel.setRhythmPart(2, nullptr);
    EXPECT_FALSE(channel.isRhythmPart());
    EXPECT_EQ(channel.allNotesOffCalls, 1);
    EXPECT_EQ(channel.keyCounts[60], 0);
}

// The sync calls bring a rhythm part in line with a map that already holds the new value. A
// melodic part ignores them: after 5, 6 and 7 its values are all still 0.
TEST(PartChannel, SyncOperationsActOnlyOnRhythmParts)
{
    RhythmMap map(0, 0, nullptr);
    PartChannel melodic(0, 0, nullptr);
    melodic.reset();
    melodic.syncBankSelect(5);
    melodic.syncBankSelectLsb(6);
    melodic.syncProgram(7);
    EXPECT_EQ(melodic.controllerValue(0), 0);
    EXPECT_EQ(melodic.controllerValue(32), 0);
    EXPECT_EQ(melodic.program, 0);

    PartChannel drums(0, 0, nullptr);
    drums.reset();
    drums.setRhythmPart(1, &map);
    drums.syncBankSelect(5);
    drums.syncBankSelectLsb(6);
    EXPECT_EQ(drums.controllerValue(0), 5);
    EXPECT_EQ(drums.controllerValue(32), 6);
    EXPECT_EQ(map.bankMsb, 0) << "a sync only stores; the map already has the value";
    // setProgram leaves the map's set alone under a non-zero bank, so bank 0 is restored before
    // the synced program is looked for in the map.
    drums.syncBankSelect(0);
    drums.syncProgram(7);
    EXPECT_EQ(drums.program, 7);
    EXPECT_EQ(map.program, 7);
}

// Each setting is moved off its default first, because one that never changed would pass without
// any reset. A new part setting needs a line in both halves.
TEST(PartChannel, ResetRestoresEveryPartSetting)
{
    RhythmMap map(0, 0, nullptr);
    PartChannel channel(0, 0, nullptr);
    channel.reset();
    // The cast relies on the switches being numbered from 0 without gaps up to
    // kReceiveSwitchCount.
    for (int i = 0; i < kReceiveSwitchCount; ++i)
        channel.setReceiveSwitch(ReceiveSwitch(i), 0);
    channel.setRhythmPart(1, &map);
    channel.setAssignMode(0);
    channel.setPartKeyShift(70);
    channel.setPitchOffsetFine(3);
    channel.setVelocitySenseDepth(127);
    channel.setVelocitySenseOffset(10);
    channel.setKeyRangeLow(30);
    channel.setKeyRangeHigh(40);
    channel.setControllerNumber1(1);
    channel.setControllerNumber2(2);
    channel.setToneMap(9);
    channel.setEqualiserSwitch(0);

    channel.reset();
    for (int i = 0; i < kReceiveSwitchCount; ++i)
        EXPECT_TRUE(channel.receives(ReceiveSwitch(i))) << "switch " << i;
    EXPECT_FALSE(channel.isRhythmPart());
    EXPECT_EQ(channel.rhythmMapInUse(), nullptr);
    EXPECT_EQ(channel.assignModeValue(), 1);
    EXPECT_EQ(channel.partKeyShift(), 64);
    EXPECT_EQ(channel.pitchOffsetFine(), 128);
    EXPECT_EQ(channel.velocitySenseDepth(), 64);
    EXPECT_EQ(channel.velocitySenseOffset(), 64);
    // Tests the curve in use as well as the two stored numbers: with depth and offset both at 64,
    // velocity 100 comes out unchanged.
    EXPECT_EQ(channel.curvedVelocity(100), 100);
    EXPECT_EQ(channel.keyRangeLow(), 0);
    EXPECT_EQ(channel.keyRangeHigh(), 127);
    EXPECT_EQ(channel.controllerNumber1(), 16);
    EXPECT_EQ(channel.controllerNumber2(), 17);
    EXPECT_EQ(channel.toneMap(), 2);
    EXPECT_EQ(channel.equaliserSwitch(), 1);
}

} // namespace
} // namespace kv9
