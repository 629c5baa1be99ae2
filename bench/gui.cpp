// The editor toolkit's drawing costs: a full redraw of the 380 x 212 panel with every control of
// the panel, one knob turned, and an idle call with nothing dirty, at 100 % and 200 %.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

#include "gui/Toolkit.h"

namespace {

using namespace kv9::gui;

// Swallows value changes: the knobs, menus and buttons are built with a pointer to a listener, and
// these benchmarks have no effect to pass a value on to.
struct NoListener : CControlListener {
    void valueChanged(CDrawContext*, CControl*) override {}
};

// The panel's controls at their places, on the real artwork.
struct Panel {
    // scale is 1 or 2, for 100 % and 200 %; the rectangles below stay in unscaled panel units at
    // either scale.
    explicit Panel(int scale) : frame(new CFrame(CRect(0, 0, 380, 212), nullptr, nullptr, scale))
    {
        // Bitmaps are reference counted: forget() gives up the creator's reference once the frame
        // or a view holds its own, so the last holder frees the bitmap.
        CBitmap* background = new CBitmap(128);
        frame->setBackground(background);
        background->forget();
        // One strip serves all eleven knobs, so the reference taken here is dropped only after the
        // loop has built the last of them.
        CBitmap* strip = new CBitmap(133);
        const int knobs[][2] = {{10, 24},  {55, 24},  {100, 24}, {195, 24}, {240, 24}, {285, 24},
                                {330, 24}, {195, 72}, {240, 72}, {285, 72}, {330, 72}};
        for (const auto& k : knobs) {
            auto* knob = new CAnimKnob(CRect(k[0], k[1], k[0] + 30, k[1] + 30), &listener, 83, 29,
                                       30, strip);
            knob->setValue(0.5f);
            frame->addView(knob);
            // Keeps the knob at (10, 24), the one oneKnobTurned moves.
            if (!firstKnob) firstKnob = knob;
        }
        strip->forget();
        CBitmap* small = new CBitmap(143);
        for (int x : {10, 55, 100}) {
            auto* display = new CParamDisplay(CRect(x, 57, x + 30, 71), small);
            display->setFont(kNormalFontVerySmall);
            display->setTransparency(true);
            display->setValue(0.5f);
            frame->addView(display);
        }
        // An id of 0 means a menu without a bitmap: {0, 20, 3, 55, 17, 4} gives a bare 35 x 14
        // menu with four entries.
        struct Menu {
            int id, left, top, right, bottom, entries;
        };
        const Menu menus[] = {{141, 10, 153, 145, 167, 1},    {140, 183, 153, 373, 167, 128},
                              {143, 149, 153, 179, 167, 128}, {141, 10, 121, 145, 135, 2},
                              {0, 20, 3, 55, 17, 4},          {0, 55, 3, 90, 17, 2},
                              {0, 90, 3, 125, 17, 10},        {0, 125, 3, 160, 17, 4},
                              {143, 10, 89, 40, 103, 8},      {143, 55, 89, 85, 103, 49},
                              {143, 100, 89, 130, 103, 25},   {142, 183, 121, 243, 135, 4},
                              {142, 247, 121, 307, 135, 2},   {142, 312, 121, 372, 135, 5}};
        for (const Menu& m : menus) {
            CBitmap* bitmap = m.id ? new CBitmap(m.id) : nullptr;
            auto* menu = new COptionMenu(CRect(m.left, m.top, m.right, m.bottom), &listener, 0,
                                         bitmap, nullptr, kCheckStyle);
            menu->setFont(kNormalFontVerySmall);
            menu->setTransparency(true);
            char text[32];
            for (int i = 0; i < m.entries; ++i) {
                // The longest text is "127: Entry", well within the 32 bytes.
                std::snprintf(text, sizeof text, "%d: Entry", i);
                menu->addEntry(text);
            }
            menu->setCurrent(0);
            frame->addView(menu);
            if (bitmap) bitmap->forget();
        }
        for (int b = 0; b < 6; ++b) {
            CBitmap* bitmap = new CBitmap(134 + b);
            // The buttons are not created in left-to-right order: b = 2 takes bitmap 136 and
            // stands at x = 312, left of b = 0 at 328.
            const int left[] = {328, 344, 312, 360, 273, 289};
            auto* button = new CKickButton(CRect(left[b], 172, left[b] + 14, 186), &listener,
                                           124 + b, 14, bitmap);
            button->setTransparency(true);
            frame->addView(button);
            bitmap->forget();
        }
        CBitmap* on = new CBitmap(144);
        CBitmap* off = new CBitmap(145);
        frame->addView(new CVuMeter(CRect(160, 124, 168, 132), on, off, 1, kVertical));
        on->forget();
        off->forget();
        small->forget();
        // Draws what building the panel left dirty, so that this first drawing is not counted in
        // the timed loops and idleNothingDirty starts with nothing to draw.
        frame->idle();
    }
    // Runs before the members are destroyed, so the listener is still there while the frame lets
    // go of its views.
    ~Panel() { frame->forget(); }
    NoListener listener;
    CFrame* frame;
    // Borrowed from the frame, which owns the view; not to be forgotten here.
    CAnimKnob* firstKnob = nullptr;
};

void fullRedraw(benchmark::State& state)
{
    Panel panel(int(state.range(0)));
    for (auto _ : state) {
        // Needed in every iteration, since a redraw leaves nothing dirty for the next one.
        panel.frame->setDirty(true);
        panel.frame->redrawDirty();
        benchmark::DoNotOptimize(panel.frame->getFrameBuffer().pixels());
    }
}
BENCHMARK(fullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void oneKnobTurned(benchmark::State& state)
{
    Panel panel(int(state.range(0)));
    float v = 0.0f;
    for (auto _ : state) {
        // Steps 0.05, 0.1 and so on, then back to 0, so each iteration sets a value different from
        // the last and the knob has to be drawn again.
        v = v >= 1.0f ? 0.0f : v + 0.05f;
        panel.firstKnob->setValue(v);
        panel.frame->idle();
    }
}
BENCHMARK(oneKnobTurned)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void idleNothingDirty(benchmark::State& state)
{
    // Built outside the loop, so loading bitmaps and filling menus is not timed.
    Panel panel(int(state.range(0)));
    for (auto _ : state)
        panel.frame->idle();
}
BENCHMARK(idleNothingDirty)->Arg(1)->Arg(2);

// The editor's idle after a postUpdate with nothing changed: every view's flag is looked at.
void idleAfterPostUpdate(benchmark::State& state)
{
    Panel panel(int(state.range(0)));
    for (auto _ : state) {
        // Asked for again before each idle, so that every iteration pays for the walk over the
        // views and not just the first.
        panel.frame->requestUpdate();
        panel.frame->idle();
    }
}
BENCHMARK(idleAfterPostUpdate)->Arg(1)->Arg(2);

} // namespace
