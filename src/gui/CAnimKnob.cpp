#include "gui/CAnimKnob.h"

#include <algorithm>
#include <cmath>

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"

namespace kv9::gui {

CAnimKnob::CAnimKnob(const CRect& rect, CControlListener* l, int t, int frames, int frameHeight,
                     CBitmap* bitmap, const CPoint& off)
    : CControl(rect, l, t, bitmap), subPixmaps(std::max(1, frames)),
      heightOfOneImage(std::max(0, frameHeight)), offset(off)
{
}

int CAnimKnob::frameIndex(float v) const
{
    const float range = vmax - vmin;
    float norm = range > 0.0f ? (v - vmin) / range : 0.0f;
    // Clamped before the conversion: an infinite or huge value shows the end of the strip (a
    // float beyond int's range does not convert), and one that is not a number the start.
    norm = norm >= 0.0f ? std::min(norm, 1.0f) : 0.0f;
    return std::clamp(int(std::floor(norm * float(subPixmaps - 1) + 0.5f)), 0, subPixmaps - 1);
}

void CAnimKnob::draw(CDrawContext* context)
{
    if (background && context)
        context->drawBitmap(*background, size,
                            CPoint(offset.x, offset.y + frameIndex(value) * heightOfOneImage));
    markDrawn();
}

void CAnimKnob::setValue(float v)
{
    // Held inside the range (a value that is not a number reads as the minimum), so a drag or
    // the wheel always turns the knob from where it shows.
    CControl::setValue(std::isnan(v) ? vmin : std::clamp(v, vmin, vmax));
}

void CAnimKnob::changeTo(float v)
{
    if (std::isnan(v)) return; // a wheel distance that is not a number
    v = std::clamp(v, vmin, vmax);
    if (v == value) return;
    setValue(v);
    notifyListener();
}

bool CAnimKnob::onMouseDown(const CMouseEvent& event)
{
    if (!(event.buttons & kLButton)) return false;
    if (event.isDoubleClick() || event.isControl()) {
        beginEdit();
        changeTo(defaultValue);
        endEdit();
        return false;
    }
    dragging = true;
    fine = event.isShift();
    startY = event.where.y;
    startValue = value;
    beginEdit();
    return true;
}

void CAnimKnob::onMouseMoved(const CMouseEvent& event)
{
    if (!dragging) return;
    // Pressing or releasing Shift during the drag continues from where the knob is, so the
    // knob never jumps.
    if (event.isShift() != fine) {
        fine = event.isShift();
        startY = event.where.y;
        startValue = value;
        return;
    }
    const float perPixel = (vmax - vmin) / (float(kDragRange) * (fine ? kFineFactor : 1.0f));
    changeTo(startValue + float(startY - event.where.y) * perPixel);
}

void CAnimKnob::onMouseUp(const CMouseEvent& event)
{
    if (!dragging) return;
    onMouseMoved(event);
    dragging = false;
    endEdit();
}

bool CAnimKnob::onWheel(const CMouseEvent& event, float distance)
{
    const float step = wheelInc * (event.isShift() ? 1.0f / kFineFactor : 1.0f);
    beginEdit();
    changeTo(value + distance * step * (vmax - vmin));
    endEdit();
    return true;
}

} // namespace kv9::gui
