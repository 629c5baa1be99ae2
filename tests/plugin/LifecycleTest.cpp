// Construction and destruction through the entry point: a refused host, every allocation of the
// construction failing in turn, and what stays allocated afterwards (the test module counts the
// module's own allocations).
#include "PluginTestSupport.h"

#include "channel/MidiChannel.h"
#include "engine/MidiEngine.h"

using kv9test::TestHost;

namespace {

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<TestHost>(kv9test::hooksModule());
        ASSERT_TRUE(host->loaded()) << host->loadError();
        log = host->hookLog();
        ASSERT_NE(log, nullptr);
        log->failAt = 0;
        baseline = log->live;
    }
    void TearDown() override
    {
        if (log != nullptr) log->failAt = 0;
    }

    std::unique_ptr<TestHost> host;
    kv9::testhooks::Log* log = nullptr;
    std::int64_t baseline = 0;
};

TEST_F(LifecycleTest, HostVersionZeroAllocatesNothing)
{
    host->versionAnswer = 0;
    const std::int64_t before = log->allocations;
    EXPECT_EQ(host->open(), nullptr);
    EXPECT_EQ(log->allocations, before);
    EXPECT_EQ(log->live, baseline);
}

TEST_F(LifecycleTest, CloseFreesEverything)
{
    ASSERT_NE(host->open(), nullptr);
    EXPECT_GT(log->live, baseline);
    host->close();
    EXPECT_EQ(log->live, baseline);
}

TEST_F(LifecycleTest, EachFailedAllocationGivesNullOrAWholePluginAndLeaksNothing)
{
    // Count the allocations of one successful construction, then fail each of them in turn.
    const std::int64_t start = log->allocations;
    ASSERT_NE(host->open(), nullptr);
    const std::int64_t needed = log->allocations - start;
    host->close();

    // The plug-in object, its channel, both rhythm maps and the program state each make the
    // construction fail; a file-type filter that cannot be copied only keeps the one before.
    int refused = 0;
    for (std::int64_t failing = 1; failing <= needed; ++failing) {
        SCOPED_TRACE(testing::Message() << "allocation " << failing << " of " << needed);
        log->failAt = log->allocations + failing;
        vst::AEffect* effect = host->open();
        log->failAt = 0;
        if (effect == nullptr) {
            ++refused;
        } else {
            // Built all the same: it must work and free everything it holds.
            ASSERT_NE(host->engine(), nullptr);
            EXPECT_NE(host->engine()->channels[0][0], nullptr);
            char name[64] = {};
            host->dispatch(vst::effGetProgramName, 0, 0, name);
            EXPECT_STREQ(name, "kv-9");
            host->close();
        }
        EXPECT_EQ(log->live, baseline);
    }
    EXPECT_GE(refused, 5);

    // The first allocation is the plug-in object: failing it gives null.
    log->failAt = log->allocations + 1;
    EXPECT_EQ(host->open(), nullptr);
    log->failAt = 0;
    EXPECT_EQ(log->live, baseline);

    // And the module still builds a working plug-in afterwards.
    ASSERT_NE(host->open(), nullptr);
    ASSERT_NE(host->engine(), nullptr);
    EXPECT_NE(host->engine()->channels[0][0], nullptr);
}

TEST_F(LifecycleTest, AudioPathAllocatesNothing)
{
    ASSERT_NE(host->open(), nullptr);
    host->dispatch(vst::effMainsChanged, 0, 1);
    const std::int64_t before = log->allocations;
    std::vector<vst::VstMidiEvent> events;
    for (int i = 0; i < 100; ++i)
        events.push_back(TestHost::midiEvent(i, 0x90, static_cast<std::uint8_t>(i), 100));
    host->sendEvents(events);
    kv9test::StereoBuffers buffers(512, 0.0f);
    host->processReplacing(buffers.outputs(), 512);
    host->process(buffers.outputs(), 512);
    host->setParameter(83, 0.3f);
    host->processReplacing(buffers.outputs(), 512);
    EXPECT_EQ(log->allocations, before);
}

TEST_F(LifecycleTest, ConstructionLeavesTheChannelInItsStartState)
{
    ASSERT_NE(host->open(), nullptr);
    kv9::MidiEngine* engine = host->engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->portCount, 1);
    EXPECT_EQ(engine->channelsPerPort, 1);
    EXPECT_EQ(engine->rhythmMapCount, 2);
    ASSERT_NE(engine->rhythmMaps[0][0], nullptr);
    ASSERT_NE(engine->rhythmMaps[0][1], nullptr);
    const kv9::MidiChannel& channel = *engine->channels[0][0];
    EXPECT_EQ(channel.masterVolume, 127);
    EXPECT_EQ(channel.masterKeyShift, 64);
    EXPECT_EQ(channel.controllers[7], 100);
    EXPECT_EQ(channel.mode, kv9::MidiChannel::kPolyMode);
    EXPECT_TRUE(channel.listensTo(0, 0));
}

} // namespace
