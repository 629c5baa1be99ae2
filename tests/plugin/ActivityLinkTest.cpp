// The hand-over of the editor's activity display to the audio thread: a flash reaches the display
// that is set and none reaches it once it is cleared, and clearing waits for a flash still inside
// the display, so that the display may be destroyed as soon as the clear returns (ThreadSanitizer
// and AddressSanitizer stages see any flash that reaches a destroyed display).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "plugin/ActivityLink.h"

namespace kv9::test {
namespace {

class CountingDisplay final : public ActivityDisplay {
public:
    void flashActivity(int part) override
    {
        lastPart.store(part);
        count.fetch_add(1);
    }
    std::atomic<int> count{0};
    std::atomic<int> lastPart{-1};
};

// Holds the flash inside itself until released.
class HeldDisplay final : public ActivityDisplay {
public:
    void flashActivity(int) override
    {
        inside.store(true);
        while (!released.load())
            std::this_thread::yield();
    }
    std::atomic<bool> inside{false};
    std::atomic<bool> released{false};
};

TEST(ActivityLink, AFlashReachesTheDisplaySetAndNoneAfterItIsCleared)
{
    ActivityLink link;
    CountingDisplay display;
    link.flash(0); // none set: nobody is told
    link.set(&display);
    link.flash(3);
    EXPECT_EQ(display.count.load(), 1);
    EXPECT_EQ(display.lastPart.load(), 3);
    link.clear();
    link.flash(0);
    EXPECT_EQ(display.count.load(), 1);
    link.clear(); // twice is harmless
}

TEST(ActivityLink, ClearWaitsForAFlashStillInsideTheDisplay)
{
    ActivityLink link;
    HeldDisplay display;
    link.set(&display);
    std::thread audio([&] { link.flash(0); });
    while (!display.inside.load())
        std::this_thread::yield();
    std::atomic<bool> cleared{false};
    std::thread gui([&] {
        link.clear();
        cleared.store(true);
    });
    // However long the flash stays inside, the clear does not return before it leaves.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cleared.load());
    display.released.store(true);
    gui.join();
    audio.join();
    EXPECT_TRUE(cleared.load());
}

TEST(ActivityLink, DisplaysComeAndGoWhileTwoThreadsFlash)
{
    ActivityLink link;
    std::atomic<bool> stop{false};
    auto flasher = [&] {
        while (!stop.load())
            link.flash(0);
    };
    std::thread first(flasher);
    std::thread second(flasher);
    for (int cycle = 0; cycle < 200; ++cycle) {
        auto display = std::make_unique<CountingDisplay>();
        link.set(display.get());
        while (display->count.load() == 0)
            std::this_thread::yield();
        link.clear();
        const int seen = display->count.load();
        std::this_thread::yield();
        EXPECT_EQ(display->count.load(), seen) << cycle;
        display.reset(); // destroyed while the threads go on flashing
    }
    stop.store(true);
    first.join();
    second.join();
}

} // namespace
} // namespace kv9::test
