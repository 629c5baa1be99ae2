// The audio/event frame seen from a host: block splitting at event offsets, the messages handed
// to the engine, the event queue's limit, output connection, parameter application timing and
// the floating-point mode of the process calls.
#include "PluginTestSupport.h"

#include "channel/MidiChannel.h"
#include "engine/MidiEngine.h"
#include "vst/FpuGuard.h"

#include <vector>

using kv9test::describeLog;
using kv9test::StereoBuffers;
using kv9test::TestHost;

namespace {

struct Event {
    int delta;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// The expected text lists the hook log in call order: R0+10 is a replacing slice of 10 frames
// starting at frame 0, A0+10 the same slice in an accumulating block, and M10:90/2 a message with
// status 0x90 and two data bytes, handed over once 10 frames are rendered. Other tests also see
// P64, a parameter application after frame 64, and P-1, one made outside a block.
struct BlockCase {
    const char* name;
    int frames;
    bool replacing;
    std::vector<Event> events;
    const char* expected;
};

// Gives a test its own plug-in, opened from the hooks module and still suspended. Tests about
// active behaviour must send effMainsChanged themselves, because SetUp does not resume.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = kv9test::openPlugin(kv9test::hooksModule());
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use host
        // without checking it again.
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->hookLog(), nullptr);
        // Entries written while the plug-in was opening would otherwise stand in front of the text
        // a test expects.
        host->clearHookLog();
    }

    void send(const std::vector<Event>& events)
    {
        std::vector<vst::VstMidiEvent> list;
        for (const Event& e : events)
            list.push_back(TestHost::midiEvent(e.delta, e.status, e.data1, e.data2));
        // An empty list must be answered with 1 as well: the case without events sends one.
        EXPECT_EQ(host->sendEvents(list), 1);
    }

    // Messages sent with other channel nibbles end up in this same object, so the key counts are
    // read here whatever status byte a test used.
    kv9::MidiChannel& channel()
    {
        kv9::MidiEngine* engine = host->engine();
        EXPECT_NE(engine, nullptr);
        return *engine->channels[0][0];
    }

    std::unique_ptr<TestHost> host;
};

