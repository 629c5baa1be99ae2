#include "editor/KnobReadout.h"

#include <cmath>
#include <cstdio>

#include "editor/PanelLayout.h"
#include "gui/CDrawContext.h"

namespace kv9 {

using namespace panel;

KnobReadout::KnobReadout(const gui::CRect& size) : gui::CParamDisplay(size)
{
    setTransparency(true);
    setFont(gui::kNormalFontVerySmall);
    setMouseEnabled(false); // the knob below keeps the pointer
}

void KnobReadout::show(const std::string& newText)
{
    if (shown && newText == text) return;
    text = newText;
    shown = true;
    setDirty();
}

void KnobReadout::hide()
{
    if (!shown) return;
    shown = false;
    setDirty();
}

void KnobReadout::draw(gui::CDrawContext* context)
{
    if (context != nullptr && shown) {
        context->setFillColor(kChipColor);
        context->fillRect(size);
        context->setFont(font);
        context->setFontColor(kValueColor);
        context->drawString(text.c_str(), size, gui::kCenterText);
    }
    dirty = false;
}

namespace {
// The controller value 0..127 the part receives for a knob at `value`.
int controllerOf(float value)
{
    if (!std::isfinite(value)) return 64;
    const long v = std::lround(double(value) * 127.0);
    return v < 0 ? 0 : (v > 127 ? 127 : int(v));
}

std::string format(const char* pattern, double x)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, x);
    return text;
}

// A signed percentage of a range that the offset moves by two index steps of 127 a step.
std::string rangeOffset(int offset)
{
    return format("%+.0f %%", 200.0 * offset / 127.0);
}
} // namespace

std::string KnobReadout::valueText(int parameter, float value)
{
    const int cc = controllerOf(value);
    const int offset = cc - 64;
    switch (parameter) {
    case kParamVolume:
        // The part's volume curve: gain (v / 127) squared.
        if (cc == 0) return "-inf dB";
        return format("%.1f dB", 40.0 * std::log10(cc / 127.0));
    case kParamPan:
        if (cc == 64) return "C";
        // Formatted, not "L" + std::to_string(...): GCC 12 sees a false overlap in that
        // string insertion at -O3 (-Wrestrict) in the Windows builds.
        return cc < 64 ? format("L%.0f", 64 - cc) : format("R%.0f", cc - 64);
    case kParamTune: {
        const double cents = std::isfinite(value) ? (double(value) - 0.5) * 200.0 : 0.0;
        return format("%+.1f ct", cents);
    }
    case kParamCutoff:
        // One cutoff step of the filter is 102 cents.
        return format("%+.1f st", offset * 1.0226);
    case kParamResonance:
    case kParamVibratoDepth:
    case kParamVibratoDelay:
        return rangeOffset(offset);
    case kParamAttack:
    case kParamDecay:
    case kParamRelease: {
        // Two steps of the envelope's time scale a controller step; above its middle a step is
        // 0.01746 decades.
        const double factor = std::pow(10.0, 2.0 * offset * 0.017460318);
        return factor >= 1.0 ? format("x%.2f", factor) : format("x%.3f", factor);
    }
    case kParamVibratoRate:
        // One rate step of the LFO is 0.099 Hz.
        return format("%+.2f Hz", offset * 0.0990625);
    default:
        return format("%.2f", double(value));
    }
}

} // namespace kv9
