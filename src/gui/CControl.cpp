/*
 * Tracks a value from change to redraw: setValue stores it and marks the view dirty, drawing
 * records it as shown, and update compares the two. Listener calls are separate, so setting a
 * value from code does not notify anyone.
 */
#include "gui/CControl.h"

#include "gui/CFrame.h"

namespace kv9::gui {

CControl::CControl(const CRect& rect, CControlListener* l, int t, CBitmap* bitmap)
    : CView(rect), listener(l), tag(t)
{
    if (bitmap) setBackground(bitmap);
}

void CControl::setValue(float newValue)
{
    if (newValue != value) {
        value = newValue;
        setDirty();
    }
}

void CControl::bounceValue()
{
    if (value > vmax)
        setValue(vmax);
    else if (value < vmin)
        setValue(vmin);
}

void CControl::update(CDrawContext*)
{
    if (value != drawnValue) setDirty();
}

void CControl::draw(CDrawContext* context)
{
    CView::draw(context);
    markDrawn();
}

void CControl::notifyListener()
{
    // The context is null while the control has no frame.
    if (listener) listener->valueChanged(frame ? frame->getDrawContext() : nullptr, this);
}

void CControl::beginEdit()
{
    if (listener) listener->controlBeginEdit(this);
}

void CControl::endEdit()
{
    if (listener) listener->controlEndEdit(this);
}

} // namespace kv9::gui
