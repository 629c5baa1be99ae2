/*
 * Holds the value at 1 from a left press until the release, calling the listener after each
 * change. One flag follows the held press and another the frame on show, so dragging out and back
 * changes the picture but not the value.
 */
#include "gui/CKickButton.h"

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"

namespace kv9::gui {

CKickButton::CKickButton(const CRect& rect, CControlListener* l, int t, int frameHeight,
                         CBitmap* bitmap, const CPoint& off)
    : CControl(rect, l, t, bitmap), heightOfOneImage(frameHeight), offset(off)
{
}

void CKickButton::draw(CDrawContext* context)
{
    // With offset.y 0 and heightOfOneImage 20, the released frame is read from row 0 and the
    // pressed one from row 20.
    if (background && context)
        context->drawBitmap(*background, size,
                            CPoint(offset.x, offset.y + (shownPressed ? heightOfOneImage : 0)));
    markDrawn();
}

void CKickButton::showPressed(bool pressed)
{
    if (pressed != shownPressed) {
        shownPressed = pressed;
        setDirty();
    }
}

bool CKickButton::onMouseDown(const CMouseEvent& event)
{
    if (!(event.buttons & kLButton)) return false;
    tracking = true;
    showPressed(true);
    setValue(1.0f);
    notifyListener();
    return true;
}

void CKickButton::onMouseMoved(const CMouseEvent& event)
{
    if (tracking) showPressed(size.pointInside(event.where));
}

void CKickButton::onMouseUp(const CMouseEvent& event)
{
    // A release without a press taken here must not send a 0.
    if (!tracking) return;
    tracking = false;
    showPressed(false);
    setValue(0.0f);
    notifyListener();
}

} // namespace kv9::gui
