/*
 * Keeps a headless window's picture up to date by copying presented pixels, and makes pop-ups as
 * further independent windows of the same kind.
 */
#include "gui/headless/HeadlessWindow.h"

#include <cstring>

namespace kv9::gui {

HeadlessWindow::HeadlessWindow(int width, int height, WindowEvents& ev, CPoint at)
    : events(ev), screen(width, height, 0), position(at)
{
}

void HeadlessWindow::present(const FrameBuffer& image, const CRect& area)
{
    // Clipped to both pictures, as their sizes can differ and the row copies below have no bounds
    // check.
    CRect a = area.intersection(CRect(0, 0, screen.width(), screen.height()))
                  .intersection(CRect(0, 0, image.width(), image.height()));
    // Logged as requested, before clipping, so even an area wholly outside is recorded.
    presented.push_back(area);
    if (a.isEmpty()) return;
    for (int y = a.top; y < a.bottom; ++y)
        std::memcpy(screen.row(y) + a.left, image.row(y) + a.left,
                    sizeof(std::uint32_t) * std::size_t(a.width()));
}

void HeadlessWindow::resize(int width, int height)
{
    screen.resize(width, height, 0);
}

std::unique_ptr<NativeWindow> HeadlessWindow::createPopup(const CRect& screenArea,
                                                          WindowEvents& popupEvents)
{
    // The caller owns the pop-up; its size and position come from the screen rectangle, its events
    // go to `popupEvents`.
    return std::make_unique<HeadlessWindow>(screenArea.width(), screenArea.height(), popupEvents,
                                            CPoint(screenArea.left, screenArea.top));
}

std::unique_ptr<NativeWindow> createHeadlessWindow(int width, int height, WindowEvents& events)
{
    return std::make_unique<HeadlessWindow>(width, height, events);
}

} // namespace kv9::gui
