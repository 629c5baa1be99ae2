// A load running on the loader thread (automation of the file parameter) stops promptly when
// something replaces it: the plug-in going, the user's next choice, File > Close. The load is
// held at its first progress report until it is told to stop, so each case shows that the stop
// reaches it, that it ends without finishing, and what the part holds afterwards.
#include "PluginRig.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "plugin/PluginEditorHost.h"
#include "soundfont/LoadProgress.h"
#include "soundfont/SoundFontBank.h"

namespace kv9::test {
namespace {

using Clock = std::chrono::steady_clock;

// The load held: the first thread that reports waits there until its load is cancelled (at
// most ten seconds, so a fault fails the test instead of hanging it).
std::atomic<std::thread::id> heldThread{};
std::atomic<bool> held{false};
std::atomic<bool> sawStop{false};
std::atomic<int> lastHeldPermille{0};

void holdFirstLoad(LoadProgress& progress)
{
    std::thread::id none{};
    heldThread.compare_exchange_strong(none, std::this_thread::get_id());
    if (heldThread.load() != std::this_thread::get_id()) return;
    lastHeldPermille.store(progress.permille());
    if (held.exchange(true)) return;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (!progress.cancelled() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawStop.store(progress.cancelled());
}

enum class Replacement { destroy, openAnother, close };

TEST(LoadCancel, ALoaderLoadStopsForWhatReplacesIt)
{
    const std::string big =
        SoundFontBuilder::sineBank(441.0, 60, 44100, 6u << 20).writeTemp("load-cancel-big.sf2");
    const std::string small = sineBankFile("load-cancel-small.sf2", 882.0);
    const struct {
        const char* name;
        Replacement replacement;
    } cases[] = {{"the plug-in closes", Replacement::destroy},
                 {"the user opens another bank", Replacement::openAnother},
                 {"the user closes the bank", Replacement::close}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogs dialogs;
        heldThread.store(std::thread::id{});
        held.store(false);
        sawStop.store(false);
        LoadProgress::setObserver(&holdFirstLoad);
        auto rig = std::make_unique<PluginRig>(false);
        rig->start();
        rig->render(256); // this thread is the host's audio thread from now on
        rig->plugin->setFilePath(big.c_str(), 0);
        rig->set(kParamFile, 1.0f); // left to the loader thread
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
        while (!held.load() && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(held.load()) << "the loader began the load";
        // A host may ask how far it has come, from any thread.
        EXPECT_EQ(rig->dispatch(vst::effVendorSpecific, kVendorLoadProgressIndex),
                  rig->plugin->loadPermille() / 10);

        PluginEditorHost host(*rig->plugin);
        switch (c.replacement) {
        case Replacement::destroy:
            rig->stop();
            rig->plugin.reset();
            break;
        case Replacement::openAnother: {
            std::thread gui([&] { host.openFile(small.c_str(), 0); });
            gui.join();
            break;
        }
        case Replacement::close: {
            std::thread gui([&] { host.setParameterAutomated(kParamFile, 0.0f); });
            gui.join();
            break;
        }
        }
        EXPECT_TRUE(sawStop.load()) << "the stop reached the running load";
        EXPECT_LT(lastHeldPermille.load(), LoadProgress::kWhole) << "it ended unfinished";
        LoadProgress::setObserver(nullptr);
        if (rig->plugin) {
            const Clock::time_point idle = Clock::now() + std::chrono::seconds(10);
            while (!rig->plugin->loaderIdle() && Clock::now() < idle)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            rig->render(256);
            EXPECT_EQ(rig->dispatch(vst::effVendorSpecific, kVendorLoadProgressIndex), -1);
            if (c.replacement == Replacement::openAnother) {
                EXPECT_EQ(std::string(rig->state().path(0)), small);
                EXPECT_EQ(rig->get(kParamFile), 1.0f);
                EXPECT_GT(rig->noteLevel(), 0.001);
            } else {
                EXPECT_EQ(rig->get(kParamFile), 0.0f);
                EXPECT_LT(rig->noteLevel(), 1e-6);
            }
            EXPECT_TRUE(dialogs.messages.empty()) << "a stopped load tells nobody";
        }
        rig.reset();
        EXPECT_EQ(SoundFontBank::liveCount(), 0);
    }
}

} // namespace
} // namespace kv9::test
