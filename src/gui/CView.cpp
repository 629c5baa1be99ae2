/*
 * Keeps a view's rectangle, background reference and dirty flag, and passes redraw requests to its
 * frame. setDirty(true) sets the flag and invalidates the rectangle; without a frame only the flag
 * changes, so attached asks again once there is one.
 */
#include "gui/CView.h"

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"
#include "gui/CFrame.h"

namespace kv9::gui {

CView::CView(const CRect& rect) : size(rect) {}

CView::~CView()
{
    if (background) background->forget();
}

void CView::draw(CDrawContext* context)
{
    if (background && context) context->drawBitmap(*background, size);
    dirty = false;
}

bool CView::hitTest(const CPoint& where) const
{
    return mouseEnabled && size.pointInside(where);
}

void CView::setDirty(bool state)
{
    dirty = state;
    if (state) invalidate(size);
}

void CView::invalidate(const CRect& area)
{
    if (frame) frame->invalidateRect(area);
}

void CView::setTransparency(bool state)
{
    if (transparent != state) {
        transparent = state;
        setDirty();
    }
}

void CView::setBackground(CBitmap* bitmap)
{
    if (bitmap == background) return;
    if (bitmap) bitmap->remember();
    if (background) background->forget();
    background = bitmap;
    setDirty();
}

void CView::setViewSize(const CRect& rect)
{
    // The old area has to be invalidated before size changes, since setDirty then covers just the
    // new one.
    invalidate(size);
    size = rect;
    setDirty();
}

void CView::attached(CFrame* newFrame, CViewContainer* newParent)
{
    frame = newFrame;
    parent = newParent;
    if (frame) setDirty();
}

} // namespace kv9::gui
