#include "gui/x11/X11Window.h"

#include "gui/x11/X11Connection.h"
#include "gui/x11/X11Drop.h"
#include "gui/x11/X11ErrorTrap.h"
#include "gui/x11/X11Monitors.h"

#include <X11/Xutil.h>

#include <cstdint>
#include <new>

namespace kv9::gui::x11 {
namespace {

constexpr long kEditorEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                               PointerMotionMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                               FocusChangeMask | StructureNotifyMask;
constexpr long kPopupEvents = kEditorEvents;
constexpr unsigned int kGrabbedPointerEvents =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// A pop-up asks again for its grabs on later idle calls while another client (the host's own
// menu, a drag elsewhere) still holds one; after this many calls it lives without.
constexpr int kGrabAttempts = 50;

struct VisualChoice {
    Visual* visual = nullptr;
    int depth = 0;
    bool ownColormap = false; // the visual differs from the one the window would inherit
};

// `inherited` (the parent's visual) when it is TrueColor, else the deepest TrueColor visual of
// the screen with a colormap of its own (a palette screen may still offer an 8-bit TrueColor
// one); nothing when the screen has none.
VisualChoice chooseVisual(Display* display, int screen, Visual* inherited, int inheritedDepth)
{
    VisualChoice choice;
    if (inherited && inherited->c_class == TrueColor) {
        choice.visual = inherited;
        choice.depth = inheritedDepth;
        return choice;
    }
    for (int depth : {24, 32, 16, 15, 12, 8}) {
        XVisualInfo info;
        if (XMatchVisualInfo(display, screen, depth, TrueColor, &info)) {
            choice.visual = info.visual;
            choice.depth = info.depth;
            choice.ownColormap = true;
            break;
        }
    }
    return choice;
}

} // namespace

X11Window::X11Window(std::shared_ptr<Connection> c, WindowEvents& e, bool isPopup)
    : connection(std::move(c)), events(e), popup(isPopup)
{
}

std::unique_ptr<X11Window> X11Window::createChild(Window parent, int width, int height,
                                                  WindowEvents& events)
{
    if (parent == 0 || width <= 0 || height <= 0) return nullptr;
    std::shared_ptr<Connection> connection = Connection::open();
    if (!connection) return nullptr;
    Display* display = connection->display();

    XWindowAttributes parentAttributes;
    {
        ErrorTrap trap(display);
        const Status known = XGetWindowAttributes(display, parent, &parentAttributes);
        if (!known || trap.failed()) return nullptr;
    }
    const VisualChoice choice =
        chooseVisual(display, XScreenNumberOfScreen(parentAttributes.screen),
                     parentAttributes.visual, parentAttributes.depth);
    if (!choice.visual) return nullptr;

    std::unique_ptr<X11Window> window(new (std::nothrow) X11Window(connection, events, false));
    if (!window || !window->build(parent, CRect(0, 0, width, height), choice.visual, choice.depth,
                                  choice.ownColormap))
        return nullptr;
    return window;
}

bool X11Window::build(Window parent, const CRect& area, Visual* visual, int depth, bool ownColormap)
{
    Display* display = connection->display();
    ErrorTrap trap(display);
    XSetWindowAttributes attributes{};
    unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel;
    attributes.event_mask = popup ? kPopupEvents : kEditorEvents;
    attributes.background_pixmap = None; // the frame paints every pixel; no flash of a colour
    attributes.border_pixel = 0;
    if (ownColormap) {
        colormap = XCreateColormap(display, connection->root(), visual, AllocNone);
        attributes.colormap = colormap;
        mask |= CWColormap;
    }
    if (popup) {
        attributes.override_redirect = True;
        attributes.save_under = True;
        mask |= CWOverrideRedirect | CWSaveUnder;
    }
    window = XCreateWindow(
        display, parent, area.left, area.top, static_cast<unsigned>(area.width()),
        static_cast<unsigned>(area.height()), 0, depth, InputOutput, visual, mask, &attributes);
    if (window) {
        gc = XCreateGC(display, window, 0, nullptr);
        if (popup)
            XMapRaised(display, window);
        else
            XMapWindow(display, window);
    }
    surface.reset(new (std::nothrow) Surface(display, visual, depth));
    if (!window || !gc || !surface || trap.failed()) {
        if (gc) XFreeGC(display, gc);
        if (window) XDestroyWindow(display, window);
        if (colormap) XFreeColormap(display, colormap);
        gc = nullptr;
        window = 0;
        colormap = 0;
        return false;
    }
    if (!popup) dropTarget.reset(new (std::nothrow) DropTarget(display, window));
    connection->add(window, this);
    XFlush(display);
    return true;
}

X11Window::~X11Window()
{
    if (!window) return;
    Display* display = connection->display();
    {
        ErrorTrap trap(display);
        if (grabbed || captured) {
            XUngrabPointer(display, CurrentTime);
            if (grabbed) XUngrabKeyboard(display, CurrentTime);
        }
        surface.reset();
        dropTarget.reset();
        XFreeGC(display, gc);
        // A window the server already destroyed with its parent is not destroyed again.
        if (!gone) XDestroyWindow(display, window);
        if (colormap) XFreeColormap(display, colormap);
        trap.failed(); // every answer in, while the trap still holds
    }
    connection->remove(window);
    // The connection closes with the last window that uses it.
}

void X11Window::present(const FrameBuffer& image, const CRect& area)
{
    if (gone) return;
    Display* display = connection->display();
    ErrorTrap trap(display);
    surface->present(window, gc, image, area);
    XFlush(display);
}

void X11Window::resize(int width, int height)
{
    if (gone || width <= 0 || height <= 0) return;
    ErrorTrap trap(connection->display());
    XResizeWindow(connection->display(), window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XFlush(connection->display());
}

CPoint X11Window::screenPosition()
{
    if (popup) return CPoint(popupArea.left, popupArea.top);
    if (gone) return CPoint();
    Display* display = connection->display();
    ErrorTrap trap(display);
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, connection->root(), 0, 0, &x, &y, &child))
        return CPoint();
    return CPoint(x, y);
}

