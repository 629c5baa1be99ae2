// A restore (effSetChunk) and a host thread's change of the file parameter leave the bank's
// load to the loader thread and return while it runs. The load is held at a latch (the load
// progress observer) until the test lets it go, so each case sees the plug-in in the middle of
// a load: what the call returned, what real-time blocks play meanwhile, what an offline block
// waits for, what a second restore or the plug-in's end does to the held load.
#include "PluginRig.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "soundfont/LoadProgress.h"
#include "soundfont/SoundFontBank.h"

namespace kv9::test {
namespace {

using Clock = std::chrono::steady_clock;

// Every progress report of a load waits here until the latch is opened or the load is told to
// stop (at most ten seconds, so a fault fails the test instead of hanging it).
std::atomic<bool> latchOpen{true};
std::atomic<int> heldReports{0};

void holdAtLatch(LoadProgress& progress)
{
    if (latchOpen.load()) return;
    heldReports.fetch_add(1);
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (!latchOpen.load() && !progress.cancelled() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waits until a load reports at the closed latch.
// The new bank's sine is an octave above the old one's.
constexpr int kOldCrossings = 44;
constexpr int kNewCrossings = 88;

bool loadHeld()
{
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (heldReports.load() == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return heldReports.load() > 0;
}

class BackgroundRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        latchOpen.store(true);
        heldReports.store(0);
        LoadProgress::setObserver(&holdAtLatch);
    }
    void TearDown() override
    {
        latchOpen.store(true);
        LoadProgress::setObserver(nullptr);
        rigHostReaction = nullptr;
        rigProcessLevel = vst::kVstProcessLevelUser;
    }
    void closeLatch()
    {
        heldReports.store(0);
        latchOpen.store(false);
    }

    // A state naming `bank` with the file switch on and the volume at `volume`.
    static std::vector<std::uint8_t> stateWith(const std::string& bank, float volume = 1.0f)
    {
        PluginRig defaults(false);
        std::vector<std::uint8_t> chunk = defaults.getChunk();
        std::fill(chunk.begin() + 152, chunk.begin() + 152 + kPathLength, 0);
        std::memcpy(chunk.data() + 152, bank.data(), bank.size());
        const float on = 1.0f;
        std::memcpy(chunk.data() + 412, &on, sizeof on);
        std::memcpy(chunk.data() + valueOffsetOf(kParamVolume), &volume, sizeof volume);
        return chunk;
    }
    // effSetChunk as a host calls it: no waiting for the loader.
    static vst::intptr restore(PluginRig& rig, std::vector<std::uint8_t>& chunk)
    {
        return rig.dispatch(vst::effSetChunk, 0, static_cast<vst::intptr>(chunk.size()),
                            chunk.data());
    }
    // Sign changes of a note of key 60 held a tenth of a second (0 for silence); the two banks
    // give kOldCrossings and kNewCrossings.
    static int crossingsOfNote(PluginRig& rig)
    {
        rig.midi(0x90, 60, 100);
        const std::vector<float> out = rig.render(4410);
        rig.midi(0x80, 60, 0);
        rig.render(2048);
        int crossings = 0;
        for (std::size_t i = 1; i < out.size(); ++i)
            if ((out[i - 1] < 0.0f) != (out[i] < 0.0f) && std::fabs(out[i]) > 1e-6f) ++crossings;
        return crossings;
    }

    // The bank held before (441 Hz, small) and the one the restore names (882 Hz, 6 MB, so its
    // load reports progress at the latch).
    const std::string oldBank = sineBankFile("background-old.sf2", 441.0);
    const std::string newBank =
        SoundFontBuilder::sineBank(882.0, 60, 44100, 3u << 20).writeTemp("background-new.sf2");
};

::testing::AssertionResult near(int crossings, int expected)
{
    if (crossings > expected - 10 && crossings < expected + 10)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << crossings << " sign changes, not about " << expected;
}

// The call returns while the load is held; real-time blocks meanwhile play the bank held
// before, with the values the restore stored already readable; once the load is let go the
// restored bank plays.
TEST_F(BackgroundRestore, ARestoreReturnsWhileItsLoadRunsAndTheOldBankPlaysMeanwhile)
{
    ScriptedDialogs dialogs;
    PluginRig rig(false);
    rig.start();
    rig.render(256); // the test's thread is the audio thread from now on
    std::vector<std::uint8_t> first = stateWith(oldBank);
    EXPECT_EQ(rig.setChunk(first), 560);
    ASSERT_TRUE(near(crossingsOfNote(rig), kOldCrossings)) << "the old bank plays";

    closeLatch();
    std::vector<std::uint8_t> chunk = stateWith(newBank, 0.5f);
    EXPECT_EQ(restore(rig, chunk), 560);
    ASSERT_TRUE(loadHeld()) << "the loader began the load";
    EXPECT_FALSE(rig.plugin->loadSettled());
    EXPECT_EQ(rig.get(kParamVolume), 0.5f);
    EXPECT_EQ(rig.get(kParamFile), 1.0f);
    EXPECT_STREQ(rig.state().path(0), newBank.c_str());
    EXPECT_GE(rig.dispatch(vst::effVendorSpecific, kVendorLoadProgressIndex), 0);
    EXPECT_EQ(rig.getChunk(), chunk) << "the host saves what it restored";
    // The values stored before the bank reach the part at the next block's end, as they did
    // while a restore loaded on the host's thread; the note after that plays the old bank.
    rig.render(512);
    EXPECT_TRUE(near(crossingsOfNote(rig), kOldCrossings))
        << "real time plays the old bank meanwhile";

    latchOpen.store(true);
    rig.settle();
    EXPECT_EQ(rig.dispatch(vst::effVendorSpecific, kVendorLoadProgressIndex), -1);
    EXPECT_TRUE(near(crossingsOfNote(rig), kNewCrossings)) << "the restored bank plays";
    EXPECT_EQ(rig.get(kParamVolume), 0.5f);
    EXPECT_TRUE(dialogs.messages.empty());
}

// A host thread's change of the file parameter returns while the load it asked for is held,
// and reads back the value it set; the bank plays once the load is let go.
TEST_F(BackgroundRestore, AHostThreadsFileChangeReturnsWhileItsLoadRuns)
{
    PluginRig rig(false);
    rig.start();
    rig.plugin->setFilePath(newBank.c_str(), 0);
    closeLatch();
    std::thread host([&] { rig.set(kParamFile, 1.0f); });
    host.join();
    ASSERT_TRUE(loadHeld()) << "the loader began the load";
    EXPECT_EQ(rig.get(kParamFile), 1.0f) << "the host reads back what it asked for";
    EXPECT_EQ(crossingsOfNote(rig), 0) << "no bank yet: silence";
    latchOpen.store(true);
    rig.settle();
    EXPECT_TRUE(near(crossingsOfNote(rig), kNewCrossings));
}

// A host that renders offline: the first block after the restore waits for its load, so the
// first notes play from the restored bank. The latch opens only when the plug-in asks the host
// for its process level (from the block), so a block that did not wait would render before
// the bank exists.
TEST_F(BackgroundRestore, OfflineBlocksWaitForTheRestoredBank)
{
    PluginRig rig(false);
    rig.start();
    rigProcessLevel = vst::kVstProcessLevelOffline;
    std::atomic<int> asked{0};
    const std::thread::id audio = std::this_thread::get_id();
    rigHostReaction = [&](vst::int32 opcode, vst::int32) {
        if (opcode != vst::audioMasterGetCurrentProcessLevel) return;
        if (std::this_thread::get_id() != audio) return; // the restore's own question
        asked.fetch_add(1);
        latchOpen.store(true);
    };
    rig.render(256);
    closeLatch();
    std::vector<std::uint8_t> chunk = stateWith(newBank);
    std::thread host([&] { EXPECT_EQ(restore(rig, chunk), 560); });
    host.join();
    ASSERT_TRUE(loadHeld());
    EXPECT_TRUE(near(crossingsOfNote(rig), kNewCrossings))
        << "the first note plays the restored bank";
    EXPECT_GT(asked.load(), 0);

    // Without a pending load the host is not asked at all.
    asked.store(0);
    rig.render(1024);
    EXPECT_EQ(asked.load(), 0);
}

// A host that does not answer the process level query (Ardour 7's VST 2 host, also during an
// export) cannot make a block wait: its restore loads the bank before it returns, so an export
// right after a project load plays from the first note.
TEST_F(BackgroundRestore, AHostThatCannotTellOfflineGetsTheBankBeforeTheRestoreReturns)
{
    rigProcessLevel = vst::kVstProcessLevelUnknown;
    PluginRig rig(false);
    rig.start();
    rig.render(256);
    std::vector<std::uint8_t> chunk = stateWith(newBank);
    EXPECT_EQ(restore(rig, chunk), 560);
    EXPECT_TRUE(rig.plugin->loadSettled());
    EXPECT_TRUE(near(crossingsOfNote(rig), kNewCrossings));
}

// A second restore while the first one's load is held: it returns at once (the held load is
// stopped), and only the second state is carried out.
TEST_F(BackgroundRestore, ALaterRestoreReplacesOneStillLoading)
{
    PluginRig rig(false);
    rig.start();
    rig.render(256);
    closeLatch();
    std::vector<std::uint8_t> first = stateWith(newBank, 0.25f);
    EXPECT_EQ(restore(rig, first), 560);
    ASSERT_TRUE(loadHeld());
    std::vector<std::uint8_t> second = stateWith(oldBank, 0.75f);
    std::thread host([&] { EXPECT_EQ(restore(rig, second), 560); });
    host.join(); // returns although the latch stays closed: the held load was stopped
    latchOpen.store(true);
    rig.settle();
    EXPECT_STREQ(rig.state().path(0), oldBank.c_str());
    EXPECT_EQ(rig.get(kParamVolume), 0.75f);
    EXPECT_EQ(rig.get(kParamFile), 1.0f);
    EXPECT_TRUE(near(crossingsOfNote(rig), kOldCrossings)) << "the second restore's bank plays";
    EXPECT_EQ(rig.getChunk(), second);
}

// The plug-in closed while its restore's load is held and a file change waits behind it: the
// load stops, nothing is carried out later, and every bank is released.
TEST_F(BackgroundRestore, ClosingDuringAQueuedRestoreIsClean)
{
    {
        PluginRig rig(false);
        rig.start();
        rig.render(256);
        closeLatch();
        std::vector<std::uint8_t> chunk = stateWith(newBank);
        EXPECT_EQ(restore(rig, chunk), 560);
        ASSERT_TRUE(loadHeld());
        std::thread host([&] { rig.set(kParamFile, 0.0f); });
        host.join();
        EXPECT_FALSE(rig.plugin->loadSettled());
        rig.stop();
        rig.plugin.reset(); // the latch stays closed: only the cancel ends the held load
    }
    EXPECT_EQ(SoundFontBank::liveCount(), 0);
}

} // namespace
} // namespace kv9::test
