// The editor's X11 window: a child window of the host's window (the parent id the host passes
// to effEditOpen), or an override-redirect pop-up on the root window for long menus. Each editor
// has its own connection (Connection); its pop-ups share it.
//
// All work happens in the calls the frame makes from the editor's open, idle and close on the
// host's GUI thread: events are read in processEvents (the editor's idle), pixels go out in
// present. Every Xlib call is made inside an ErrorTrap, so a bad or vanished parent window never
// reaches Xlib's default error handler (which would end the host). Private to the X11 backend.
#pragma once

#include <X11/Xlib.h>

#include <memory>

#include "gui/NativeWindow.h"
#include "gui/x11/X11Input.h"
#include "gui/x11/X11Surface.h"

namespace kv9::gui::x11 {

class Connection;
class DropTarget;

class X11Window : public NativeWindow {
public:
    // A child window of `parent` with its own new connection; null when the server cannot be
    // reached, `parent` is no window, or the window cannot be made.
    static std::unique_ptr<X11Window> createChild(Window parent, int width, int height,
                                                  WindowEvents& events);

    ~X11Window() override;

    void present(const FrameBuffer& image, const CRect& area) override;
    void resize(int width, int height) override;
    CPoint screenPosition() override;
    CRect screenBounds() override;
    void setMouseCapture(bool capture) override;
    void processEvents() override;
    void* nativeHandle() const override;
    std::unique_ptr<NativeWindow> createPopup(const CRect& screenArea,
                                              WindowEvents& events) override;

    // Called by the connection for each event of this window.
    void handle(XEvent& event);

    Window id() const { return window; }
    bool isPopup() const { return popup; }
    // True when the pop-up holds the pointer and keyboard grabs.
    bool hasGrab() const { return grabbed; }

private:
    X11Window(std::shared_ptr<Connection> connection, WindowEvents& events, bool popup);
    bool build(Window parent, const CRect& area, Visual* visual, int depth, bool ownColormap);
    void grab(unsigned long time);
    void takeFocus(unsigned long time);
    MouseEvent mouseAt(int x, int y, unsigned int state) const;

    std::shared_ptr<Connection> connection;
    WindowEvents& events;
    const bool popup;
    Window window = 0;
    Colormap colormap = 0; // ours only when the window needed a visual of its own
    GC gc = nullptr;
    std::unique_ptr<Surface> surface;
    std::unique_ptr<DropTarget> dropTarget; // the editor window: files dropped on it
    ClickCounter clicks;
    CRect exposed;
    CRect popupArea;       // pop-ups: where the window is on the screen
    bool gone = false;     // the server destroyed the window (its parent went away)
    bool grabbed = false;  // pop-ups: the grabs are held
    int grabAttempts = 0;  // pop-ups: grabs tried while another client held one
    bool captured = false; // the editor window: an explicit pointer grab for a drag
};

} // namespace kv9::gui::x11
