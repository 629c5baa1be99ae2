// Call sequences that real hosts send: a scan, the two start-up orders seen (resume twice in a
// row; a rate change after audio has run), the controller bursts at transport start and stop,
// and the end of a session.
#include "PluginTestSupport.h"

#include "channel/MidiChannel.h"
#include "engine/MidiEngine.h"

#include <cstring>
#include <vector>

using kv9test::describeLog;
using kv9test::StereoBuffers;
using kv9test::TestHost;

namespace {

// The dispatcher's pointer argument is not const, so a literal cannot be passed directly. The
// result stays valid while the string lives and is not modified.
char* question(std::string& text)
{
    return text.data();
}

TEST(HostSequenceTest, ScanWithoutProcessing)
{
    auto host = std::make_unique<TestHost>(kv9test::hooksModule());
    ASSERT_TRUE(host->loaded()) << host->loadError();
    kv9::testhooks::Log* log = host->hookLog();
    // The baseline is taken after the module is loaded but before the plug-in is opened, which is
    // why this test builds the host itself instead of calling openPlugin. What loading alone
    // allocates is thus left out of the comparison at the end.
    const std::int64_t baseline = log->live;
    ASSERT_NE(host->open(), nullptr);
    host->clearHookLog();
    char name[80] = {};
    EXPECT_EQ(host->dispatch(vst::effOpen), 0);
    EXPECT_EQ(host->dispatch(vst::effGetVstVersion), 2300);
    host->dispatch(vst::effGetEffectName, 0, 0, name);
    EXPECT_STREQ(name, "kv-9");
    host->dispatch(vst::effGetVendorString, 0, 0, name);
    EXPECT_STREQ(name, "velumra");
    EXPECT_EQ(host->dispatch(vst::effGetPlugCategory), vst::kPlugCategSynth);
    // -1 is a definite no, unlike 0, which in VST means that the plug-in does not know. The
    // plug-in sends no events and has no bypass of its own; the question it affirms,
    // receiveVstEvents, is asked in the next test.
    for (const char* text : {"sendVstEvents", "sendVstMidiEvent", "sendVstMidiEvents", "bypass"}) {
        std::string copy = text;
        EXPECT_EQ(host->dispatch(vst::effCanDo, 0, 0, question(copy)), -1) << text;
    }
    // A suspend without an earlier resume must be accepted, as a scanning host may send one before
    // closing.
    EXPECT_EQ(host->dispatch(vst::effMainsChanged, 0, 0), 0);
    host->close();
    // Nothing rendered, nothing asked of the audio side, nothing left allocated by the plug-in.
    EXPECT_EQ(host->count(vst::audioMasterPinConnected), 0);
    // This request belongs to resuming, and the scan never resumes.
    EXPECT_EQ(host->count(vst::audioMasterWantMidi), 0);
    for (const auto& entry : host->hookEntries())
        EXPECT_NE(entry.kind, kv9::testhooks::kRenderReplacing);
    // The log is read after close(), when the plug-in is gone but the module's counters can still
    // be compared.
    EXPECT_EQ(log->live, baseline);
}

// Checks that a second resume neither applies nor loses a parameter change made between the two,
// and that the plug-in stays active.
TEST(HostSequenceTest, ResumedTwiceInARow)
{
    auto host = kv9test::openPlugin(kv9test::hooksModule());
    ASSERT_NE(host, nullptr);
    host->dispatch(vst::effOpen);
    host->dispatch(vst::effGetVstVersion);
    host->dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host->dispatch(vst::effSetBlockSize, 0, 1024);
    host->dispatch(vst::effCanBeAutomated, 0);
    char properties[256] = {};
    host->dispatch(vst::effGetParameterProperties, 0, 0, properties);
    // Most answers in this stretch are not checked; the calls are here because the host makes them
    // in this order before it resumes.
    for (int i = 0; i < 8; ++i) {
        char name[64];
        host->dispatch(vst::effGetParamName, i, 0, name);
    }
    std::string text = "receiveVstEvents";
    EXPECT_EQ(host->dispatch(vst::effCanDo, 0, 0, question(text)), 1);
    host->dispatch(vst::effSetBypass, 0, 0);
    host->dispatch(vst::effMainsChanged, 0, 1);
    host->clearHookLog();
    // The plug-in is active from here on, so the change must stay pending. Had the second resume
    // passed through a suspended state, a P-1 entry could appear in the log.
    host->setParameter(83, 0.4f);
    host->dispatch(vst::effMainsChanged, 0, 1); // second resume: still active
    // Each resume asks for MIDI once. The count covers the first resume too, since clearing the
    // hook log does not clear the recorded host calls.
    EXPECT_EQ(host->count(vst::audioMasterWantMidi), 2);
    EXPECT_EQ(describeLog(*host), ""); // the change waits for a block

    host->sendEvents({TestHost::midiEvent(100, 0x90, 60, 100)});
    StereoBuffers buffers(1024, 0.0f);
    host->processReplacing(buffers.outputs(), 1024);
    // The change made before the second resume is applied once, after the full 1024 frames, and
    // the note at 100 still splits the block into 100 and 924.
    EXPECT_EQ(describeLog(*host), "R0+100 M100:90/2 R100+924 P1024");
    EXPECT_EQ(host->engine()->channels[0][0]->keyCounts[60], 1);
}

// A note is started at one sample rate and released at another, with a suspend and a resume
// between them.
TEST(HostSequenceTest, RateChangesAfterAudioHasRun)
{
    auto host = kv9test::openPlugin(kv9test::hooksModule());
    ASSERT_NE(host, nullptr);
    host->dispatch(vst::effOpen);
    host->dispatch(vst::effSetBlockSize, 0, 256);
    host->dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    host->dispatch(vst::effMainsChanged, 0, 1);
    char name[80];
    host->dispatch(vst::effGetEffectName, 0, 0, name);
    host->dispatch(vst::effGetProductString, 0, 0, name);
    host->dispatch(vst::effGetVendorString, 0, 0, name);
    StereoBuffers buffers(256, 1.0f);
    host->sendEvents({TestHost::midiEvent(0, 0x90, 60, 100)});
    host->processReplacing(buffers.outputs(), 256);
    // The rate is changed between suspend and resume, the order in which VST hosts do it.
    host->dispatch(vst::effMainsChanged, 0, 0);
    host->dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host->dispatch(vst::effMainsChanged, 0, 1);
    host->clearHookLog();
    host->sendEvents({TestHost::midiEvent(32, 0x80, 60, 0)});
    // The left buffer is filled with ones again so that leftovers are visible: a frame the plug-in
    // failed to write would still be 1.0 and not 0.0.
    std::fill(buffers.left.begin(), buffers.left.end(), 1.0f);
    host->processReplacing(buffers.outputs(), 256);
    // No P entry appears, so neither the new rate nor the resume is treated as a parameter change.
    EXPECT_EQ(describeLog(*host), "R0+32 M32:80/2 R32+224");
    EXPECT_EQ(buffers.left, std::vector<float>(256, 0.0f));
    EXPECT_EQ(host->engine()->channels[0][0]->keyCounts[60], 0);
}

TEST(HostSequenceTest, TransportBurstOnAllSixteenChannels)
{
    auto host = kv9test::openPlugin(kv9test::hooksModule());
    ASSERT_NE(host, nullptr);
    host->dispatch(vst::effMainsChanged, 0, 1);
    StereoBuffers buffers(128, 0.0f);
    // Builds up state for the burst to clear: pedal down, key 60 on channel 1, key 62 on channel
    // 6, controller 1 at 90 and a pitch bend of 96 * 128 = 12288, well above the centre.
    host->sendEvents({TestHost::midiEvent(0, 0xB0, 64, 127), TestHost::midiEvent(0, 0x90, 60, 100),
                      TestHost::midiEvent(5, 0x95, 62, 100), TestHost::midiEvent(9, 0xB0, 1, 90),
                      TestHost::midiEvent(9, 0xE0, 0, 96)});
    host->processReplacing(buffers.outputs(), 128);
    const kv9::MidiChannel& channel = *host->engine()->channels[0][0];
    // These two are preconditions. If the first block had changed nothing, the checks for zero at
    // the end would pass without proving anything.
    ASSERT_EQ(channel.keyCounts[62], 1);
    ASSERT_EQ(channel.controllers[64], 127);

    // Controllers 64, 121 and 123 on every channel at offset 0: 48 messages, all on the part.
    std::vector<vst::VstMidiEvent> burst;
    // The order within a channel matters: the pedal goes up first, then 121 resets the controllers
    // and 123 releases the notes. OR-ing the channel into 0xB0 gives the status bytes 0xB0 to
    // 0xBF.
    for (int ch = 0; ch < 16; ++ch)
        for (std::uint8_t controller : {std::uint8_t{64}, std::uint8_t{121}, std::uint8_t{123}})
            burst.push_back(
                TestHost::midiEvent(0, static_cast<std::uint8_t>(0xB0 | ch), controller, 0));
    host->clearHookLog();
    host->sendEvents(burst);
    host->processReplacing(buffers.outputs(), 128);
    // Equal offsets put nothing between the messages, so the 128 frames come as one slice.
    EXPECT_EQ(host->hookLog()->count, 49); // 48 messages, then one slice
    EXPECT_EQ(channel.keyCounts[60], 0);
    // This key was started through channel 6, yet it ends with the others because the part does
    // not separate its keys by channel.
    EXPECT_EQ(channel.keyCounts[62], 0);
    EXPECT_EQ(channel.controllers[64], 0);
    EXPECT_EQ(channel.controllers[1], 0);
    // 8192 is the centre of the 14-bit range 0 to 16383, so the bend of 12288 has been undone.
    EXPECT_EQ(channel.pitchBendValue, 8192);
}

// All messages share offset 0, so the result rests on arrival order: 101 and 100 must select the
// parameter before controller 6 can set its value, and the program must arrive before the note.
TEST(HostSequenceTest, SetupMessagesBeforeTheFirstNote)
{
    auto host = kv9test::openPlugin(kv9test::hooksModule());
    ASSERT_NE(host, nullptr);
    host->dispatch(vst::effMainsChanged, 0, 1);
    // RPN 0/0 with data entry 1, then volume, bank select and a program, all at offset 0.
    host->sendEvents({TestHost::midiEvent(0, 0xB3, 101, 0), TestHost::midiEvent(0, 0xB3, 100, 0),
                      TestHost::midiEvent(0, 0xB3, 6, 1), TestHost::midiEvent(0, 0xB3, 7, 90),
                      TestHost::midiEvent(0, 0xB3, 0, 0), TestHost::midiEvent(0, 0xB3, 32, 0),
                      TestHost::midiEvent(0, 0xC3, 24, 0), TestHost::midiEvent(0, 0x93, 60, 80)});
    StereoBuffers buffers(256, 0.0f);
    host->processReplacing(buffers.outputs(), 256);
    const kv9::MidiChannel& channel = *host->engine()->channels[0][0];
    // RPN 0/0 is the pitch bend range in semitones, so data entry 1 makes it one semitone either
    // way.
    EXPECT_EQ(channel.pitchBendSensitivity, 1);
    EXPECT_EQ(channel.controllers[7], 90);
    EXPECT_EQ(channel.program, 24);
    EXPECT_EQ(channel.keyCounts[60], 1);
}

// Repeats the allocation check of the scan, but after audio has run and with a note held across a
// suspend and a resume, so memory taken while playing is covered as well.
TEST(HostSequenceTest, FlushAfterRenderThenClose)
{
    TestHost host(kv9test::hooksModule());
    ASSERT_TRUE(host.loaded()) << host.loadError();
    kv9::testhooks::Log* log = host.hookLog();
    const std::int64_t baseline = log->live;
    ASSERT_NE(host.open(), nullptr);
    host.dispatch(vst::effMainsChanged, 0, 1);
    StereoBuffers buffers(64, 0.0f);
    host.sendEvents({TestHost::midiEvent(0, 0x90, 60, 100)});
    host.processReplacing(buffers.outputs(), 64);
    host.dispatch(vst::effMainsChanged, 0, 0);
    host.dispatch(vst::effMainsChanged, 0, 1);
    // The plug-in has been resumed but has not rendered since, so these messages wait in the queue
    // and take effect with the next block.
    host.sendEvents({TestHost::midiEvent(0, 0xB0, 64, 0), TestHost::midiEvent(0, 0xB0, 121, 0),
                     TestHost::midiEvent(0, 0xB0, 123, 0)});
    host.processReplacing(buffers.outputs(), 64);
    EXPECT_EQ(host.engine()->channels[0][0]->keyCounts[60], 0);
    host.dispatch(vst::effMainsChanged, 0, 0);
    host.close();
    EXPECT_EQ(log->live, baseline);
}

// A host opening a project restores the state and then reads the parameters for its own
// controls; it does that again only when the plug-in says the values changed.
TEST(HostSequenceTest, ARestoredStateTellsTheHostToReadTheParametersAgain)
{
    // The shipped module is used here, so the test relies on the recorded host calls and the
    // parameter values and not on a hook log.
    TestHost host(kv9test::shippedModule());
    ASSERT_TRUE(host.loaded()) << host.loadError();
    ASSERT_NE(host.open(), nullptr);
    void* data = nullptr;
    const vst::intptr size = host.dispatch(vst::effGetChunk, 0, 0, &data);
    // Fatal on purpose: the copy below and the write at offset 436 both depend on this size.
    ASSERT_EQ(size, 560);
    // effGetChunk hands out a pointer to memory the plug-in owns, so the bytes are copied before
    // another call can change or free them.
    std::vector<std::uint8_t> saved(static_cast<const std::uint8_t*>(data),
                                    static_cast<const std::uint8_t*>(data) + size);
    const float volume = 0.25f; // parameter 83, stored at offset 436
    // The state is a plain byte array, so the float goes in by memcpy rather than through a cast
    // pointer. It fills bytes 436 to 439.
    std::memcpy(saved.data() + 436, &volume, sizeof volume);

    // A state that is taken returns its full size and a refused one returns 0; the number of
    // display updates must follow that answer.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> chunk;
        vst::intptr taken;
        int updates;
    };
    std::vector<std::uint8_t> wrongVersion = saved;
    wrongVersion[0] = 4;
    const Case cases[] = {
        {"a state taken", saved, 560, 1},
        {"a state of a wrong size", std::vector<std::uint8_t>(saved.begin(), saved.end() - 1), 0,
         0},
        {"a state of a wrong version", wrongVersion, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dispatcher needs a writable pointer, while the cases are const.
        std::vector<std::uint8_t> chunk = c.chunk;
        // Update calls from the previous case must not be counted again.
        host.calls.clear();
        EXPECT_EQ(host.dispatch(vst::effSetChunk, 0, static_cast<vst::intptr>(chunk.size()),
                                chunk.data()),
                  c.taken);
        EXPECT_EQ(host.count(vst::audioMasterUpdateDisplay), c.updates);
        if (c.updates > 0) {
            // 0.25 is exact in binary, so comparing for equality is sound as long as the value
            // passes through unscaled.
            EXPECT_EQ(host.getParameter(83), volume);
        }
    }
    host.close();
}

} // namespace
