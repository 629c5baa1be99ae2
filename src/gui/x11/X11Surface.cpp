#include "gui/x11/X11Surface.h"

#include <X11/Xutil.h>

#include <bit>
#include <cstring>

namespace kv9::gui::x11 {
namespace {

// The shift that moves an 8-bit channel's top bit onto the top bit of `mask`.
int shiftFor(unsigned long mask)
{
    if (mask == 0) return 0;
    const int top = 63 - std::countl_zero(static_cast<std::uint64_t>(mask));
    return top - 7;
}

unsigned long place(std::uint32_t channel, int shift, unsigned long mask)
{
    const unsigned long moved = shift >= 0 ? static_cast<unsigned long>(channel) << shift
                                           : static_cast<unsigned long>(channel) >> -shift;
    return moved & mask;
}

constexpr int kNativeByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

} // namespace

Surface::Surface(Display* d, Visual* v, int bits) : display(d), visual(v), depth(bits) {}

Surface::~Surface()
{
    release();
}

void Surface::release()
{
    if (image) {
        image->data = nullptr; // the pixels belong to the framebuffer or to `converted`
        XDestroyImage(image);
        image = nullptr;
    }
    width = height = 0;
}

bool Surface::prepare(int w, int h)
{
    if (image && w == width && h == height) return true;
    release();
    if (w <= 0 || h <= 0) return false;
    image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    if (!image) return false;
    width = w;
    height = h;
    nativeFormat = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                   image->green_mask == 0x00ff00 && image->blue_mask == 0x0000ff &&
                   image->byte_order == kNativeByteOrder;
    if (nativeFormat) {
        // The framebuffer's rows are the image's rows.
        image->bytes_per_line = w * 4;
        converted.clear();
    } else {
        converted.assign(static_cast<std::size_t>(image->bytes_per_line) * std::size_t(h), 0);
        redShift = shiftFor(image->red_mask);
        greenShift = shiftFor(image->green_mask);
        blueShift = shiftFor(image->blue_mask);
    }
    return true;
}

void Surface::convert(const FrameBuffer& picture, const CRect& area)
{
    image->data = converted.data();
    const unsigned long red = image->red_mask, green = image->green_mask, blue = image->blue_mask;
    // 16- and 32-bit pixels in the machine's byte order are written straight into the row;
    // anything else (24-bit packed pixels, the other byte order) through Xlib's XPutPixel.
    const int rowWriter = image->byte_order == kNativeByteOrder &&
                                  (image->bits_per_pixel == 16 || image->bits_per_pixel == 32)
                              ? image->bits_per_pixel / 8
                              : 0;
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint32_t* row = picture.row(y);
        char* line = converted.data() + std::size_t(y) * std::size_t(image->bytes_per_line);
        for (int x = area.left; x < area.right; ++x) {
            const std::uint32_t p = row[x];
            const unsigned long pixel = place((p >> 16) & 0xff, redShift, red) |
                                        place((p >> 8) & 0xff, greenShift, green) |
                                        place(p & 0xff, blueShift, blue);
            if (rowWriter == 4)
                reinterpret_cast<std::uint32_t*>(line)[x] = static_cast<std::uint32_t>(pixel);
            else if (rowWriter == 2)
                reinterpret_cast<std::uint16_t*>(line)[x] = static_cast<std::uint16_t>(pixel);
            else
                XPutPixel(image, x, y, pixel);
        }
    }
}

bool Surface::present(Window window, GC gc, const FrameBuffer& picture, const CRect& area)
{
    if (!prepare(picture.width(), picture.height())) return false;
    const CRect a = area.intersection(CRect(0, 0, width, height));
    if (a.isEmpty()) return true;
    if (nativeFormat)
        // XPutImage copies the pixels into the request before it returns; the image only
        // borrows the framebuffer's memory for the call.
        image->data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(picture.pixels()));
    else
        convert(picture, a);
    XPutImage(display, window, gc, image, a.left, a.top, a.left, a.top,
              static_cast<unsigned>(a.width()), static_cast<unsigned>(a.height()));
    image->data = nullptr;
    return true;
}

} // namespace kv9::gui::x11