CRect X11Window::screenBounds()
{
    // The monitor under the pointer (the user just clicked the field there), else the one that
    // holds the window; the whole screen where the server knows no monitors.
    Display* display = connection->display();
    const int screen = connection->screen();
    const CRect whole(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    ErrorTrap trap(display);
    const std::vector<CRect> monitors = screenMonitors(display, connection->root());
    if (trap.failed() || monitors.empty()) return whole;
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    CPoint at = screenPosition();
    if (XQueryPointer(display, connection->root(), &rootReturn, &child, &x, &y, &wx, &wy, &mask))
        at = CPoint(x, y);
    return monitorAt(monitors, at, whole);
}

void X11Window::setMouseCapture(bool capture)
{
    if (popup || gone || capture == captured) return;
    Display* display = connection->display();
    ErrorTrap trap(display);
    if (capture) {
        // The press already holds the pointer for us (X's implicit grab); the explicit grab
        // keeps it if the frame asks for capture outside a press.
        captured = XGrabPointer(display, window, False, kGrabbedPointerEvents, GrabModeAsync,
                                GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    } else {
        XUngrabPointer(display, CurrentTime);
        XFlush(display);
        captured = false;
    }
}

void X11Window::processEvents()
{
    // Event handling may destroy this window (a pop-up closing itself); the connection stays
    // alive until the loop is done.
    std::shared_ptr<Connection> keep = connection;
    if (popup && !grabbed && grabAttempts < kGrabAttempts) {
        ErrorTrap trap(keep->display());
        grab(CurrentTime);
    }
    keep->dispatchPending();
}

void* X11Window::nativeHandle() const
{
    // The plug-in interface carries X11 window ids in pointers.
    return reinterpret_cast<void*>( // NOLINT(performance-no-int-to-ptr): see above
        static_cast<std::uintptr_t>(window));
}

std::unique_ptr<NativeWindow> X11Window::createPopup(const CRect& screenArea,
                                                     WindowEvents& popupEvents)
{
    if (screenArea.isEmpty()) return nullptr;
    Display* display = connection->display();
    const int screen = connection->screen();
    const VisualChoice choice = chooseVisual(display, screen, DefaultVisual(display, screen),
                                             DefaultDepth(display, screen));
    if (!choice.visual) return nullptr;
    std::unique_ptr<X11Window> menu(new (std::nothrow) X11Window(connection, popupEvents, true));
    if (!menu) return nullptr;
    menu->popupArea = screenArea;
    if (!menu->build(connection->root(), screenArea, choice.visual, choice.depth,
                     choice.ownColormap))
        return nullptr;
    {
        ErrorTrap trap(display);
        menu->grab(CurrentTime);
    }
    return menu;
}

void X11Window::grab(unsigned long time)
{
    // Every press and key goes to the pop-up while it is open, with positions relative to it:
    // a press outside its rectangle is a click outside, whichever window it is over.
    Display* display = connection->display();
    ++grabAttempts;
    const int pointer = XGrabPointer(display, window, False, kGrabbedPointerEvents, GrabModeAsync,
                                     GrabModeAsync, None, None, time);
    if (pointer != GrabSuccess) return;
    const int keyboard = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, time);
    if (keyboard != GrabSuccess) {
        XUngrabPointer(display, time);
        return;
    }
    grabbed = true;
}

void X11Window::takeFocus(unsigned long time)
{
    // Many Linux hosts forward no keys to the plug-in; with the focus on its own window the
    // editor reads them itself. The trap catches a refusal (window not viewable).
    ErrorTrap trap(connection->display());
    XSetInputFocus(connection->display(), window, RevertToParent, time);
    XFlush(connection->display());
}

MouseEvent X11Window::mouseAt(int x, int y, unsigned int state) const
{
    MouseEvent m;
    m.x = x;
    m.y = y;
    m.modifiers = modifiersOf(state);
    return m;
}

void X11Window::handle(XEvent& event)
{
    if (dropTarget) {
        std::vector<std::string> files;
        if (dropTarget->handle(event, files)) {
            if (!files.empty()) events.onFilesDropped(files);
            return;
        }
    }
    switch (event.type) {
    case Expose: {
        const XExposeEvent& e = event.xexpose;
        exposed = exposed.united(CRect(e.x, e.y, e.x + e.width, e.y + e.height));
        if (e.count == 0) {
            const CRect area = exposed;
            exposed = CRect();
            events.onExpose(area);
        }
        break;
    }
    case ButtonPress: {
        const XButtonEvent& e = event.xbutton;
        // Every press counts, the wheel's too: a wheel notch between two clicks breaks the
        // double click.
        const int clickCount = clicks.press(static_cast<int>(e.button), e.x, e.y, e.time);
        if (const int notches = wheelNotches(e.button)) {
            events.onWheel(mouseAt(e.x, e.y, e.state), static_cast<float>(notches));
            break;
        }
        const int button = toolkitButton(e.button);
        if (!button) break; // the horizontal wheel (6, 7) and extra buttons
        if (!popup) takeFocus(e.time);
        MouseEvent m = mouseAt(e.x, e.y, e.state);
        m.buttons = button;
        m.clickCount = clickCount;
        events.onMouseDown(m);
        break;
    }
    case ButtonRelease: {
        const XButtonEvent& e = event.xbutton;
        const int button = toolkitButton(e.button);
        if (!button) break;
        MouseEvent m = mouseAt(e.x, e.y, e.state);
        m.buttons = button;
        events.onMouseUp(m);
        break;
    }
    case MotionNotify: {
        const XMotionEvent& e = event.xmotion;
        MouseEvent m = mouseAt(e.x, e.y, e.state);
        m.buttons = heldButtons(e.state);
        events.onMouseMove(m);
        break;
    }
    case LeaveNotify: {
        // The pointer left the editor: a move to outside the window ends any hover.
        const XCrossingEvent& e = event.xcrossing;
        if (popup || e.mode != NotifyNormal || e.detail == NotifyInferior) break;
        MouseEvent m = mouseAt(-1, -1, e.state);
        m.buttons = heldButtons(e.state);
        events.onMouseMove(m);
        break;
    }
    case KeyPress:
        events.onKeyDown(translateKey(event.xkey));
        break;
    case KeyRelease:
        events.onKeyUp(translateKey(event.xkey));
        break;
    case FocusOut:
        // A pop-up whose keyboard grab ended without us (its window was unmapped, the server
        // broke the grab) closes; so does one that never got its grab and had the focus taken
        // away. The grab's own start is no loss.
        if (popup &&
            ((grabbed && event.xfocus.mode == NotifyUngrab) ||
             (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior))) {
            grabbed = false;
            events.onFocusLost();
        }
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == window) gone = true;
        break;
    default:
        break;
    }
}

} // namespace kv9::gui::x11

namespace kv9::gui {

std::unique_ptr<NativeWindow> createNativeWindow(void* parent, int width, int height,
                                                 WindowEvents& events)
{
    // The host passes its X11 Window id as the pointer's value.
    const auto id = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
    return x11::X11Window::createChild(id, width, height, events);
}

} // namespace kv9::gui
