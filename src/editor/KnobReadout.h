// The value of a knob with its unit, shown over the knob's printed label while the knob is
// dragged, wheeled or hovered, and hidden (the label shows again) otherwise. GUI thread.
#pragma once

#include <string>

#include "gui/CParamDisplay.h"

namespace kv9 {

class KnobReadout : public gui::CParamDisplay {
public:
    // Colours: a dark chip over the label, the value in the panel's accent.
    static constexpr gui::CColor kChipColor{24, 25, 28, 255};
    static constexpr gui::CColor kValueColor{242, 163, 58, 255};

    explicit KnobReadout(const gui::CRect& size);

    // Shows `text` (and marks the view for redrawing when it changes).
    void show(const std::string& text);
    // Hides the readout: the panel's label shows again.
    void hide();
    bool isShown() const { return shown; }
    const std::string& getText() const { return text; }

    void draw(gui::CDrawContext* context) override;

    // The text for `value` (0 to 1) of knob parameter `parameter`, with its unit, as the part
    // applies it: volume in dB, pan as L/C/R, tune in cents, cutoff as an offset in semitones,
    // resonance and the vibrato depth and delay as offsets of their range, the envelope times as
    // the factor they scale the preset's times by, the vibrato rate as an offset in Hz.
    static std::string valueText(int parameter, float value);

private:
    std::string text;
    bool shown = false;
};

} // namespace kv9
