// Helpers of the toolkit tests: a headless frame, a listener that records what it is told,
// bitmaps made of plain colours, mouse events, and golden pictures.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GoldenPicture.h"
#include "gui/Toolkit.h"
#include "gui/headless/HeadlessWindow.h"

namespace kv9::test {

using namespace kv9::gui;

// Records every valueChanged as (tag, value), and the edit gestures.
struct RecordingListener : CControlListener {
    void valueChanged(CDrawContext* context, CControl* control) override
    {
        changes.emplace_back(control->getTag(), control->getValue());
        control->update(context);
    }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
    std::vector<std::pair<int, float>> changes;
    int begins = 0;
    int ends = 0;
};

// A frame without a window system, forgotten at the end of the test.
struct FrameDeleter {
    void operator()(CFrame* f) const { f->forget(); }
};
using FramePtr = std::unique_ptr<CFrame, FrameDeleter>;
FramePtr makeFrame(int scale = 1, int width = 380, int height = 212);
HeadlessWindow& headless(CFrame& frame);

// A strip of `frames` frames of `width` x `frameHeight`, frame i filled with stripColor(i).
CBitmap* stripBitmap(int width, int frameHeight, int frames);
std::uint32_t stripColor(int frame);
// A bitmap of one colour.
CBitmap* plainBitmap(int width, int height, std::uint32_t argb);

// A window event at panel position (x, y) for a frame of `scale`.
MouseEvent mouseAt(int x, int y, int scale = 1, int modifiers = 0, int clicks = 1,
                   int buttons = kLButton);

// Whether every pixel outside `area` (pixel coordinates) is the same in both.
bool sameOutside(const FrameBuffer& a, const FrameBuffer& b, const CRect& area);

// Compares `picture` pixel for pixel with tests/data/gui/<name>.png (see GoldenPicture.h).
inline void expectGolden(const FrameBuffer& picture, const std::string& name)
{
    expectGolden(picture, "gui", name);
}

} // namespace kv9::test
