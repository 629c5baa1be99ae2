// Cost of the editor's X11 window on the GUI thread, on a private Xvfb server started by the
// benchmark (the figures of a real server and display differ, but the client side, the copy
// into the request and the protocol traffic are the same):
//   present_full      a whole 380 x 212 frame through XPutImage, as the frame's full redraw
//                     shows it; with the round trip that proves the server has taken it
//   present_full_565  the same on a 16-bit screen, where every pixel is converted
//   round_trip        the round trip alone, to subtract from the figures above
//   idle_nothing      the frame's idle with nothing dirty and no event: what a host pays for
//                     each idle call of an open editor at rest
//   redraw_full       the frame's idle after the whole panel was marked dirty: draw and present
#include "XvfbServer.h"

#include "gui/Toolkit.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace kv9::gui;

constexpr int kWidth = 380;
constexpr int kHeight = 212;

struct NoEvents : WindowEvents {
    void onMouseDown(const MouseEvent&) override {}
    void onMouseMove(const MouseEvent&) override {}
    void onMouseUp(const MouseEvent&) override {}
    void onWheel(const MouseEvent&, float) override {}
    bool onKeyDown(const KeyEvent&) override { return false; }
    bool onKeyUp(const KeyEvent&) override { return false; }
    void onExpose(const CRect&) override {}
};

// A private server and a host window on it, for one benchmark.
struct Screen {
    explicit Screen(int depth) : server(1024, 768, depth)
    {
        if (!server.running()) return;
        display = XOpenDisplay(nullptr);
        if (!display) return;
        host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0,
                                   0);
        XMapWindow(display, host);
        XSync(display, False);
    }
    ~Screen()
    {
        if (display) XCloseDisplay(display);
    }
    bool ready() const { return display && host; }
    void* parent() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(host)); }

    kv9test::XvfbServer server;
    Display* display = nullptr;
    Window host = 0;
};

FrameBuffer pattern()
{
    FrameBuffer picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.row(y)[x] = 0xff000000u | std::uint32_t(x * 0x10101 + y * 0x30507);
    return picture;
}

void presentFull(benchmark::State& state, int depth)
{
    Screen screen(depth);
    if (!screen.ready()) {
        state.SkipWithError("no private X server (is Xvfb installed?)");
        return;
    }
    NoEvents events;
    std::unique_ptr<NativeWindow> window =
        createNativeWindow(screen.parent(), kWidth, kHeight, events);
    const FrameBuffer picture = pattern();
    for (auto _ : state) {
        window->present(picture, CRect(0, 0, kWidth, kHeight));
        // A round trip on the window's own connection: the server has handled the image.
        benchmark::DoNotOptimize(window->screenPosition());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}

void BM_present_full(benchmark::State& state)
{
    presentFull(state, 24);
}
BENCHMARK(BM_present_full)->Unit(benchmark::kMicrosecond);

void BM_present_full_565(benchmark::State& state)
{
    presentFull(state, 16);
}
BENCHMARK(BM_present_full_565)->Unit(benchmark::kMicrosecond);

void BM_round_trip(benchmark::State& state)
{
    Screen screen(24);
    if (!screen.ready()) {
        state.SkipWithError("no private X server (is Xvfb installed?)");
        return;
    }
    NoEvents events;
    std::unique_ptr<NativeWindow> window =
        createNativeWindow(screen.parent(), kWidth, kHeight, events);
    for (auto _ : state)
        benchmark::DoNotOptimize(window->screenPosition());
}
BENCHMARK(BM_round_trip)->Unit(benchmark::kMicrosecond);

// A frame with the panel, a knob and a menu, as the editor's frame holds them.
struct PanelFrame {
    explicit PanelFrame(void* parent)
    {
        frame = new CFrame(CRect(0, 0, kWidth, kHeight), parent, nullptr, 1);
        CBitmap* panel = new CBitmap(128);
        frame->setBackground(panel);
        panel->forget();
        CBitmap* strip = new CBitmap(133);
        const int h = strip->getHeight() / 29;
        for (int i = 0; i < 14; ++i) {
            auto* knob =
                new CAnimKnob(CRect(10 + i * 25, 60, 10 + i * 25 + strip->getWidth(), 60 + h),
                              nullptr, i, 29, h, strip);
            knob->setValue(float(i) / 13.0f);
            frame->addView(knob);
        }
        strip->forget();
        frame->setDirty(true);
        frame->idle();
    }
    ~PanelFrame() { frame->forget(); }
    CFrame* frame;
};

void BM_idle_nothing(benchmark::State& state)
{
    Screen screen(24);
    if (!screen.ready()) {
        state.SkipWithError("no private X server (is Xvfb installed?)");
        return;
    }
    PanelFrame panel(screen.parent());
    // Let the first exposure arrive and be answered.
    for (int i = 0; i < 20; ++i)
        panel.frame->idle();
    for (auto _ : state)
        panel.frame->idle();
}
BENCHMARK(BM_idle_nothing)->Unit(benchmark::kMicrosecond);

void BM_redraw_full(benchmark::State& state)
{
    Screen screen(24);
    if (!screen.ready()) {
        state.SkipWithError("no private X server (is Xvfb installed?)");
        return;
    }
    PanelFrame panel(screen.parent());
    for (auto _ : state) {
        panel.frame->setDirty(true);
        panel.frame->idle();
        benchmark::DoNotOptimize(panel.frame->getNativeWindow()->screenPosition());
    }
}
BENCHMARK(BM_redraw_full)->Unit(benchmark::kMicrosecond);

} // namespace
