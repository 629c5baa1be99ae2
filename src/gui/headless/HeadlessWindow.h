// A window without an operating system: what the frame presents is copied into a picture of the
// window's own (`screen`), so tests can check what a real window would show. Input is injected by
// calling the frame's WindowEvents directly. GUI thread only.
#pragma once

#include <vector>

#include "gui/NativeWindow.h"

namespace kv9::gui {

class HeadlessWindow : public NativeWindow {
public:
    HeadlessWindow(int width, int height, WindowEvents& events, CPoint position = CPoint());

    void present(const FrameBuffer& image, const CRect& area) override;
    void resize(int width, int height) override;
    CPoint screenPosition() override { return position; }
    CRect screenBounds() override { return bounds; }
    void setMouseCapture(bool capture) override { captured = capture; }
    void processEvents() override {}
    void* nativeHandle() const override { return nullptr; }
    std::unique_ptr<NativeWindow> createPopup(const CRect& screenArea,
                                              WindowEvents& popupEvents) override;

    WindowEvents& events;
    // The window's picture: every presented area copied in.
    FrameBuffer screen;
    CPoint position;
    // The screen a headless window pretends to sit on (1920 x 1080 at the origin).
    CRect bounds{0, 0, 1920, 1080};
    bool captured = false;
    // Every area presented since construction (or since the test cleared it).
    std::vector<CRect> presented;
};

} // namespace kv9::gui
