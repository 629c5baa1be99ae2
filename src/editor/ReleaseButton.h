// A push button that acts on release only: while it is held it shows the pressed picture when
// the mouse is inside and the released one outside, without telling anyone; the release, wherever
// the mouse is then, sets the value 0 and tells the listener once. The about page's OK button.
// GUI thread.
#pragma once

#include "gui/CKickButton.h"

namespace kv9 {

class ReleaseButton : public gui::CKickButton {
public:
    using CKickButton::CKickButton;

    bool onMouseDown(const gui::CMouseEvent& event) override;
    void onMouseMoved(const gui::CMouseEvent& event) override;
    void onMouseUp(const gui::CMouseEvent& event) override;

private:
    bool held = false;
};

} // namespace kv9
