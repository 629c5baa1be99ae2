// The VST 3 editor in a Windows host's window (run under wine by the Windows stages): the view
// attaches to an HWND of the test's, its periodic work runs from a timer of the GUI thread (a
// Windows host offers no run loop), and a knob drag, sent to the editor's window as the mouse
// messages Windows sends, reaches the host as one edit gesture.
#if defined(KV9_VST3_BUNDLE) && defined(_WIN32)

#include "Vst3Host.h"
#include "vst3/Vst3Ids.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace kv9test;
using namespace vst3;
namespace ids = kv9::vst3ids;

constexpr ParamID kVolume = 83;
constexpr int kKnobX = 25; // the volume knob's centre, panel pixels
constexpr int kKnobY = 39;

// Dispatches the thread's messages (the view's timer among them) until `done` holds.
bool pumpUntil(const std::function<bool()>& done, int milliseconds = 10000)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(5);
    }
}

void pumpFor(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    pumpUntil([&] { return std::chrono::steady_clock::now() > end; }, milliseconds + 1000);
}

int count(const Vst3Instance& plugin, HandlerCall::Kind kind)
{
    int n = 0;
    for (const HandlerCall& c : plugin.handler.calls)
        if (c.kind == kind && c.id == kVolume) ++n;
    return n;
}

TEST(Vst3WindowsEditor, OpensInTheHostsWindowRunsOnItsOwnTimerAndReportsAKnobDrag)
{
    Vst3Module module(KV9_VST3_BUNDLE);
    ASSERT_TRUE(module.loaded()) << module.error();
    Vst3Instance plugin(module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    ASSERT_TRUE(plugin.start(44100.0, 512)); // the panel, not the standby page

    IPlugView* view = plugin.controller->createView(kEditorViewType);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_NE(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    PlugFrame frame;
    frame.offerRunLoop = false;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);

    HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                size.right + 40, size.bottom + 60, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(view->attached(host, kPlatformTypeHWND), kResultOk);
    HWND editor = GetWindow(host, GW_CHILD);
    ASSERT_NE(editor, nullptr) << "no editor window in the host's";

    pumpFor(200);
    const double before = plugin.controller->getParamNormalized(kVolume);
    SendMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kKnobX, kKnobY));
    pumpFor(60);
    for (int dy = 10; dy <= 40; dy += 10) {
        SendMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kKnobX, kKnobY + dy));
        pumpFor(40);
    }
    SendMessageA(editor, WM_LBUTTONUP, 0, MAKELPARAM(kKnobX, kKnobY + 40));
    // Only the view's timer runs the editor's work: the edits arrive through it.
    ASSERT_TRUE(pumpUntil([&] { return count(plugin, HandlerCall::kEnd) > 0; }))
        << "the drag did not end as an edit";
    EXPECT_EQ(count(plugin, HandlerCall::kBegin), 1);
    EXPECT_GT(count(plugin, HandlerCall::kPerform), 0);
    EXPECT_NEAR(plugin.controller->getParamNormalized(kVolume), before - 0.2, 0.011);

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
    view->setFrame(nullptr);
    view->release();
    DestroyWindow(host);
    plugin.stop();
}

} // namespace

#endif
