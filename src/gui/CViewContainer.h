// A view that holds other views: a full-window page over the panel, and the base of the frame.
// It draws its background, then its views in the order they were added (later ones on top). It
// takes every press inside it: a press no child takes is swallowed, so a page laid over the
// panel keeps the panel's controls from the mouse. Children use the frame's coordinates.
// GUI thread.
#pragma once

#include <vector>

#include "gui/CView.h"

namespace kv9::gui {

class CViewContainer : public CView {
public:
    // `frame` is the frame the container will be shown in (may be null: the container belongs to
    // the frame it is added to); `background` is remembered (may be null).
    CViewContainer(const CRect& size, CFrame* frame, CBitmap* background = nullptr);
    // Forgets every view it still holds.
    ~CViewContainer() override;

    // Takes over the caller's reference to `view` and shows it on top of the others. A null view
    // or one already held is refused (false).
    virtual bool addView(CView* view);
    // Takes `view` out; forgets the container's reference when `withForget` is true, else the
    // caller takes it over. False when the container does not hold the view.
    virtual bool removeView(CView* view, bool withForget = true);
    void removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    int getNbViews() const { return int(views.size()); }
    CView* getView(int index) const;

    // The update mode (kept for the editor's pages; every mode redraws dirty views at idle).
    void setMode(int newMode) { mode = newMode; }
    int getMode() const { return mode; }

    void draw(CDrawContext* context) override;
    bool onMouseDown(const CMouseEvent& event) override;
    void onMouseMoved(const CMouseEvent& event) override;
    void onMouseUp(const CMouseEvent& event) override;
    bool onWheel(const CMouseEvent& event, float distance) override;
    void attached(CFrame* newFrame, CViewContainer* newParent) override;
    bool isContainer() const override { return true; }

    // Calls `fn(view)` for every view inside, nested ones included, in drawing order.
    template <typename Fn> void forEachView(Fn&& fn) const
    {
        for (CView* v : views) {
            fn(v);
            if (v->isContainer()) static_cast<CViewContainer*>(v)->forEachView(fn);
        }
    }

protected:
    // Draws the background and the children that meet the context's clip.
    void drawContents(CDrawContext* context);
    // Forgets a tracked child that leaves.
    void dropTracking(const CView* view);

    std::vector<CView*> views;
    CView* tracked = nullptr;
    int mode = 0;
};

} // namespace kv9::gui
