/*
 * Keeps a private copy of a caption and feeds it to the base display through its string-conversion
 * hook, so the control's value plays no part in what is shown.
 */
#include "editor/TextLabel.h"

#include <cstring>

namespace kv9 {

TextLabel::TextLabel(const gui::CRect& size, gui::CBitmap* background, int style)
    : CParamDisplay(size, background, style)
{
    setStringConvert(&TextLabel::convert, this);
}

void TextLabel::setText(const char* newText)
{
    std::size_t length = 0;
    if (newText != nullptr)
        while (length < kMaxTextLength && newText[length] != 0)
            ++length;
    if (length > 0) std::memcpy(text, newText, length);
    text[length] = 0;
    setDirty();
}

void TextLabel::convert(float, char* string, void* label)
{
    // The copy always moves the whole array, 256 bytes with the terminator, so the destination
    // must be at least that large.
    static_assert(kMaxTextLength < gui::CParamDisplay::kStringSize);
    std::memcpy(string, static_cast<const TextLabel*>(label)->text, kMaxTextLength + 1);
}

} // namespace kv9
