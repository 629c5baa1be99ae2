/*
 * Drives code with X windows from the outside: a separate connection makes host windows, injects
 * input and reads pixels back, while the pump functions run the tested code's idle. The pieces
 * chain: sharedServer provides the server, a TestDisplay connects, input goes in, a pump lets the
 * tested code react, and capture's picture goes to firstDifference beside an expected one, such as
 * testPattern's. Injected input has been processed by the server when the call returns, but the
 * tested code still needs its own turn to read the events.
 */
#include "X11TestSupport.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <thread>

namespace kv9test {

XvfbServer* sharedServer(std::string& why)
{
    // Both statics outlive the call, so the server keeps ownership here and callers must not
    // delete the pointer. A failed start is remembered and not retried.
    static std::unique_ptr<XvfbServer> server;
    static bool tried = false;
    if (!tried) {
        tried = true;
        server = std::make_unique<XvfbServer>(1280, 1024, 24);
        if (!server->running()) why = server->error();
    }
    // Checked on each call, so a server that has stopped since its start also gives null.
    if (!server->running()) {
        if (why.empty()) why = server->error();
        return nullptr;
    }
    return server.get();
}

TestDisplay::TestDisplay()
{
    // A null name makes Xlib read the DISPLAY environment variable, which must therefore name the
    // server before this object is constructed.
    connection = XOpenDisplay(nullptr);
    if (connection) {
        int event, error, major, minor;
        xtest = XTestQueryExtension(connection, &event, &error, &major, &minor);
    }
}

TestDisplay::~TestDisplay()
{
    if (connection) XCloseDisplay(connection);
}

Window TestDisplay::createHostWindow(int x, int y, int width, int height)
{
    if (!connection) return 0;
    const int screen = DefaultScreen(connection);
    Window w = XCreateSimpleWindow(connection, RootWindow(connection, screen), x, y,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                   BlackPixel(connection, screen), WhitePixel(connection, screen));
    // Selected before mapping, or the MapNotify awaited below could be missed and the loop would
    // block.
    XSelectInput(connection, w, StructureNotifyMask);
    XMapWindow(connection, w);
    // No window manager runs on the private server: the window maps at once, where asked.
    XEvent event;
    do {
        XWindowEvent(connection, w, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    return w;
}

void TestDisplay::destroyWindow(Window window)
{
    XDestroyWindow(connection, window);
    XSync(connection, False);
}

void TestDisplay::moveTo(int x, int y)
{
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event happens at
    // once.
    XTestFakeMotionEvent(connection, DefaultScreen(connection), x, y, CurrentTime);
    sync();
}

void TestDisplay::press(unsigned int button)
{
    // The event goes to wherever the pointer is, so call moveTo first.
    XTestFakeButtonEvent(connection, button, True, CurrentTime);
    sync();
}

void TestDisplay::release(unsigned int button)
{
    XTestFakeButtonEvent(connection, button, False, CurrentTime);
    sync();
}

void TestDisplay::click(unsigned int button)
{
    press(button);
    release(button);
}

void TestDisplay::keyDown(unsigned long keysym)
{
    // Only the keycode is sent, without modifiers: for a shifted symbol the caller must hold Shift
    // down itself.
    XTestFakeKeyEvent(connection, XKeysymToKeycode(connection, keysym), True, CurrentTime);
    sync();
}

void TestDisplay::keyUp(unsigned long keysym)
{
    XTestFakeKeyEvent(connection, XKeysymToKeycode(connection, keysym), False, CurrentTime);
    sync();
}

void TestDisplay::tap(unsigned long keysym)
{
    keyDown(keysym);
    keyUp(keysym);
}

void TestDisplay::sync()
{
    // Waits until the server has handled the requests sent so far; False keeps events already
    // queued.
    XSync(connection, False);
}

kv9::gui::FrameBuffer TestDisplay::capture(Window window, const kv9::gui::CRect& area)
{
    kv9::gui::FrameBuffer picture(area.width(), area.height(), 0);
    XSync(connection, False);
    // The window must be viewable and the area inside it and on the screen, otherwise the server
    // answers with a BadMatch error.
    XImage* image =
        XGetImage(connection, window, area.left, area.top, static_cast<unsigned>(area.width()),
                  static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
    if (!image) return kv9::gui::FrameBuffer();
    // Channels by their masks, so the picture reads the same whatever the server's format.
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
        // An empty mask has no set bit, so the search below would never end.
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long bits = mask >> shift;
        const unsigned long value = (pixel & mask) >> shift;
        // Scales to 0..255, rounding to nearest. With mask 0xf800, shift is 11 and bits is 31, so
        // a field of 16 gives (4080 + 15) / 31 = 132.
        return static_cast<std::uint32_t>((value * 255 + bits / 2) / bits);
    };
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.row(y)[x] = (channel(p, image->red_mask) << 16) |
                                (channel(p, image->green_mask) << 8) | channel(p, image->blue_mask);
        }
    XDestroyImage(image);
    return picture;
}

kv9::gui::CPoint TestDisplay::screenPosition(Window window)
{
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(connection, window, DefaultRootWindow(connection), 0, 0, &x, &y, &child);
    return kv9::gui::CPoint(x, y);
}

Window TestDisplay::focus()
{
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(connection, &focused, &revert);
    // May also be None or PointerRoot, which are not real windows.
    return focused;
}

int TestDisplay::childCount(Window window)
{
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    // Counts direct children only; -1 tells a failed query from a window without children.
    if (!XQueryTree(connection, window, &root, &parent, &children, &count)) return -1;
    if (children) XFree(children);
    return static_cast<int>(count);
}

bool pumpUntil(const std::function<void()>& idle, const std::function<bool()>& done,
               std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        idle();
        // Tested after idle and before the deadline, so idle runs at least once and a condition
        // met by the last turn still counts.
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void pumpFor(const std::function<void()>& idle, std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // Unlike pumpUntil, a zero duration never calls idle.
    while (std::chrono::steady_clock::now() < deadline) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Red rises left to right and green top to bottom, while blue is pseudo-random. The same seed
// repeats the same picture; another seed changes blue alone. Both sides must be at least 2,
// because the ramps divide by side minus one: at width 5, x = 2 gives 510 / 4 = 127.
kv9::gui::FrameBuffer testPattern(int width, int height, int seed)
{
    kv9::gui::FrameBuffer picture(width, height);
    std::uint32_t state = 0x9e3779b9u * static_cast<std::uint32_t>(seed + 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / (width - 1));
            const std::uint32_t g = static_cast<std::uint32_t>(y * 255 / (height - 1));
            const std::uint32_t b = (state >> 24) & 0xff;
            picture.row(y)[x] = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    return picture;
}

std::string firstDifference(const kv9::gui::FrameBuffer& shown,
                            const kv9::gui::FrameBuffer& expected, kv9::gui::CPoint offset)
{
    char text[128];
    // The offset is where the top left of `shown` lies in `expected`. A width of 10 at offset 5
    // needs 15 columns, so an expected width of 12 is reported as a misfit before any pixel is
    // read.
    if (shown.width() + offset.x > expected.width() ||
        shown.height() + offset.y > expected.height()) {
        std::snprintf(text, sizeof text, "picture %dx%d does not fit %dx%d at %d,%d", shown.width(),
                      shown.height(), expected.width(), expected.height(), offset.x, offset.y);
        return text;
    }
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            // The top byte is dropped because capture leaves it 0 while testPattern sets it to
            // 0xff.
            const std::uint32_t s = shown.at(x, y) & 0xffffff;
            const std::uint32_t e = expected.at(x + offset.x, y + offset.y) & 0xffffff;
            if (s != e) {
                // The reported position is in `shown`; add the offset to find the pixel in
                // `expected`.
                std::snprintf(text, sizeof text, "%d,%d expected %06x shown %06x", x, y, e, s);
                return text;
            }
        }
    return "";
}

} // namespace kv9test