TEST_F(FrameTest, SplitsEachBlockAtTheEventOffsets)
{
    // A message is placed at its own offset if that lies after the current position and inside the
    // block, otherwise at the current position. With offsets 100, 50, -7, 200 in 256 frames, 100
    // frames are rendered, the next two messages join the first at 100, 100 more frames lead to
    // 200, and the last 56 follow. Offset 256 in a 256-frame block counts as outside, so it too
    // stays at the previous position, and 5000 on its own stays at 0.
    const std::vector<BlockCase> cases = {
        {"no events: one piece", 256, true, {}, "R0+256"},
        {"accumulating block: one piece", 256, false, {}, "A0+256"},
        {"offset 0 comes before any sound", 256, true, {{0, 0x90, 60, 100}}, "M0:90/2 R0+256"},
        {"equal offsets: arrival order, nothing rendered between",
         256,
         true,
         {{10, 0x90, 60, 100}, {10, 0x80, 60, 0}, {10, 0xB0, 7, 90}},
         "R0+10 M10:90/2 M10:80/2 M10:B0/2 R10+246"},
        {"offset equal to the block length: at the previous event's place",
         256,
         true,
         {{100, 0x90, 60, 100}, {256, 0x80, 60, 0}},
         "R0+100 M100:90/2 M100:80/2 R100+156"},
        {"offset past the block length alone: at 0",
         256,
         true,
         {{5000, 0x90, 60, 1}},
         "M0:90/2 R0+256"},
        {"late and negative offsets never render backwards",
         256,
         true,
         {{100, 0x90, 60, 100}, {50, 0x90, 62, 100}, {-7, 0x80, 60, 0}, {200, 0x80, 62, 0}},
         "R0+100 M100:90/2 M100:90/2 M100:80/2 R100+100 M200:80/2 R200+56"},
        {"last sample offset renders the rest afterwards",
         64,
         true,
         {{63, 0x90, 60, 1}},
         "R0+63 M63:90/2 R63+1"},
        {"accumulating block splits the same way",
         128,
         false,
         {{32, 0x90, 60, 100}, {96, 0x80, 60, 0}},
         "A0+32 M32:90/2 A32+64 M96:80/2 A96+32"},
        {"channel nibble cleared and lengths by kind",
         32,
         true,
         {{0, 0x94, 60, 100},
          {0, 0xC3, 5, 0},
          {0, 0xDF, 40, 0},
          {0, 0xE1, 0, 64},
          {0, 0xA2, 60, 10},
          {0, 0xB9, 7, 1},
          {0, 0x8F, 60, 0}},
         "M0:90/2 M0:C0/1 M0:D0/1 M0:E0/2 M0:A0/2 M0:B0/2 M0:80/2 R0+32"},
        {"zero frames: events delivered, nothing rendered", 0, true, {{0, 0x90, 60, 1}}, "M0:90/2"},
        {"negative frames: events delivered, nothing rendered",
         -16,
         true,
         {{3, 0x90, 60, 1}},
         "M0:90/2"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one plug-in, so the log has to start empty for each; the queue is
        // already empty because the previous case ran a block.
        host->clearHookLog();
        send(c.events);
        // The buffers get one frame when the case has zero or negative frames, since -16 would
        // become an enormous vector size. The plug-in still receives the case's own number.
        StereoBuffers buffers(c.frames > 0 ? c.frames : 1, 0.0f);
        if (c.replacing)
            host->processReplacing(buffers.outputs(), c.frames);
        else
            host->process(buffers.outputs(), c.frames);
        EXPECT_EQ(describeLog(*host), c.expected);
    }
}

TEST_F(FrameTest, QueueEmptiesWithEachBlockAndKeepsEventsUntilOne)
{
    send({{0, 0x90, 60, 100}});
    send({{4, 0x90, 62, 100}}); // a second list before the same block adds to the queue
    StereoBuffers buffers(16, 0.0f);
    host->processReplacing(buffers.outputs(), 16);
    host->processReplacing(buffers.outputs(), 16);
    // Offsets 0 and 4 split the first 16 frames into 4 and 12. The second block shows a single
    // slice and no message, so the first one consumed both lists.
    EXPECT_EQ(describeLog(*host), "M0:90/2 R0+4 M4:90/2 R4+12 R0+16");
}

TEST_F(FrameTest, DataBytesReachTheMessageUnchanged)
{
    send({{0, 0x93, 61, 99}});
    StereoBuffers buffers(8, 0.0f);
    host->processReplacing(buffers.outputs(), 8);
    // The text from describeLog holds the status and the number of data bytes but not their
    // values, so the raw entry is read instead.
    const auto entries = host->hookEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].data0, 61);
    EXPECT_EQ(entries[0].data1, 99);
}

TEST_F(FrameTest, NoteOnAnyChannelPlaysThePart)
{
    // Channel 5 (status 0x94) and channel 16 reach the one channel object exactly as channel 1.
    send({{0, 0x94, 60, 100}, {0, 0x9F, 60, 100}, {0, 0x90, 64, 100}});
    StereoBuffers buffers(8, 0.0f);
    host->processReplacing(buffers.outputs(), 8);
    // Key 60 was started from two different channels. The key holds a count rather than a flag, so
    // both starts are kept.
    EXPECT_EQ(channel().keyCounts[60], 2);
    EXPECT_EQ(channel().keyCounts[64], 1);
    send({{0, 0x84, 60, 0}});
    host->processReplacing(buffers.outputs(), 8);
    // One release takes one start away, from 2 to 1, and the key stays held.
    EXPECT_EQ(channel().keyCounts[60], 1);
}

