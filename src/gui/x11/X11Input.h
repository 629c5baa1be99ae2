// Turns X11 input into the toolkit's events: buttons 1 to 3 into kLButton, kMButton and
// kRButton, buttons 4 and 5 into wheel notches (6 and 7, the horizontal wheel, are ignored),
// the Shift, Control and Alt (Mod1) state bits into the toolkit's modifiers, key presses into a
// character and a virtual key, and presses close together in time and place into click counts.
// Plain functions over Xlib's event records; GUI thread. Private to the X11 backend.
#pragma once

#include <X11/Xlib.h>

#include "gui/NativeWindow.h"

namespace kv9::gui::x11 {

// kLButton, kMButton or kRButton for X buttons 1, 2, 3; 0 for any other.
int toolkitButton(unsigned int xButton);
// The buttons held in an event's state field, as toolkit bits.
int heldButtons(unsigned int state);
// The modifier keys held in an event's state field, as toolkit bits.
int modifiersOf(unsigned int state);
// Wheel notches of a press: +1 for button 4 (up), -1 for button 5 (down), 0 otherwise.
int wheelNotches(unsigned int xButton);

// The character and virtual key of a key event (XLookupString, so the keyboard's layout and
// Shift apply).
KeyEvent translateKey(XKeyEvent& event);

// Counts presses: a press of the same button within the double-click time and a few pixels of
// the previous press counts one more; anything else starts again at 1.
class ClickCounter {
public:
    static constexpr unsigned long kDoubleClickMilliseconds = 400;
    static constexpr int kDoubleClickDistance = 4;

    // The click count of a press of `button` (any X button, the wheel's included) at (x, y) at
    // server time `time`.
    int press(int button, int x, int y, unsigned long time);

private:
    int lastButton = 0;
    int lastX = 0;
    int lastY = 0;
    unsigned long lastTime = 0;
    int count = 0;
};

} // namespace kv9::gui::x11
