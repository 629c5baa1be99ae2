// What a careless or hostile host may send: null pointers, indexes and sizes far out of range,
// event lists with holes and strange records, absurd block lengths. Nothing may crash, and the
// plug-in's state must not change.
#include "PluginTestSupport.h"

#include "channel/MidiChannel.h"
#include "engine/MidiEngine.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

using kv9test::StereoBuffers;
using kv9test::TestHost;

namespace {

// Besides opening the plug-in, the fixture can turn the channel's MIDI state into bytes, so a test
// can compare before and after without naming the field that must not move.
class HostileInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = kv9test::openPlugin(kv9test::hooksModule());
        ASSERT_NE(host, nullptr);
        host->clearHookLog();
    }

    const kv9::MidiChannel& channel() { return *host->engine()->channels[0][0]; }

    // The channel's whole MIDI state as bytes, to see that nothing changed.
    std::vector<unsigned char> channelState()
    {
        const kv9::MidiChannel& c = channel();
        std::vector<unsigned char> bytes(std::begin(c.controllers), std::end(c.controllers));
        // The key counts are wider than a byte, so they are added as raw memory; a change in any
        // part of a count then shows up.
        const auto* counts = reinterpret_cast<const unsigned char*>(c.keyCounts);
        bytes.insert(bytes.end(), counts, counts + sizeof c.keyCounts);
        // The single values are picked by member, which keeps padding and members outside this
        // list out of the comparison.
        for (int value : {int(c.mode), int(c.program), int(c.pitchBendValue), int(c.fineTuning),
                          int(c.coarseTuning), int(c.pitchBendSensitivity), int(c.rpnNumber),
                          int(c.nrpnNumber), int(c.rpnSelected), int(c.nrpnSelected)})
            bytes.push_back(static_cast<unsigned char>(value & 0xFF));
        return bytes;
    }

    std::unique_ptr<TestHost> host;
};