TEST_F(FrameTest, KeepsTheFirst4096EventsOfABlock)
{
    // 4096 notes on key 60, then a 4097th on key 61: only the first 4096 play.
    std::vector<vst::VstMidiEvent> events(4096, TestHost::midiEvent(0, 0x90, 60, 100));
    events.push_back(TestHost::midiEvent(0, 0x90, 61, 100));
    // The answer stays 1 although the last event does not fit, so the return value does not tell a
    // host about the overflow.
    EXPECT_EQ(host->sendEvents(events), 1);
    StereoBuffers buffers(32, 0.0f);
    host->processReplacing(buffers.outputs(), 32);
    EXPECT_EQ(channel().keyCounts[60], 4096);
    EXPECT_EQ(channel().keyCounts[61], 0);
    EXPECT_EQ(host->hookLog()->lost, 0);

    // The limit counts per block, also across several lists, and frees with the block.
    host->clearHookLog();
    // 4000 and 200 make 4200 releases, 104 more than the limit. The 4096 that fit are just enough
    // to bring key 60 from 4096 back to 0, so a queue that kept fewer would leave the count above
    // 0.
    EXPECT_EQ(
        host->sendEvents(std::vector<vst::VstMidiEvent>(4000, TestHost::midiEvent(0, 0x80, 60, 0))),
        1);
    EXPECT_EQ(
        host->sendEvents(std::vector<vst::VstMidiEvent>(200, TestHost::midiEvent(0, 0x80, 60, 0))),
        1);
    host->processReplacing(buffers.outputs(), 32);
    EXPECT_EQ(channel().keyCounts[60], 0);
    send({{0, 0x90, 61, 100}});
    host->processReplacing(buffers.outputs(), 32);
    EXPECT_EQ(channel().keyCounts[61], 1);
}

TEST_F(FrameTest, OtherEventTypesAreDroppedAndTakeNoRoom)
{
    vst::VstMidiEvent note = TestHost::midiEvent(0, 0x90, 60, 100);
    vst::VstEvent sysex{};
    sysex.type = vst::kVstSysExType;
    // No data of this size stands behind the record; code that trusted the field would read far
    // past it.
    sysex.byteSize = 1 << 30;
    vst::VstEvent unknown{};
    unknown.type = 99;
    std::vector<vst::VstEvent*> list;
    // 5000 exceeds the queue's limit of 4096. If dropped records took up room, the note at the end
    // of the list would be lost.
    for (int i = 0; i < 5000; ++i)
        list.push_back(&sysex);
    list.push_back(&unknown);
    // A VST event list holds pointers to the general record, and the type field at its start tells
    // which record is really there.
    list.push_back(reinterpret_cast<vst::VstEvent*>(&note));
    EXPECT_EQ(host->sendEventPointers(list, static_cast<int>(list.size())), 1);
    StereoBuffers buffers(8, 0.0f);
    host->processReplacing(buffers.outputs(), 8);
    EXPECT_EQ(describeLog(*host), "M0:90/2 R0+8");
}

TEST_F(FrameTest, UnconnectedOutputGetsNoBuffer)
{
    // For this host query 0 means connected, and -1 counts as unconnected just like 1. In the
    // mask, bit 0 is the first output and bit 1 the second, so the answers {1, 0} leave the mask
    // 2.
    struct PinCase {
        std::vector<vst::intptr> answers;
        int outputsMask;
    };
    const std::vector<PinCase> cases = {
        {{0, 0}, 3}, {{0, 1}, 1}, {{1, 0}, 2}, {{1, 1}, 0}, {{-1, 0}, 2}};
    for (const PinCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.outputsMask);
        host->pinAnswers = c.answers;
        // Without this, pinQueries would still report the queries of earlier cases.
        host->calls.clear();
        host->clearHookLog();
        // The event at 8 cuts the block into two slices, and both must carry the same mask
        // although the host is asked once per output.
        send({{8, 0x90, 60, 100}});
        StereoBuffers buffers(16, 0.0f);
        host->processReplacing(buffers.outputs(), 16);
        const auto entries = host->hookEntries();
        for (const auto& entry : entries)
            if (entry.kind == kv9::testhooks::kRenderReplacing) {
                EXPECT_EQ(entry.outputs, c.outputsMask);
            }
        // Each block asks about each output once.
        EXPECT_EQ(host->pinQueries(), (std::vector<int>{0, 1}));
        for (const auto& call : host->calls)
            if (call.opcode == vst::audioMasterPinConnected) {
                // The value tells outputs from inputs: 0 would ask about an input pin.
                EXPECT_EQ(call.value, 1);
            }
    }
}

