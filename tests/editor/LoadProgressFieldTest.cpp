// The "soundfont file" field follows a bank load that runs on another thread (here the loader
// thread, for automation): it shows "0: loading N %" while the load is held part way, and the
// bank's name once the load has ended; the editor's idle goes on meanwhile.
#include "EditorRig.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "soundfont/LoadProgress.h"

namespace kv9::test {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::thread::id> heldThread{};
std::atomic<bool> held{false};
std::atomic<bool> released{false};

// The first thread that reports waits at its first report until the test lets it go (at most
// ten seconds).
void holdFirstLoad(LoadProgress&)
{
    std::thread::id none{};
    heldThread.compare_exchange_strong(none, std::this_thread::get_id());
    if (heldThread.load() != std::this_thread::get_id() || held.exchange(true)) return;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (!released.load() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(LoadProgressField, TheFileFieldShowsALoadOnAnotherThread)
{
    const std::string big =
        SoundFontBuilder::sineBank(441.0, 60, 44100, 6u << 20).writeTemp("field-progress.sf2");
    ScriptedDialogs dialogs;
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    ASSERT_EQ(EditorRig::current(e.editor->fileField()), SoundFontEditor::kNoBankText);

    LoadProgress::setObserver(&holdFirstLoad);
    e.rig.render(256); // this thread is the host's audio thread from now on
    e.rig.plugin->setFilePath(big.c_str(), 0);
    e.rig.set(kParamFile, 1.0f); // left to the loader thread
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (!held.load() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held.load());

    e.idle(2);
    const int percent = e.rig.plugin->loadPermille() / 10;
    EXPECT_GT(percent, 0);
    EXPECT_LT(percent, 100);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()),
              "0: loading " + std::to_string(percent) + " %");

    released.store(true);
    const Clock::time_point done = Clock::now() + std::chrono::seconds(10);
    while (e.rig.plugin->loadingPercent() >= 0 && Clock::now() < done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    LoadProgress::setObserver(nullptr);
    while (!e.rig.plugin->loaderIdle() && Clock::now() < done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    e.rig.render(256);
    e.idle(2);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), "0: field-progress.sf2");
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    e.close();
}

} // namespace
} // namespace kv9::test
