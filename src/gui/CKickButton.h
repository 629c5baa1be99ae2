// A push button drawn from a two-frame bitmap (released frame at `offset`, pressed frame one
// frame height below). A press inside sets the value 1 and tells the listener; the release sets 0
// and tells the listener, wherever the mouse is then. While held, the pressed frame shows only
// while the mouse is inside. GUI thread.
#pragma once

#include "gui/CControl.h"

namespace kv9::gui {

class CKickButton : public CControl {
public:
    CKickButton(const CRect& size, CControlListener* listener, int tag, int heightOfOneImage,
                CBitmap* background, const CPoint& offset = CPoint());

    void draw(CDrawContext* context) override;
    bool onMouseDown(const CMouseEvent& event) override;
    void onMouseMoved(const CMouseEvent& event) override;
    void onMouseUp(const CMouseEvent& event) override;

    // Whether the pressed frame is shown.
    bool isShownPressed() const { return shownPressed; }

protected:
    // Shows the pressed or the released frame (redrawn when it changes).
    void showPressed(bool pressed);

    int heightOfOneImage;
    CPoint offset;
    bool tracking = false;
    bool shownPressed = false;
};

} // namespace kv9::gui
