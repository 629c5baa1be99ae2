// MidiEngine: clamped counts, creation that keeps slots a subclass filled, routing of each kind
// of message, the reset sequence, rhythm-part assignment and the master settings.
#include "engine/MidiEngine.h"
#include "channel/MidiChannel.h"
#include "channel/RhythmMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kv9::MidiMessage;

// A channel that writes down what the engine asks of it.
class RecordingChannel : public kv9::MidiChannel {
public:
    using MidiChannel::MidiChannel;

    // The entry is logged before the base reset runs, so any recorded call the base makes comes
    // after it. The star marks a reset made while the engine's resetting count is non-zero, which
    // lets a test tell it from a bare reset.
    int reset() override
    {
        calls.push_back(std::string("reset") + (engine->resetting ? "*" : ""));
        return MidiChannel::reset();
    }
    // The five message handlers log their name and do not forward to the base class, so a routed
    // message leaves the log as its one trace and the channel's state stays as it was.
    void noteOff(const MidiMessage& m) override { calls.push_back("noteOff"); }
    void noteOn(const MidiMessage& m) override { calls.push_back("noteOn"); }
    void controlChange(const MidiMessage& m) override { calls.push_back("controlChange"); }
    void programChange(const MidiMessage& m) override { calls.push_back("programChange"); }
    void pitchBend(const MidiMessage& m) override { calls.push_back("pitchBend"); }
    // Logs and then forwards, because the tests also read the masterVolume and masterKeyShift
    // fields that the base class keeps.
    void setMasterVolume(int v) override
    {
        calls.push_back("masterVolume " + std::to_string(v));
        MidiChannel::setMasterVolume(v);
    }
    void setMasterKeyShift(int v) override
    {
        calls.push_back("masterKeyShift " + std::to_string(v));
        MidiChannel::setMasterKeyShift(v);
    }
    // Keeps the arguments here instead of forwarding them, so the tests see exactly which part and
    // map the engine handed over.
    void setRhythmPart(int part, kv9::RhythmMap* map) override
    {
        calls.push_back("rhythmPart " + std::to_string(part));
        rhythmPart = part;
        rhythmMap = map;
    }
    // Replaces the base class's answer with a plain switch, so a test can have program changes
    // refused without setting up any channel state.
    bool receivesProgramChange() const override { return programSwitch; }

    // Creation itself logs entries, so tests that look at later calls clear this list after
    // create().
    std::vector<std::string> calls;
    // Part 0 means melodic duty, so "not called" needs a value of its own, -1.
    int rhythmPart = -1;
    kv9::RhythmMap* rhythmMap = nullptr;
    bool programSwitch = true;
};

// Fills its channel slots with recording channels before the base creation step, the way the
// plug-in decides its channel class.
class RecordingEngine : public kv9::MidiEngine {
public:
    explicit RecordingEngine(int maps = 2) : MidiEngine(1, 1, maps) {}
    // The slot has to be filled first: the base step puts its own channel into an empty slot, and
    // the cast in channel() would then be wrong. The null check keeps the same channel when
    // create() runs a second time.
    int create() override
    {
        if (channels[0][0] == nullptr) channels[0][0] = new RecordingChannel(0, 0, this);
        return MidiEngine::create();
    }
    // Valid only after create(), since the slot is null before that and the result is dereferenced
    // unchecked.
    RecordingChannel& channel() { return *static_cast<RecordingChannel*>(channels[0][0]); }
};

