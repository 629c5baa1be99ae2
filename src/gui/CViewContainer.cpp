/*
 * Passes drawing and mouse input on to an ordered list of child views whose references it owns.
 * Drawing walks the list forwards and hit testing backwards, so the view painted last is asked
 * first. A child that accepts a press stays in tracked and gets the moves, until the release, a
 * new press or its removal clears it.
 */
#include "gui/CViewContainer.h"

#include <algorithm>

#include "gui/CDrawContext.h"

namespace kv9::gui {

CViewContainer::CViewContainer(const CRect& rect, CFrame*, CBitmap* bitmap) : CView(rect)
{
    if (bitmap) setBackground(bitmap);
}

CViewContainer::~CViewContainer()
{
    removeAll(true);
}

bool CViewContainer::addView(CView* view)
{
    // A view that has a parent is refused too, so it sits in one container at a time. On false the
    // caller still owns its reference.
    if (!view || view == this || isChild(view) || view->getParentView()) return false;
    views.push_back(view);
    view->attached(frame, this);
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget)
{
    auto it = std::find(views.begin(), views.end(), view);
    if (it == views.end()) return false;
    views.erase(it);
    // Tracking and the redraw are settled before forget, which may delete the view.
    dropTracking(view);
    invalidate(view->getViewSize());
    view->attached(nullptr, nullptr);
    if (withForget) view->forget();
    return true;
}

void CViewContainer::removeAll(bool withForget)
{
    while (!views.empty())
        removeView(views.back(), withForget);
}

bool CViewContainer::isChild(const CView* view) const
{
    return std::find(views.begin(), views.end(), view) != views.end();
}

CView* CViewContainer::getView(int index) const
{
    return index >= 0 && index < int(views.size()) ? views[std::size_t(index)] : nullptr;
}

void CViewContainer::dropTracking(const CView* view)
{
    if (tracked == view) tracked = nullptr;
}

void CViewContainer::drawContents(CDrawContext* context)
{
    CView::draw(context);
    const CRect clip = context->getClipRect();
    for (CView* v : views)
        if (v->getViewSize().intersects(clip)) v->draw(context);
}

void CViewContainer::draw(CDrawContext* context)
{
    if (context) drawContents(context);
    dirty = false;
}

bool CViewContainer::onMouseDown(const CMouseEvent& event)
{
    tracked = nullptr;
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        CView* v = *it;
        if (v->hitTest(event.where)) {
            if (v->onMouseDown(event)) tracked = v;
            return true; // the topmost view under the mouse has it, taken or not
        }
    }
    return hitTest(event.where);
}

void CViewContainer::onMouseMoved(const CMouseEvent& event)
{
    if (tracked) tracked->onMouseMoved(event);
}

void CViewContainer::onMouseUp(const CMouseEvent& event)
{
    if (CView* v = tracked) {
        // Tracking ends before the handler runs, so a press begun inside it is not wiped out
        // afterwards.
        tracked = nullptr;
        v->onMouseUp(event);
    }
}

bool CViewContainer::onWheel(const CMouseEvent& event, float distance)
{
    // The topmost hit view's answer is final: when it returns false, the views below are not
    // tried.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->hitTest(event.where)) return (*it)->onWheel(event, distance);
    return false;
}

void CViewContainer::attached(CFrame* newFrame, CViewContainer* newParent)
{
    CView::attached(newFrame, newParent);
    // Nested containers pass this on in turn, so the whole subtree gets the new frame, or null on
    // removal.
    for (CView* v : views)
        v->attached(newFrame, this);
}

} // namespace kv9::gui
