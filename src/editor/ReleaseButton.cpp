/*
 * Follows the mouse only after a left press, so a move or release without one changes nothing, and
 * ends the hold before the listener is told.
 */
#include "editor/ReleaseButton.h"

namespace kv9 {

bool ReleaseButton::onMouseDown(const gui::CMouseEvent& event)
{
    if (!(event.buttons & gui::kLButton)) return false;
    held = true;
    showPressed(true);
    return true;
}

void ReleaseButton::onMouseMoved(const gui::CMouseEvent& event)
{
    if (held) showPressed(size.pointInside(event.where));
}

void ReleaseButton::onMouseUp(const gui::CMouseEvent& event)
{
    if (!held) return;
    held = false;
    showPressed(false);
    value = 0.0f;
    notifyListener();
}

} // namespace kv9
