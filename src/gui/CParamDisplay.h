// A field that shows its value as text: an optional background bitmap, and when not transparent a
// filled back and a one-pixel frame; the text comes from a string converter (default "%2.2f" of
// the value), in one font and colour, aligned left, centred or right and clipped to the field.
// Takes no mouse input. GUI thread.
#pragma once

#include "gui/CControl.h"
#include "gui/CDrawContext.h"

namespace kv9::gui {

class CParamDisplay : public CControl {
public:
    // Room for a converted text, terminator included.
    static constexpr int kStringSize = 256;
    // Converters write at most kStringSize bytes, terminator included, into `string`.
    using StringConvert = void (*)(float value, char* string);
    using StringConvertWithData = void (*)(float value, char* string, void* userData);

    explicit CParamDisplay(const CRect& size, CBitmap* background = nullptr, int style = 0);

    void setFont(CFont newFont);
    CFont getFont() const { return font; }
    void setFontColor(const CColor& color);
    CColor getFontColor() const { return fontColor; }
    void setBackColor(const CColor& color);
    CColor getBackColor() const { return backColor; }
    void setFrameColor(const CColor& color);
    CColor getFrameColor() const { return frameColor; }
    void setHoriAlign(CHoriTxtAlign align);
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    int getStyle() const { return style; }
    // How a text too wide for the field is cut (at its end unless told otherwise).
    void setTextCut(TextCut cut) { textCut = cut; }
    TextCut getTextCut() const { return textCut; }

    // Replaces the converter (null: the default "%2.2f"); the other kind is dropped.
    void setStringConvert(StringConvert convert);
    void setStringConvert(StringConvertWithData convert, void* userData);

    // The text shown for `v`, as the converter makes it.
    virtual void getDisplayString(float v, char* string) const;

    void draw(CDrawContext* context) override;
    bool hitTest(const CPoint& where) const override { return false; }

protected:
    // Draws back, bitmap and frame (as transparency allows) and `text`.
    void drawField(CDrawContext* context, const char* text);

    int style;
    CFont font = kNormalFontSmall;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CHoriTxtAlign horiAlign = kCenterText;
    TextCut textCut = TextCut::end;
    StringConvert convert = nullptr;
    StringConvertWithData convertWithData = nullptr;
    void* userData = nullptr;
};

} // namespace kv9::gui
