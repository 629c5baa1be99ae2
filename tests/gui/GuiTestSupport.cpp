/*
 * Builds the fixtures the toolkit tests share: frames without a real window, bitmaps with
 * computable pixels, and mouse events. Positions are given in panel units and scaled here, whereas
 * sameOutside compares raw pixels.
 */
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace kv9::test {

FramePtr makeFrame(int scale, int width, int height)
{
    return FramePtr(new CFrame(CRect(0, 0, width, height), nullptr, nullptr, scale));
}

// The cast is unchecked, so the frame's window must be a HeadlessWindow or derive from it.
HeadlessWindow& headless(CFrame& frame)
{
    return *static_cast<HeadlessWindow*>(frame.getNativeWindow());
}

// Frame 3 gives red 34, green 197, blue 9. Red fits its byte up to frame 30 (250).
std::uint32_t stripColor(int frame)
{
    return 0xff000000u | (std::uint32_t(frame * 8 + 10) << 16) | (std::uint32_t(200 - frame) << 8) |
           std::uint32_t(frame * 3);
}

CBitmap* stripBitmap(int width, int frameHeight, int frames)
{
    std::vector<std::uint32_t> pixels(std::size_t(width * frameHeight * frames));
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < width * frameHeight; ++i)
            pixels[std::size_t(f * width * frameHeight + i)] = stripColor(f);
    return new CBitmap(width, frameHeight * frames, std::move(pixels));
}

CBitmap* plainBitmap(int width, int height, std::uint32_t argb)
{
    return new CBitmap(width, height,
                       std::vector<std::uint32_t>(std::size_t(width * height), argb));
}

MouseEvent mouseAt(int x, int y, int scale, int modifiers, int clicks, int buttons)
{
    MouseEvent e;
    e.x = x * scale;
    e.y = y * scale;
    e.modifiers = modifiers;
    e.clickCount = clicks;
    e.buttons = buttons;
    return e;
}

// Loops over the size of a, so b must be at least as large.
bool sameOutside(const FrameBuffer& a, const FrameBuffer& b, const CRect& area)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!area.pointInside(CPoint(x, y)) && a.at(x, y) != b.at(x, y)) return false;
    return true;
}

} // namespace kv9::test