TEST_F(FrameTest, ParameterAppliedAtOnceWhileSuspended)
{
    host->setParameter(83, 0.5f);
    // Applied before setParameter returned, outside any block, with the applying flag set.
    EXPECT_EQ(describeLog(*host), "P-1");
    EXPECT_EQ(host->hookEntries()[0].applying, 1);
    StereoBuffers buffers(64, 0.0f);
    host->processReplacing(buffers.outputs(), 64);
    // The block adds no second P entry, so the application made during setParameter left nothing
    // pending.
    EXPECT_EQ(describeLog(*host), "P-1 R0+64");
}

TEST_F(FrameTest, ParameterAppliedAtTheEndOfTheNextBlockWhileActive)
{
    host->dispatch(vst::effMainsChanged, 0, 1);
    host->setParameter(83, 0.5f);
    host->setParameter(84, 0.25f);
    // While the plug-in is active, a change is merely noted and the work is left to the next
    // block.
    EXPECT_EQ(describeLog(*host), "");
    send({{10, 0x90, 60, 100}});
    StereoBuffers buffers(64, 0.0f);
    host->processReplacing(buffers.outputs(), 64);
    // One application for both changes, after every message and slice of the block.
    EXPECT_EQ(describeLog(*host), "R0+10 M10:90/2 R10+54 P64");
    EXPECT_EQ(host->hookEntries().back().applying, 1);
    host->processReplacing(buffers.outputs(), 64);
    // The second block adds just its slice: the pending change was used up by the first.
    EXPECT_EQ(describeLog(*host), "R0+10 M10:90/2 R10+54 P64 R0+64");

    // After suspend the next change is applied at once again.
    host->dispatch(vst::effMainsChanged, 0, 0);
    host->clearHookLog();
    host->setParameter(83, 0.75f);
    EXPECT_EQ(describeLog(*host), "P-1");
}

TEST_F(FrameTest, ProcessRunsWithFlushToZeroAndRestoresTheHostMode)
{
#if defined(KV9_FPU_SSE)
    // The host runs with denormals on and rounding toward zero (bits 13-14).
    const std::uint32_t hostMode = (kv9::fpu::readMode() & ~0x8040u) | 0x6000u;
    // The two bits of 0x8040, flush-to-zero and denormals-are-zero, are cleared first, so finding
    // them set inside the calls proves that the plug-in set them.
    kv9::fpu::writeMode(hostMode);
    StereoBuffers buffers(16, 0.0f);
    host->processReplacing(buffers.outputs(), 16);
    host->process(buffers.outputs(), 16);
    const std::uint32_t after = kv9::fpu::readMode();
    // The mode is read back first and then returned to rounding to nearest before any expectation
    // runs, so that a failing check cannot leave later tests on this thread rounding toward zero.
    kv9::fpu::writeMode(hostMode & ~0x6000u);
    EXPECT_EQ(after, hostMode);
    const auto entries = host->hookEntries();
    // One entry for the replacing call and one for the accumulating call, so both ways into the
    // frame are covered.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.fpuMode & kv9::fpu::kFlushToZero, kv9::fpu::kFlushToZero);
        EXPECT_EQ(entry.fpuMode & 0x6000u, 0x6000u); // the host's rounding stays
        // Older processors lack the denormals-are-zero bit, and writing an unsupported bit to the
        // register raises a fault. The bit is therefore expected just where it is writable.
        if (kv9::fpu::writableMxcsrBits() & kv9::fpu::kDenormalsAreZero) {
            EXPECT_EQ(entry.fpuMode & kv9::fpu::kDenormalsAreZero, kv9::fpu::kDenormalsAreZero);
        }
    }
#else
    GTEST_SKIP() << "no SSE control register on this processor";
#endif
}

} // namespace
