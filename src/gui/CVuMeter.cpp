/*
 * Paints the off bitmap over the whole field, then the on bitmap over the share that litLeds
 * derives from the value. It holds its own reference to each bitmap from constructor to
 * destructor.
 */
#include "gui/CVuMeter.h"

#include <algorithm>
#include <cmath>

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"

namespace kv9::gui {

CVuMeter::CVuMeter(const CRect& rect, CBitmap* on, CBitmap* off, int leds, int s)
    : CControl(rect), onBitmap(on), offBitmap(off), nbLed(std::max(1, leds)), style(s)
{
    if (onBitmap) onBitmap->remember();
    if (offBitmap) offBitmap->remember();
    value = 0.0f;
}

CVuMeter::~CVuMeter()
{
    if (onBitmap) onBitmap->forget();
    if (offBitmap) offBitmap->forget();
}

int CVuMeter::litLeds(float v) const
{
    // An empty or reversed range divides by 1 instead of by zero or a negative span.
    const float norm =
        std::clamp((v - vmin) / (vmax - vmin > 0.0f ? vmax - vmin : 1.0f), 0.0f, 1.0f);
    // The small addition lifts a product just under a whole number: 6.99995 counts as 7 LEDs.
    return std::clamp(int(std::floor(norm * float(nbLed) + 1e-4f)), 0, nbLed);
}

void CVuMeter::draw(CDrawContext* context)
{
    if (context) {
        if (offBitmap) context->drawBitmap(*offBitmap, size);
        const int lit = litLeds(value);
        if (onBitmap && lit > 0) {
            CRect part = size;
            CPoint from;
            if (style & kHorizontal) {
                part.right = size.left + size.width() * lit / nbLed;
            } else {
                // Multiplying before dividing loses less: 3 of 8 LEDs at height 100 give 37 rows,
                // not 36, and from.y is then 63.
                part.top = size.bottom - size.height() * lit / nbLed;
                from.y = part.top - size.top;
            }
            context->drawBitmap(*onBitmap, part, from);
        }
    }
    markDrawn();
}

} // namespace kv9::gui
