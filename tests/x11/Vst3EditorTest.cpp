// The VST 3 bundle's editor in a real X11 window, as a Linux VST 3 host shows it: the view is
// created by the controller, given the host's frame (with its run loop), asked its size and
// attached to the host's window by its X11 window id; the editor's periodic work runs only in
// the run loop's timer, which the test calls as the host's loop would. A knob drag through
// XTest reaches the host as one edit gesture on the parameter.
#if defined(KV9_VST3_BUNDLE)

#include "X11TestSupport.h"

#include "Vst3Host.h"
#include "vst3/Vst3Ids.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace {

using kv9test::HandlerCall;
using kv9test::PlugFrame;
using kv9test::TestDisplay;
using kv9test::Vst3Instance;
using kv9test::Vst3Module;
using namespace vst3;
namespace ids = kv9::vst3ids;

constexpr int kWidth = 380;
constexpr int kHeight = 212;
constexpr ParamID kVolume = 83;
// The volume knob's centre in panel pixels.
constexpr int kKnobX = 25;
constexpr int kKnobY = 39;

void* asParent(Window w)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w));
}

int count(const Vst3Instance& plugin, HandlerCall::Kind kind, ParamID id)
{
    int n = 0;
    for (const HandlerCall& c : plugin.handler.calls)
        if (c.kind == kind && c.id == id) ++n;
    return n;
}

class Vst3EditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        KV9_REQUIRE_XVFB(server);
        test = std::make_unique<TestDisplay>();
        ASSERT_NE(test->display(), nullptr);
        if (!test->hasXTest()) GTEST_SKIP() << "the server has no XTest extension";
        module = std::make_unique<Vst3Module>(KV9_VST3_BUNDLE);
        ASSERT_TRUE(module->loaded()) << module->error();
        plugin = std::make_unique<Vst3Instance>(*module, ids::kInstrumentClass);
        ASSERT_TRUE(plugin->ok());
    }
    void TearDown() override
    {
        if (view != nullptr) {
            view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        if (plugin && plugin->ok()) plugin->stop();
        plugin.reset();
        if (hostWindow != 0) test->destroyWindow(hostWindow);
    }
    // The editor's window is the one child of the host's and is on the screen.
    bool viewable()
    {
        Window root, parent;
        Window* children = nullptr;
        unsigned int n = 0;
        XQueryTree(test->display(), hostWindow, &root, &parent, &children, &n);
        XWindowAttributes a;
        const bool shown = n == 1 && XGetWindowAttributes(test->display(), children[0], &a) &&
                           a.map_state == IsViewable;
        if (children) XFree(children);
        return shown;
    }
    void pumpFor(std::chrono::milliseconds duration)
    {
        kv9test::pumpFor([&] { frame.runTimers(); }, duration);
    }

    kv9test::XvfbServer* server = nullptr;
    std::unique_ptr<TestDisplay> test;
    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<Vst3Instance> plugin;
    PlugFrame frame;
    IPlugView* view = nullptr;
    Window hostWindow = 0;
};

TEST_F(Vst3EditorTest, OpensInTheHostsWindowAndAKnobDragReachesTheHostAsAnEdit)
{
    view = plugin->controller->createView(kEditorViewType);
    ASSERT_NE(view, nullptr);
    // One editor at a time.
    EXPECT_EQ(plugin->controller->createView(kEditorViewType), nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_NE(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, kWidth);
    EXPECT_EQ(size.bottom - size.top, kHeight);

    // Processing runs (the editor shows its panel, not the standby page).
    ASSERT_TRUE(plugin->start(44100.0, 512));
    constexpr int kHostX = 60;
    constexpr int kHostY = 40;
    hostWindow = test->createHostWindow(kHostX, kHostY, kWidth, kHeight);
    ASSERT_NE(hostWindow, 0u);
    ASSERT_EQ(view->attached(asParent(hostWindow), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(frame.timers.size(), 1u) << "the editor's work runs in the host's run loop";
    ASSERT_TRUE(kv9test::pumpUntil([&] { frame.runTimers(); }, [&] { return viewable(); }))
        << "no editor window in the host's";

    // Drag the volume knob 40 pixels down.
    pumpFor(std::chrono::milliseconds(100));
    const double before = plugin->controller->getParamNormalized(kVolume);
    const int x = kHostX + kKnobX;
    const int y = kHostY + kKnobY;
    test->moveTo(x, y);
    test->press(1);
    pumpFor(std::chrono::milliseconds(60));
    for (int dy = 10; dy <= 40; dy += 10) {
        test->moveTo(x, y + dy);
        pumpFor(std::chrono::milliseconds(40));
    }
    test->release(1);
    ASSERT_TRUE(kv9test::pumpUntil([&] { frame.runTimers(); },
                                   [&] { return count(*plugin, HandlerCall::kEnd, kVolume) > 0; }))
        << "the drag did not end as an edit";
    EXPECT_EQ(count(*plugin, HandlerCall::kBegin, kVolume), 1);
    EXPECT_GT(count(*plugin, HandlerCall::kPerform, kVolume), 0);
    EXPECT_EQ(count(*plugin, HandlerCall::kEnd, kVolume), 1);
    // The gesture is begin, edits, end, in that order, and the last edit is the new value.
    double last = -1.0;
    bool begun = false;
    bool ended = false;
    for (const HandlerCall& c : plugin->handler.calls) {
        if (c.id != kVolume) continue;
        if (c.kind == HandlerCall::kBegin) begun = true;
        if (c.kind == HandlerCall::kPerform) {
            EXPECT_TRUE(begun && !ended);
            last = c.value;
        }
        if (c.kind == HandlerCall::kEnd) ended = true;
    }
    EXPECT_NEAR(last, before - 0.2, 0.011);
    EXPECT_DOUBLE_EQ(plugin->controller->getParamNormalized(kVolume), last);

    // Closing removes the window and the timer.
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_TRUE(kv9test::pumpUntil([] {}, [&] { return test->childCount(hostWindow) == 0; }));
}

TEST_F(Vst3EditorTest, ContentScaleTwoSelectsTheDoubleSizeEditor)
{
    view = plugin->controller->createView(kEditorViewType);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    auto* scale =
        kv9test::query<IPlugViewContentScaleSupport>(view, iid::IPlugViewContentScaleSupport);
    ASSERT_NE(scale, nullptr);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, 2 * kWidth);
    EXPECT_EQ(size.bottom - size.top, 2 * kHeight);
    ASSERT_EQ(frame.resizes.size(), 1u) << "the host is asked for the new size";
    EXPECT_EQ(frame.resizes[0].right, 2 * kWidth);

    hostWindow = test->createHostWindow(0, 0, 2 * kWidth, 2 * kHeight);
    ASSERT_EQ(view->attached(asParent(hostWindow), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(kv9test::pumpUntil([&] { frame.runTimers(); },
                                   [&] { return test->childCount(hostWindow) == 1; }));
    ASSERT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, kWidth);
    scale->release();
}

TEST_F(Vst3EditorTest, WithoutTheHostsRunLoopTheViewRefusesToAttach)
{
    view = plugin->controller->createView(kEditorViewType);
    ASSERT_NE(view, nullptr);
    frame.offerRunLoop = false;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    hostWindow = test->createHostWindow(0, 0, kWidth, kHeight);
    EXPECT_NE(view->attached(asParent(hostWindow), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_NE(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_NE(view->attached(asParent(hostWindow), "NSView"), kResultOk);
    EXPECT_EQ(test->childCount(hostWindow), 0);
}

} // namespace

#endif
