// The monitors of an X screen, asked of the RandR extension (1.5's monitor list) or, on older
// servers, of Xinerama. Both libraries are opened when first needed, so the plug-in runs where
// either is missing: the core protocol's whole screen is the answer then.
// Private to the X11 backend; GUI thread.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "gui/GuiTypes.h"

namespace kv9::gui::x11 {

// Every monitor of `root`'s screen, in screen pixels; empty when neither extension answers.
std::vector<CRect> screenMonitors(Display* display, Window root);

// The smallest monitor that holds `point`, else the one nearest to it; `whole` (the screen) when
// there are no monitors.
CRect monitorAt(const std::vector<CRect>& monitors, CPoint point, const CRect& whole);

} // namespace kv9::gui::x11