TEST(MidiEngineTest, CountsAreClamped)
{
    struct Case {
        int ports, channels, maps;
        int expectedPorts, expectedChannels, expectedMaps;
    };
    // Ports and channels come out as 1 whatever is asked, while maps are held to 1 or 2: {5, 5, 3}
    // gives 1, 1, 2 and {-3, -1, -1} gives 1, 1, 1.
    const std::vector<Case> cases = {
        {1, 1, 2, 1, 1, 2},    {0, 0, 0, 1, 1, 1}, {5, 5, 3, 1, 1, 2},
        {-3, -1, -1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1000000, 16, 100, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ports << " " << c.channels << " " << c.maps);
        kv9::MidiEngine engine(c.ports, c.channels, c.maps);
        EXPECT_EQ(engine.portCount, c.expectedPorts);
        EXPECT_EQ(engine.channelsPerPort, c.expectedChannels);
        EXPECT_EQ(engine.rhythmMapCount, c.expectedMaps);
        EXPECT_EQ(engine.channels[0][0], nullptr);
        EXPECT_EQ(engine.create(), 0);
        EXPECT_NE(engine.channels[0][0], nullptr);
        // Runs over the whole table rather than the clamped count, so slots past the count are
        // checked to be null: with one map, slot 0 is filled and slot 1 is empty.
        for (int m = 0; m < kv9::kMaxRhythmMaps; ++m)
            EXPECT_EQ(engine.rhythmMaps[0][m] != nullptr, m < c.expectedMaps) << m;
    }
}

TEST(MidiEngineTest, CreateKeepsFilledSlotsAndResetsEverything)
{
    RecordingEngine engine;
    ASSERT_EQ(engine.create(), 0);
    RecordingChannel& channel = engine.channel();
    // Reset ran inside `resetting`, then melodic duty and the master settings, in that order.
    EXPECT_EQ(channel.calls,
              (std::vector<std::string>{"reset*", "masterVolume 127", "masterKeyShift 64",
                                        "rhythmPart 0", "masterVolume 127", "masterKeyShift 64"}));
    EXPECT_EQ(engine.resetting, 0);
    EXPECT_EQ(channel.rhythmPart, 0);
    EXPECT_EQ(channel.rhythmMap, nullptr);
    EXPECT_EQ(channel.masterVolume, 127);
    EXPECT_EQ(channel.masterKeyShift, 64);

    // A second create fills nothing new and resets again.
    kv9::RhythmMap* first = engine.rhythmMaps[0][0];
    // Program, bank and volume are moved off their starting values so that the second create() has
    // something visible to undo.
    first->setProgram(40);
    first->bankMsb = 3;
    channel.setMasterVolume(20);
    // Must come after setMasterVolume(20), which logs too. Without the clearing, front() would
    // still be the "reset*" of the first create() and the last check would prove nothing.
    channel.calls.clear();
    ASSERT_EQ(engine.create(), 0);
    EXPECT_EQ(&engine.channel(), &channel);
    EXPECT_EQ(engine.rhythmMaps[0][0], first);
    EXPECT_EQ(first->program, 0);
    EXPECT_EQ(first->bankMsb, 0);
    EXPECT_EQ(channel.masterVolume, 127);
    EXPECT_EQ(channel.calls.front(), "reset*");
}

