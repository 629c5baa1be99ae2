// A field that shows a fixed text instead of a value: the about page's version line. The text
// is kept here (up to 255 characters); the value is ignored. GUI thread.
#pragma once

#include "gui/CParamDisplay.h"

namespace kv9 {

class TextLabel : public gui::CParamDisplay {
public:
    static constexpr int kMaxTextLength = 255;

    explicit TextLabel(const gui::CRect& size, gui::CBitmap* background = nullptr, int style = 0);

    // Copies at most kMaxTextLength characters of `text` (null: empty) and marks the view for
    // redrawing.
    void setText(const char* text);
    const char* getText() const { return text; }

private:
    static void convert(float value, char* string, void* label);

    char text[kMaxTextLength + 1] = {};
};

} // namespace kv9
