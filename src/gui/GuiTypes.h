// Small value types of the editor toolkit: points, rectangles, colours, fonts, text alignment,
// mouse buttons, modifier keys and virtual key codes. Plain values, usable on any thread.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kv9::gui {

struct CPoint {
    int x = 0;
    int y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(int px, int py) : x(px), y(py) {}
    constexpr bool operator==(const CPoint&) const = default;
};

// A rectangle: left and top inside, right and bottom outside (width = right - left).
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr bool operator==(const CRect&) const = default;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool pointInside(const CPoint& p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr CRect& offset(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    // The common part of both; empty (0, 0, 0, 0) when they do not meet.
    constexpr CRect intersection(const CRect& o) const
    {
        CRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom));
        return r.isEmpty() ? CRect() : r;
    }
    constexpr bool intersects(const CRect& o) const { return !intersection(o).isEmpty(); }
    // The smallest rectangle holding both; an empty side is ignored.
    constexpr CRect united(const CRect& o) const
    {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        return CRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                     std::max(bottom, o.bottom));
    }
    constexpr CRect scaled(int s) const { return CRect(left * s, top * s, right * s, bottom * s); }
};

// A colour with straight alpha (255 opaque).
struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    constexpr bool operator==(const CColor&) const = default;
    constexpr std::uint32_t argb() const
    {
        return (std::uint32_t(alpha) << 24) | (std::uint32_t(red) << 16) |
               (std::uint32_t(green) << 8) | blue;
    }
};

inline constexpr CColor kTransparentCColor{0, 0, 0, 0};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
inline constexpr CColor kYellowCColor{255, 255, 0, 255};

// The two fonts of the artwork.
enum CFont { kNormalFontVerySmall = 0, kNormalFontSmall = 1 };

enum CHoriTxtAlign { kLeftText = 0, kCenterText = 1, kRightText = 2 };

// Mouse buttons, as bits.
enum CButton { kLButton = 1, kMButton = 2, kRButton = 4 };

// Modifier keys, as bits; the same coding as the host's key events. The window backends report
// Shift as MODIFIER_SHIFT, Alt as MODIFIER_ALTERNATE and Ctrl as MODIFIER_CONTROL; hosts on PCs
// may report Ctrl as MODIFIER_COMMAND instead, so the views treat both bits as Ctrl.
enum CModifier {
    MODIFIER_SHIFT = 1,
    MODIFIER_ALTERNATE = 2,
    MODIFIER_COMMAND = 4,
    MODIFIER_CONTROL = 8,
};

// Virtual key codes of keys without a character; the coding of the host's key events.
enum CVirtualKey {
    VKEY_BACK = 1,
    VKEY_TAB = 2,
    VKEY_CLEAR = 3,
    VKEY_RETURN = 4,
    VKEY_PAUSE = 5,
    VKEY_ESCAPE = 6,
    VKEY_SPACE = 7,
    VKEY_NEXT = 8,
    VKEY_END = 9,
    VKEY_HOME = 10,
    VKEY_LEFT = 11,
    VKEY_UP = 12,
    VKEY_RIGHT = 13,
    VKEY_DOWN = 14,
    VKEY_PAGEUP = 15,
    VKEY_PAGEDOWN = 16,
    VKEY_ENTER = 19,
    VKEY_DELETE = 22,
};

// Orientation of a meter.
enum CStyle { kHorizontal = 1, kVertical = 2 };

} // namespace kv9::gui
