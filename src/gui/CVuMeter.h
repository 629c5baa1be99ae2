// A meter of LEDs: the off bitmap everywhere, the on bitmap over the lit LEDs. With `nbLed` LEDs,
// value v lights the first floor(v * nbLed) of them (from the bottom when kVertical, from the left
// when kHorizontal): a one-LED meter is lit exactly when its value is 1. No mouse input.
// GUI thread.
#pragma once

#include "gui/CControl.h"

namespace kv9::gui {

class CVuMeter : public CControl {
public:
    // Both bitmaps are remembered (either may be null).
    CVuMeter(const CRect& size, CBitmap* onBitmap, CBitmap* offBitmap, int nbLed,
             int style = kVertical);
    ~CVuMeter() override;

    // The number of LEDs lit at value `v`.
    int litLeds(float v) const;
    int getNbLed() const { return nbLed; }

    void draw(CDrawContext* context) override;
    bool hitTest(const CPoint& where) const override { return false; }

private:
    CBitmap* onBitmap;
    CBitmap* offBitmap;
    int nbLed;
    int style;
};

} // namespace kv9::gui
