// The window backend: what an operating system's window offers the toolkit's frame, and what the
// window tells the frame. One implementation per OS (src/gui/x11, src/gui/win32) and a headless
// one without any window (tests, machines without a display). No OS type appears here.
//
// Coordinates: every position and size here is in window pixels, that is framebuffer pixels
// (panel coordinates times the frame's scale). The frame divides input positions by its scale.
// Screen positions are in the screen's pixels with the origin at its top-left corner.
//
// Threads: everything here runs on the host's GUI thread, the thread that calls the editor's
// open, idle and close. A backend never calls the frame from another thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/FrameBuffer.h"
#include "gui/GuiTypes.h"

namespace kv9::gui {

// One mouse event. Positions are relative to the window's top-left pixel; while the mouse is
// captured, or while a pop-up window is shown, they may lie outside the window (negative, or at
// or beyond its size): a press there is a click outside.
struct MouseEvent {
    int x = 0;
    int y = 0;
    // Down and up: the button that changed (kLButton, kMButton, kRButton). Move: the buttons
    // held, 0 when none.
    int buttons = 0;
    // Modifier keys held: MODIFIER_SHIFT, MODIFIER_ALTERNATE, MODIFIER_CONTROL (GuiTypes.h).
    int modifiers = 0;
    // Down only: 1 for a single press, 2 for the second press of a double click (within the
    // system's double-click time and distance), and so on.
    int clickCount = 1;
};

// One key event. `character` is the character the key types (ASCII or a Unicode code point; for
// letters the lower-case letter when Shift is not held, the typed case otherwise), 0 when none.
// `virtualKey` is a VKEY_ code of GuiTypes.h for keys without a character (Escape, Return,
// arrows, ...), else 0. `modifiers` as for the mouse.
struct KeyEvent {
    int character = 0;
    int virtualKey = 0;
    int modifiers = 0;
};

// What a window tells its owner (the frame for the editor's window, a pop-up menu for its
// pop-up window). Called from within NativeWindow::processEvents, on the GUI thread.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void onMouseDown(const MouseEvent& event) = 0;
    virtual void onMouseMove(const MouseEvent& event) = 0;
    virtual void onMouseUp(const MouseEvent& event) = 0;
    // Wheel notches: +1 for each notch away from the user (up), -1 towards (down); fractions for
    // fine-grained wheels. `at` carries the position and modifiers; its buttons are 0.
    virtual void onWheel(const MouseEvent& at, float distance) = 0;
    // Keys typed while the window has the keyboard focus; true when used.
    virtual bool onKeyDown(const KeyEvent& key) = 0;
    virtual bool onKeyUp(const KeyEvent& key) = 0;
    // The window lost part of its picture (uncovered, mapped): the owner presents `area` again.
    virtual void onExpose(const CRect& area) = 0;
    // A pop-up window lost its grab or the focus went to another application: the owner closes
    // the pop-up. Never sent to the editor's own window.
    virtual void onFocusLost() {}
    // Files were dropped on the window (X11 XDND, Windows WM_DROPFILES): their paths, in the
    // system's encoding. The editor's own window only.
    virtual void onFilesDropped(const std::vector<std::string>& paths) {}
};

// A menu for a native pop-up (Win32 TrackPopupMenu and the like). Separators are items with
// `separator` set; `columnBreak` starts a new column at this item, so long menus fit on screen.
struct PopupMenuModel {
    struct Item {
        std::string text;
        bool separator = false;
        bool checked = false;
        bool columnBreak = false;
    };
    std::vector<Item> items;
    // The item shown highlighted when the menu opens, -1 for none.
    int current = -1;
};

class NativeWindow {
public:
    // popupMenu answers this when the backend has no native menus: the frame then shows the
    // toolkit's own pop-up window instead.
    static constexpr int kPopupNotSupported = -2;

    // Destroys the window and everything the backend made for it. Never closes the host's
    // display connection or the host's parent window.
    virtual ~NativeWindow() = default;

    // Shows the pixels of `area` (window pixels, clipped by the backend to the picture) of
    // `image`, whose size is the window's size. The backend copies what it needs during the call.
    virtual void present(const FrameBuffer& image, const CRect& area) = 0;

    // Changes the window's size (a change of scale while open).
    virtual void resize(int width, int height) = 0;

    // The screen position of the window's top-left pixel, for placing pop-ups beside it.
    virtual CPoint screenPosition() = 0;

    // The part of the screen that holds the window (its monitor's work area where known), so a
    // pop-up can be kept on screen. Empty when unknown.
    virtual CRect screenBounds() = 0;

    // While captured, mouse moves and the release reach this window even outside it (a drag).
    virtual void setMouseCapture(bool capture) = 0;

    // Handles the OS's pending events for this window and for the pop-ups created from it,
    // calling their WindowEvents; returns at once when nothing is pending. Called from the
    // editor's idle.
    virtual void processEvents() = 0;

    // The OS's handle (an X11 Window id on Linux, an HWND on Windows, null when headless), to own
    // dialogs and message boxes.
    virtual void* nativeHandle() const = 0;

    // A borderless window above everything else (an override-redirect window on X11, a WS_POPUP
    // window on Windows) at `screenArea`, reporting to `events`. While it is shown it takes the
    // mouse and the keyboard: presses outside it reach `events` with positions outside its
    // rectangle. Null when it cannot be made.
    virtual std::unique_ptr<NativeWindow> createPopup(const CRect& screenArea,
                                                      WindowEvents& events) = 0;

    // A modal native pop-up menu at `screenPosition`: the chosen item's index (separators
    // counted), -1 when closed without a choice, kPopupNotSupported when the backend has none.
    virtual int popupMenu(const PopupMenuModel& menu, CPoint screenPosition)
    {
        return kPopupNotSupported;
    }
};

// The OS's window: a child window of `parent` (an X11 Window id on Linux, an HWND on Windows) of
// `width` x `height` pixels, shown, reporting to `events`. Null when it cannot be made (no
// display, no parent). Implemented once per OS; without a window system it always answers null.
std::unique_ptr<NativeWindow> createNativeWindow(void* parent, int width, int height,
                                                 WindowEvents& events);

// A window without an OS (HeadlessWindow.h): keeps what is presented in a picture of its own.
std::unique_ptr<NativeWindow> createHeadlessWindow(int width, int height, WindowEvents& events);

} // namespace kv9::gui
