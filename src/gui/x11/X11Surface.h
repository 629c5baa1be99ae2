// Puts framebuffer pixels (0xAARRGGBB) into one X window with XPutImage, over the core protocol
// only (no shared-memory extension), so the plug-in needs nothing beyond libX11.
//
// Where the window's visual stores pixels as the framebuffer does (TrueColor, 32 bits per pixel,
// red, green and blue at bits 16, 8 and 0, the machine's byte order), the image describes the
// framebuffer's own memory and no pixel is copied. Any other TrueColor format (16-bit screens,
// 24-bit packed pixels, the other byte order) goes through a converted copy of the dirty area.
// GUI thread only. Private to the X11 backend.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "gui/FrameBuffer.h"
#include "gui/GuiTypes.h"

namespace kv9::gui::x11 {

class Surface {
public:
    Surface(Display* display, Visual* visual, int depth);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Shows `area` of `image` in `window` at the same position. False when no image could be
    // made for the visual.
    bool present(Window window, GC gc, const FrameBuffer& image, const CRect& area);

    // True when pixels go out without conversion.
    bool direct() const { return nativeFormat; }

private:
    bool prepare(int width, int height);
    void convert(const FrameBuffer& image, const CRect& area);
    void release();

    Display* display;
    Visual* visual;
    int depth;
    bool nativeFormat = false;
    XImage* image = nullptr;
    int width = 0;
    int height = 0;
    std::vector<char> converted; // the converted picture when the format is not native
    // Where each 8-bit channel goes in a converted pixel: shift (may be negative) and mask.
    int redShift = 0, greenShift = 0, blueShift = 0;
};

} // namespace kv9::gui::x11
