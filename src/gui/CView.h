// The base of every view: a rectangle in panel coordinates (the frame's coordinates, also inside
// containers), an optional background bitmap, transparency, and dirty marking. A dirty view is
// redrawn at the frame's next idle, together with whatever lies under and over its rectangle.
// GUI thread: views are created, changed, drawn and given input on the host's GUI thread.
#pragma once

#include "gui/CReferenceCounter.h"
#include "gui/GuiTypes.h"
#include "gui/NativeWindow.h"

namespace kv9::gui {

class CBitmap;
class CDrawContext;
class CFrame;
class CViewContainer;

// A mouse event as the views see it: the position in panel coordinates.
struct CMouseEvent {
    CPoint where;
    int buttons = kLButton;
    int modifiers = 0;
    int clickCount = 1;

    bool isDoubleClick() const { return clickCount >= 2; }
    bool isShift() const { return (modifiers & MODIFIER_SHIFT) != 0; }
    // Ctrl, whichever of the two bits reports it.
    bool isControl() const { return (modifiers & (MODIFIER_CONTROL | MODIFIER_COMMAND)) != 0; }
};

class CView : public CReferenceCounter {
public:
    explicit CView(const CRect& size);
    // Drops the view's reference to its background.
    ~CView() override;

    // Draws the view into `context` (whose clip is already set); the base draws the background
    // bitmap at the view's rectangle. Marks the view clean.
    virtual void draw(CDrawContext* context);

    // Mouse input. onMouseDown answers true when the view takes the press: it then receives the
    // moves and the release, wherever the mouse goes, until the release.
    virtual bool onMouseDown(const CMouseEvent& event) { return false; }
    virtual void onMouseMoved(const CMouseEvent& event) {}
    virtual void onMouseUp(const CMouseEvent& event) {}
    // The wheel over the view; true when used. `distance` as in WindowEvents::onWheel.
    virtual bool onWheel(const CMouseEvent& event, float distance) { return false; }
    // Whether a press at `where` is for this view.
    virtual bool hitTest(const CPoint& where) const;

    // Marks the view for redrawing at the next idle (true) or clean (false).
    virtual void setDirty(bool state = true);
    bool isDirty() const { return dirty; }

    // A transparent view draws over what lies under it; an opaque one covers its rectangle.
    void setTransparency(bool state);
    bool getTransparency() const { return transparent; }

    // The background (remembered; the previous one forgotten); null for none.
    virtual void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    const CRect& getViewSize() const { return size; }
    void getViewSize(CRect& rect) const { rect = size; }
    // Moves or resizes the view; the old and the new area are redrawn.
    virtual void setViewSize(const CRect& rect);
    int getWidth() const { return size.width(); }
    int getHeight() const { return size.height(); }

    void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }

    // The frame and container the view is in, null while it is in none.
    CFrame* getFrame() const { return frame; }
    CViewContainer* getParentView() const { return parent; }
    // Called by the container that adds (or removes, with nulls) the view.
    virtual void attached(CFrame* newFrame, CViewContainer* newParent);

    virtual bool isContainer() const { return false; }

protected:
    // Asks the frame to redraw `area` (panel coordinates) at its next idle.
    void invalidate(const CRect& area);

    CRect size;
    CBitmap* background = nullptr;
    CFrame* frame = nullptr;
    CViewContainer* parent = nullptr;
    bool dirty = true;
    bool transparent = false;
    bool mouseEnabled = true;
};

} // namespace kv9::gui
