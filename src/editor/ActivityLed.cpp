/*
 * Keeps the meter's value in step with the lit flag; a repeated flash restarts the hold.
 */
#include "editor/ActivityLed.h"

namespace kv9 {

ActivityLed::ActivityLed(const gui::CRect& size, gui::CBitmap* on, gui::CBitmap* off)
    : CVuMeter(size, on, off, 1, gui::kVertical)
{
    setValue(0.0f);
}

void ActivityLed::flash(std::uint32_t now)
{
    timeLit = now;
    lit = true;
    setValue(1.0f);
}

void ActivityLed::expire(std::uint32_t now)
{
    // Unsigned subtraction survives wrapping: 0x10 - 0xFFFFFFF0 is 32.
    if (lit && now - timeLit > hold) {
        setValue(0.0f);
        lit = false;
    }
}

} // namespace kv9