TEST_F(HostileInputTest, EveryOpcodeWithNullPointersAndWildArguments)
{
    // There are 112 parameters, so 111 is the last valid index and 112 the first invalid one; the
    // others lie far outside or at the limits of the type.
    const vst::int32 indexes[] = {-1, 0, 1, 2, 111, 112, 5000, INT_MAX, INT_MIN};
    const vst::intptr values[] = {0,
                                  1,
                                  -1,
                                  1 << 30,
                                  std::numeric_limits<vst::intptr>::max(),
                                  std::numeric_limits<vst::intptr>::min()};
    const float opts[] = {0.0f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
    for (vst::int32 opcode = -2; opcode <= 90; ++opcode) {
        // Closing would end the plug-in that the remaining opcodes and the checks below still
        // need.
        if (opcode == vst::effClose) continue;
        for (vst::int32 index : indexes)
            for (vst::intptr value : values)
                for (float opt : opts)
                    host->dispatch(opcode, index, value, nullptr, opt);
    }
    // Resumed by some of the calls above; the plug-in still answers and plays.
    EXPECT_EQ(host->dispatch(vst::effGetProgram), 0);
    // The sweep resumed and suspended the plug-in many times, so it is put into a known state
    // before the final block.
    host->dispatch(vst::effMainsChanged, 0, 0);
    host->sendEvents({TestHost::midiEvent(0, 0x90, 60, 100)});
    StereoBuffers buffers(64, 1.0f);
    host->processReplacing(buffers.outputs(), 64);
    // Exactly 1 shows that the sweep left no stray note in the queue.
    EXPECT_EQ(channel().keyCounts[60], 1);
}

TEST_F(HostileInputTest, TextOpcodesWithIndexesOutsideTheTables)
{
    for (vst::int32 opcode :
         {vst::effGetParamLabel, vst::effGetParamDisplay, vst::effGetParamName}) {
        for (vst::int32 index : {-1, 112, 1000000, INT_MIN}) {
            SCOPED_TRACE(testing::Message() << opcode << " " << index);
            char buffer[80];
            // The filler makes it visible how many bytes a call writes.
            std::memset(buffer, 'x', sizeof buffer);
            EXPECT_EQ(host->dispatch(opcode, index, 0, buffer), 0);
            EXPECT_EQ(buffer[0], 0);
            // An empty string needs just its terminating zero, so the second byte must keep the
            // filler.
            EXPECT_EQ(buffer[1], 'x');
        }
    }
}

TEST_F(HostileInputTest, ParametersOutsideTheTable)
{
    for (vst::int32 index : {-1, 112, 113, INT_MAX, INT_MIN}) {
        host->setParameter(index, 0.5f);
        // Reading gives 0.0 and not the 0.5 just written, so the value was not stored anywhere the
        // getter reaches.
        EXPECT_EQ(host->getParameter(index), 0.0f);
    }
    // Not one of them reached the frame.
    EXPECT_EQ(kv9test::describeLog(*host), "");
}

TEST_F(HostileInputTest, EventListsWithHolesAndStrangeRecords)
{
    const auto before = channelState();
    vst::VstMidiEvent noteWithOddSize = TestHost::midiEvent(0, 0x90, 60, 100);
    noteWithOddSize.byteSize = -5; // the record's type fixes its size, not this field
    vst::VstEvent sysex{};
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = INT_MAX;

    // A negative count is treated as an empty list and still answered with 1.
    EXPECT_EQ(host->sendEventPointers({}, -1), 1);
    EXPECT_EQ(host->sendEventPointers({nullptr, nullptr}, 2), 1);
    // A missing list is answered with 0, unlike a list that exists but holds nothing usable.
    EXPECT_EQ(host->dispatch(vst::effProcessEvents, 0, 0, nullptr), 0);
    EXPECT_EQ(host->sendEventPointers({&sysex, nullptr}, 2), 1);
    StereoBuffers buffers(64, 0.0f);
    host->processReplacing(buffers.outputs(), 64);
    EXPECT_EQ(channelState(), before);
    // One unbroken slice: the holes and the system exclusive record neither split the block nor
    // reached the engine.
    EXPECT_EQ(kv9test::describeLog(*host), "R0+64");

    host->clearHookLog();
    // The note stands between a hole and a record to be dropped, so this shows that a bad entry
    // costs itself alone and reading goes on after it.
    EXPECT_EQ(host->sendEventPointers(
                  {nullptr, reinterpret_cast<vst::VstEvent*>(&noteWithOddSize), &sysex}, 3),
              1);
    host->processReplacing(buffers.outputs(), 64);
    EXPECT_EQ(kv9test::describeLog(*host), "M0:90/2 R0+64");
    EXPECT_EQ(channel().keyCounts[60], 1);
}

TEST_F(HostileInputTest, MessagesThatAreNotChannelMessagesChangeNothing)
{
    const auto before = channelState();
    // Data bytes above 127 must be refused, not masked to seven bits. Masking would turn key 200
    // into 72 and controller 0x87 into 7, and the state would change. The two pressure messages
    // are valid MIDI but touch nothing that channelState covers.
    host->sendEvents({
        TestHost::midiEvent(0, 0x00, 60, 100), // a data byte as status
        TestHost::midiEvent(0, 0x7F, 60, 100),
        TestHost::midiEvent(0, 0xF0, 60, 100), // system messages
        TestHost::midiEvent(0, 0xF8, 0, 0),
        TestHost::midiEvent(0, 0xFF, 0xFF, 0xFF),
        TestHost::midiEvent(0, 0xA0, 60, 100),  // key pressure
        TestHost::midiEvent(0, 0xD0, 60, 0),    // channel pressure
        TestHost::midiEvent(0, 0x90, 200, 100), // data bytes with the top bit set
        TestHost::midiEvent(0, 0x90, 60, 0x80),
        TestHost::midiEvent(0, 0xB0, 0x87, 5),
        TestHost::midiEvent(0, 0xB0, 7, 0xFF),
        TestHost::midiEvent(0, 0xC0, 0x80, 0),
        TestHost::midiEvent(0, 0xE0, 0xFF, 0xFF),
    });
    StereoBuffers buffers(64, 0.0f);
    host->processReplacing(buffers.outputs(), 64);
    EXPECT_EQ(channelState(), before);
}

TEST_F(HostileInputTest, NullOutputListAndAbsurdBlockLengths)
{
    host->sendEvents({TestHost::midiEvent(3, 0x90, 60, 100)});
    // Without outputs the block still runs its normal course: the event at 3 splits 64 frames into
    // 3 and 61, and the note starts.
    host->processReplacing(nullptr, 64);
    host->process(nullptr, 64);
    // Null entries inside the list are skipped like unconnected outputs.
    float* holes[2] = {nullptr, nullptr};
    host->processReplacing(holes, 64);
    EXPECT_EQ(kv9test::describeLog(*host), "R0+3 M3:90/2 R3+61 A0+64 R0+64");
    for (const auto& entry : host->hookEntries())
        if (entry.kind != kv9::testhooks::kMessage) {
            // The mask is 0 for the null list as well as for the list with null entries, so the
            // renderer is told that it has no output.
            EXPECT_EQ(entry.outputs, 0);
        }
    EXPECT_EQ(channel().keyCounts[60], 1);

    host->clearHookLog();
    // The value 5.0 is one that silence would overwrite, so an unchanged buffer proves that
    // nothing was written for these lengths.
    StereoBuffers buffers(4, 5.0f);
    host->processReplacing(buffers.outputs(), INT_MIN);
    host->processReplacing(buffers.outputs(), 0);
    EXPECT_EQ(kv9test::describeLog(*host), "");
    EXPECT_EQ(buffers.left, std::vector<float>(4, 5.0f));
}

TEST_F(HostileInputTest, SampleRatesAndBlockSizesOutsideReason)
{
    // No sensible rate follows these, so the block below has to play with whatever the plug-in
    // made of them. The same holds for the block sizes.
    for (float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), 1e-30f, 1e30f})
        host->dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
    // The braces give the values one common type, which the loop's initializer list needs.
    for (vst::intptr frames : {vst::intptr{-1}, vst::intptr{0}, vst::intptr{INT_MAX},
                               std::numeric_limits<vst::intptr>::max()})
        host->dispatch(vst::effSetBlockSize, 0, frames);
    host->dispatch(vst::effMainsChanged, 0, 1);
    host->sendEvents({TestHost::midiEvent(0, 0x90, 60, 100)});
    StereoBuffers buffers(32, 0.0f);
    host->processReplacing(buffers.outputs(), 32);
    // After all the odd settings, an ordinary block of 32 frames must still start the note.
    EXPECT_EQ(channel().keyCounts[60], 1);
}

} // namespace
