// The panel's MIDI activity light: a one-LED meter that is lit when the part handles a message
// and goes dark 300 ms after the last one. GUI thread: the editor hands it the flashes that the
// audio thread recorded, together with the current tick count.
#pragma once

#include <cstdint>

#include "gui/CVuMeter.h"

namespace kv9 {

class ActivityLed : public gui::CVuMeter {
public:
    static constexpr std::uint32_t kHoldMilliseconds = 300;

    // `on` and `off` are the lit and dark pictures (remembered by the meter).
    ActivityLed(const gui::CRect& size, gui::CBitmap* on, gui::CBitmap* off);

    // Lights the LED; it stays lit until kHoldMilliseconds after `now`.
    void flash(std::uint32_t now);
    // Darkens the LED when it is lit and more than kHoldMilliseconds passed since it was lit
    // (tick counts wrap round; their difference counts).
    void expire(std::uint32_t now);

    bool isLit() const { return lit; }
    std::uint32_t litAt() const { return timeLit; }

private:
    std::uint32_t hold = kHoldMilliseconds;
    std::uint32_t timeLit = 0;
    bool lit = false;
};

} // namespace kv9
