/*
 * Turns a control's value into text and paints it in a field. Drawing asks getDisplayString for
 * the text, through whichever converter is set or the default format, and hands it to drawField,
 * which subclasses can also call with a text of their own. The appearance setters only store and
 * mark the view dirty, so a change shows at a later redraw.
 */
#include "gui/CParamDisplay.h"

#include <cstdio>

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"

namespace kv9::gui {

CParamDisplay::CParamDisplay(const CRect& rect, CBitmap* bitmap, int s)
    : CControl(rect, nullptr, 0, bitmap), style(s)
{
}

void CParamDisplay::setFont(CFont f)
{
    font = f;
    setDirty();
}

void CParamDisplay::setFontColor(const CColor& c)
{
    fontColor = c;
    setDirty();
}

void CParamDisplay::setBackColor(const CColor& c)
{
    backColor = c;
    setDirty();
}

void CParamDisplay::setFrameColor(const CColor& c)
{
    frameColor = c;
    setDirty();
}

void CParamDisplay::setHoriAlign(CHoriTxtAlign a)
{
    horiAlign = a;
    setDirty();
}

void CParamDisplay::setStringConvert(StringConvert c)
{
    convert = c;
    // At most one converter is held, because getDisplayString would otherwise prefer the one with
    // data.
    convertWithData = nullptr;
    userData = nullptr;
    setDirty();
}

void CParamDisplay::setStringConvert(StringConvertWithData c, void* data)
{
    convertWithData = c;
    userData = data;
    convert = nullptr;
    setDirty();
}

void CParamDisplay::getDisplayString(float v, char* string) const
{
    // Emptied first so a converter that writes nothing yields an empty text; the last byte is
    // zeroed afterwards to end a text that fills the buffer. `string` must therefore hold
    // kStringSize bytes.
    string[0] = 0;
    if (convertWithData)
        convertWithData(v, string, userData);
    else if (convert)
        convert(v, string);
    else
        std::snprintf(string, kStringSize, "%2.2f", double(v));
    string[kStringSize - 1] = 0;
}

void CParamDisplay::drawField(CDrawContext* context, const char* text)
{
    if (!transparent) {
        context->setFillColor(backColor);
        context->fillRect(size);
    }
    // Drawn between fill and frame, so it covers the back colour while the frame stays on top; a
    // transparent field still shows it.
    if (background) context->drawBitmap(*background, size);
    if (!transparent) {
        context->setFrameColor(frameColor);
        context->drawRect(size);
    }
    context->setFont(font);
    context->setFontColor(fontColor);
    context->drawString(text, size, horiAlign, textCut);
}

void CParamDisplay::draw(CDrawContext* context)
{
    if (context) {
        char text[kStringSize];
        getDisplayString(value, text);
        drawField(context, text);
    }
    markDrawn();
}

} // namespace kv9::gui