TEST(MidiEngineTest, RoutesEachKindToItsHandler)
{
    struct Case {
        const char* name;
        std::uint8_t port;
        std::uint8_t status;
        std::vector<std::uint8_t> data;
        std::int32_t length;
        std::vector<std::string> expected;
    };
    // An empty expected list means the message was dropped before any handler. The low four bits
    // of a channel status count from 0, so 0x91 is channel 2. Data bytes must stay below 0x80, and
    // a message shorter than its kind needs is dropped: a note on needs two data bytes, a program
    // change one.
    const std::vector<Case> cases = {
        {"note on", 0, 0x90, {60, 100}, 2, {"noteOn"}},
        {"note on velocity 0 still goes to noteOn", 0, 0x90, {60, 0}, 2, {"noteOn"}},
        {"note off", 0, 0x80, {60, 0}, 2, {"noteOff"}},
        {"controller", 0, 0xB0, {7, 100}, 2, {"controlChange"}},
        {"program", 0, 0xC0, {5}, 1, {"programChange"}},
        {"pitch bend", 0, 0xE0, {0, 64}, 2, {"pitchBend"}},
        {"key pressure", 0, 0xA0, {60, 10}, 2, {}},
        {"channel pressure", 0, 0xD0, {10}, 1, {}},
        {"channel 2 reaches no channel", 0, 0x91, {60, 100}, 2, {}},
        {"port 1 reaches no channel", 1, 0x90, {60, 100}, 2, {}},
        {"system message", 0, 0xF0, {1, 2}, 2, {}},
        {"real time", 0, 0xF8, {0, 0}, 2, {}},
        {"data byte as status", 0, 0x40, {60, 100}, 2, {}},
        {"key with the top bit", 0, 0x90, {0x80, 100}, 2, {}},
        {"value with the top bit", 0, 0xB0, {7, 0xFF}, 2, {}},
        {"program with the top bit", 0, 0xC0, {0x90}, 1, {}},
        {"note on with one data byte", 0, 0x90, {60}, 1, {}},
        {"program with no data", 0, 0xC0, {}, 0, {}},
    };
    RecordingEngine engine;
    ASSERT_EQ(engine.create(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.channel().calls.clear();
        MidiMessage message;
        message.port = c.port;
        message.status = c.status;
        message.length = c.length;
        // The case without data passes a null pointer with length 0, so the length has to be
        // checked before the data is read.
        message.data = c.data.empty() ? nullptr : c.data.data();
        engine.routeMessage(message);
        EXPECT_EQ(engine.channel().calls, c.expected);
    }
}

TEST(MidiEngineTest, ProgramChangeOnlyWhenTheChannelTakesIt)
{
    RecordingEngine engine;
    ASSERT_EQ(engine.create(), 0);
    const std::uint8_t data[] = {12};
    // The same message is sent twice with only programSwitch changed in between, so the different
    // outcome can come from nothing else.
    MidiMessage message{0, 0xC0, 1, data};
    engine.channel().programSwitch = false;
    engine.channel().calls.clear();
    engine.routeMessage(message);
    EXPECT_TRUE(engine.channel().calls.empty());
    engine.channel().programSwitch = true;
    engine.routeMessage(message);
    EXPECT_EQ(engine.channel().calls, std::vector<std::string>{"programChange"});
}

TEST(MidiEngineTest, ChannelFollowsItsReceiveChannel)
{
    RecordingEngine engine;
    ASSERT_EQ(engine.create(), 0);
    // The receive channel counts from 0, so 1 answers to status 0x91 and no longer to 0x90. The
    // channel still sits in slot 0, which shows that routing matches the receive channel and not
    // the slot's index.
    engine.channel().setReceiveChannel(1);
    engine.channel().calls.clear();
    const std::uint8_t data[] = {60, 100};
    engine.routeMessage(MidiMessage{0, 0x90, 2, data});
    EXPECT_TRUE(engine.channel().calls.empty());
    engine.routeMessage(MidiMessage{0, 0x91, 2, data});
    EXPECT_EQ(engine.channel().calls, std::vector<std::string>{"noteOn"});
}

TEST(MidiEngineTest, AssignRhythmPart)
{
    struct Case {
        int maps;
        int port, channel, map;
        int result;
        int part;     // the part the channel got, -1 when not called
        int mapIndex; // which map it got (0-based), -1 for none
    };
    // Map numbers count from 1, with 0 for melodic duty and no map: map 2 hands over
    // rhythmMaps[0][1]. A port or channel outside the table returns 22. A map number outside the
    // engine's count returns 0 yet leaves the channel uncalled, as with map 2 on an engine with
    // one map.
    const std::vector<Case> cases = {
        {2, 0, 0, 0, 0, 0, -1},    {2, 0, 0, 1, 0, 1, 0},    {2, 0, 0, 2, 0, 2, 1},
        {2, 0, 0, 3, 0, -1, -1},   {2, 0, 0, -1, 0, -1, -1}, {2, 1, 0, 1, 22, -1, -1},
        {2, -1, 0, 1, 22, -1, -1}, {2, 0, 1, 1, 22, -1, -1}, {2, 0, -1, 0, 22, -1, -1},
        {1, 0, 0, 1, 0, 1, 0},     {1, 0, 0, 2, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maps " << c.maps << " port " << c.port << " channel "
                                        << c.channel << " map " << c.map);
        RecordingEngine engine(c.maps);
        ASSERT_EQ(engine.create(), 0);
        RecordingChannel& channel = engine.channel();
        channel.calls.clear();
        // create() has already assigned part 0, so the fields go back to their "not called" values
        // before the call under test.
        channel.rhythmPart = -1;
        channel.rhythmMap = nullptr;
        EXPECT_EQ(engine.assignRhythmPart(c.port, c.channel, c.map), c.result);
        EXPECT_EQ(channel.rhythmPart, c.part);
        // A null map is expected both for melodic duty and when nothing was called; the check of
        // the part above tells the two apart.
        kv9::RhythmMap* expectedMap = c.mapIndex < 0 ? nullptr : engine.rhythmMaps[0][c.mapIndex];
        EXPECT_EQ(channel.rhythmMap, expectedMap);
        if (expectedMap != nullptr) {
            EXPECT_EQ(expectedMap->index, c.mapIndex);
            EXPECT_EQ(expectedMap->port, 0);
        }
    }
}

// Without create() the channel slot is null. Address 0, 0 is still inside the table and returns 0,
// whereas channel 1 is outside it and returns 22.
TEST(MidiEngineTest, AssignRhythmPartToAnEmptySlotChangesNothing)
{
    kv9::MidiEngine engine(1, 1, 2);
    EXPECT_EQ(engine.assignRhythmPart(0, 0, 1), 0);
    EXPECT_EQ(engine.assignRhythmPart(0, 1, 1), 22);
}

TEST(MidiEngineTest, MasterSettingsReachEveryChannelOfThePort)
{
    RecordingEngine engine;
    ASSERT_EQ(engine.create(), 0);
    RecordingChannel& channel = engine.channel();
    EXPECT_EQ(engine.setMasterVolume(0, 90), 0);
    EXPECT_EQ(engine.setMasterKeyShift(0, 70), 0);
    EXPECT_EQ(channel.masterVolume, 90);
    EXPECT_EQ(channel.masterKeyShift, 70);
    channel.calls.clear();
    // A port outside the table is ignored with result 0 here, unlike assignRhythmPart, which
    // answers 22.
    for (int port : {1, -1, 1000}) {
        EXPECT_EQ(engine.setMasterVolume(port, 10), 0);
        EXPECT_EQ(engine.setMasterKeyShift(port, 10), 0);
    }
    EXPECT_TRUE(channel.calls.empty());
    EXPECT_EQ(channel.masterVolume, 90);
}

TEST(MidiEngineTest, LookupsOutsideTheTableGiveNull)
{
    kv9::MidiEngine engine(1, 1, 2);
    ASSERT_EQ(engine.create(), 0);
    EXPECT_EQ(engine.channel(0, 0), engine.channels[0][0]);
    EXPECT_EQ(engine.channel(1, 0), nullptr);
    EXPECT_EQ(engine.channel(0, -1), nullptr);
    EXPECT_EQ(engine.rhythmMap(0, 1), engine.rhythmMaps[0][1]);
    // With two maps the valid indexes are 0 and 1, so 2 is the first one past the end. This lookup
    // counts from 0, unlike the map number given to assignRhythmPart.
    EXPECT_EQ(engine.rhythmMap(0, 2), nullptr);
    EXPECT_EQ(engine.rhythmMap(-1, 0), nullptr);
}

TEST(MidiEngineTest, RhythmMapsStartAtProgramAndBankZero)
{
    kv9::MidiEngine engine(1, 1, 2);
    ASSERT_EQ(engine.create(), 0);
    for (int m = 0; m < 2; ++m) {
        const kv9::RhythmMap& map = *engine.rhythmMaps[0][m];
        EXPECT_EQ(map.program, 0);
        EXPECT_EQ(map.bankMsb, 0);
        EXPECT_EQ(map.bankLsb, 0);
        // The stored index is the slot's own position from 0, one less than the part number that
        // selects the map.
        EXPECT_EQ(map.index, m);
        EXPECT_EQ(map.engine, &engine);
    }
}

} // namespace
