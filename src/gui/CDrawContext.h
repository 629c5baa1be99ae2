// The toolkit's renderer: draws into a FrameBuffer at a scale of 1 or 2. Every operation takes
// panel coordinates (the views' coordinates); the context multiplies them by its scale and writes
// only pixels inside its clip rectangle. Straight-alpha blending over the target's pixels.
// GUI thread.
#pragma once

#include "gui/CBitmap.h"
#include "gui/FrameBuffer.h"
#include "gui/GuiTypes.h"

#include <string>

namespace kv9::gui {

struct ArtworkFont;

// How a text too wide for its rectangle is cut: at its end, or before its extension (a file name
// keeps ".sf2"); either way an ellipsis marks the cut.
enum class TextCut { end, beforeExtension };

class CDrawContext {
public:
    CDrawContext(FrameBuffer& target, int scale);

    int getScale() const { return scale; }
    FrameBuffer& getTarget() { return target; }

    // The clip rectangle in panel coordinates, limited to the target. Drawing never writes
    // outside it.
    void setClipRect(const CRect& panelRect);
    CRect getClipRect() const { return clipPanel; }
    // Everything the target holds.
    void resetClipRect();

    void setFillColor(const CColor& color) { fillColor = color; }
    void setFrameColor(const CColor& color) { frameColor = color; }
    void setFontColor(const CColor& color) { fontColor = color; }
    void setFont(CFont font) { currentFont = font; }
    CColor getFillColor() const { return fillColor; }
    CColor getFrameColor() const { return frameColor; }
    CColor getFontColor() const { return fontColor; }
    CFont getFont() const { return currentFont; }

    // Fills `rect` with the fill colour.
    void fillRect(const CRect& rect);
    // A frame of one panel pixel (the scale's pixels) along the inside of `rect`, frame colour.
    void drawRect(const CRect& rect);
    // Draws the part of `bitmap` that starts at `offset` (panel pixels inside the bitmap) into
    // `dest`; nothing where the bitmap ends. A bitmap without pixels draws nothing.
    void drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& offset = CPoint());
    // One line of UTF-8 text in the current font and font colour, aligned inside `rect` and
    // centred vertically on it. Text wider than `rect` (less the insets) is cut as `cut` says.
    // Characters the font lacks (beyond Latin-1) draw as '?'.
    void drawString(const char* text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                    TextCut cut = TextCut::end);
    // `text` as drawString shows it in `width` panel pixels: whole when it fits, else cut.
    static std::string fitString(CFont font, int scale, const char* text, int width,
                                 TextCut cut = TextCut::end);
    // The width of `text` in the current font, in panel pixels (rounded up).
    int getStringWidth(const char* text) const;
    // The same for any font and scale, without a context.
    static int stringWidth(CFont font, int scale, const char* text);
    // The font's line height (ascent plus descent) in panel pixels, rounded up.
    static int lineHeight(CFont font, int scale);

    // Space between the text and the side it is aligned to, in panel pixels.
    static constexpr int kTextInset = 2;

private:
    void fillPixels(const CRect& pixelRect, CColor color);

    FrameBuffer& target;
    int scale;
    CRect clipPanel;
    CRect clipPixels;
    CColor fillColor = kWhiteCColor;
    CColor frameColor = kBlackCColor;
    CColor fontColor = kWhiteCColor;
    CFont currentFont = kNormalFontVerySmall;
};

} // namespace kv9::gui
