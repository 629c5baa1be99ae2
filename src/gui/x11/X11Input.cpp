/*
 * Translates the fields of X input events into the toolkit's values. The button, modifier and
 * wheel functions are stateless lookups, and translateKey() builds on modifiersOf() and
 * virtualKeyOf(). ClickCounter alone keeps state: it compares each press with the one before, so
 * presses must reach it in the order they happened.
 */
#include "gui/x11/X11Input.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace kv9::gui::x11 {

int toolkitButton(unsigned int xButton)
{
    switch (xButton) {
    case Button1:
        return kLButton;
    case Button2:
        return kMButton;
    case Button3:
        return kRButton;
    default:
        return 0;
    }
}

// X reports the state as it was just before the event, so a press does not include its own button
// here.
int heldButtons(unsigned int state)
{
    int buttons = 0;
    if (state & Button1Mask) buttons |= kLButton;
    if (state & Button2Mask) buttons |= kMButton;
    if (state & Button3Mask) buttons |= kRButton;
    return buttons;
}

int modifiersOf(unsigned int state)
{
    int modifiers = 0;
    if (state & ShiftMask) modifiers |= MODIFIER_SHIFT;
    if (state & ControlMask) modifiers |= MODIFIER_CONTROL;
    if (state & Mod1Mask) modifiers |= MODIFIER_ALTERNATE;
    return modifiers;
}

int wheelNotches(unsigned int xButton)
{
    if (xButton == Button4) return 1;
    if (xButton == Button5) return -1;
    return 0;
}

namespace {

// Shift+Tab commonly arrives as XK_ISO_Left_Tab, hence its place beside XK_Tab. 0 tells
// translateKey() that the key may carry a character.
int virtualKeyOf(KeySym symbol)
{
    switch (symbol) {
    case XK_BackSpace:
        return VKEY_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return VKEY_TAB;
    case XK_Clear:
        return VKEY_CLEAR;
    case XK_Return:
        return VKEY_RETURN;
    case XK_Pause:
        return VKEY_PAUSE;
    case XK_Escape:
        return VKEY_ESCAPE;
    case XK_space:
        return VKEY_SPACE;
    case XK_Prior:
        return VKEY_PAGEUP;
    case XK_Next:
        return VKEY_NEXT;
    case XK_End:
        return VKEY_END;
    case XK_Home:
        return VKEY_HOME;
    case XK_Left:
        return VKEY_LEFT;
    case XK_Up:
        return VKEY_UP;
    case XK_Right:
        return VKEY_RIGHT;
    case XK_Down:
        return VKEY_DOWN;
    case XK_KP_Enter:
        return VKEY_ENTER;
    case XK_Delete:
        return VKEY_DELETE;
    default:
        return 0;
    }
}

} // namespace

KeyEvent translateKey(XKeyEvent& event)
{
    KeyEvent key;
    key.modifiers = modifiersOf(event.state);
    char text[8] = {};
    KeySym symbol = NoSymbol;
    const int length = XLookupString(&event, text, sizeof text - 1, &symbol, nullptr);
    key.virtualKey = virtualKeyOf(symbol);
    // Keys with a virtual key carry no character (Return would otherwise type '\r', Escape
    // '\x1b'); the space bar keeps both, as hosts send it.
    const unsigned char first = static_cast<unsigned char>(text[0]);
    // The unsigned byte matters for Latin-1 letters: 0xe9 is 233 and passes, while as a signed
    // char it would be -23 and fail. Ctrl+A gives the text 0x01, fails here and takes 'a' from the
    // symbol 0x61 below.
    if (length == 1 && first >= 0x20 && first != 0x7f &&
        (key.virtualKey == 0 || key.virtualKey == VKEY_SPACE))
        key.character = first;
    else if (key.virtualKey == 0 && symbol >= 0x20 && symbol <= 0x7e)
        key.character = static_cast<int>(symbol); // Ctrl+letter: XLookupString gives a control code
    return key;
}

int ClickCounter::press(int button, int x, int y, unsigned long time)
{
    // The unsigned difference turns a time earlier than the last one into a huge number, which
    // starts a new count.
    const bool again =
        count > 0 && button == lastButton && time - lastTime <= kDoubleClickMilliseconds &&
        std::abs(x - lastX) <= kDoubleClickDistance && std::abs(y - lastY) <= kDoubleClickDistance;
    // Each press is measured against the previous one, not the first: presses at 0, 300 and 600 ms
    // in one place count 1, 2, 3.
    count = again ? count + 1 : 1;
    lastButton = button;
    lastX = x;
    lastY = y;
    lastTime = time;
    return count;
}

} // namespace kv9::gui::x11
