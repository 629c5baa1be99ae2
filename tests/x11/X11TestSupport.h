// What the window tests share: a private X server for the whole test binary, a host window (a
// plain top-level window on the test's own connection, as a host's plug-in frame would be),
// input sent through the XTest extension, screenshots with XGetImage, and a pump that runs the
// code under test's idle until a condition holds.
#pragma once

#include "XvfbServer.h"

#include "gui/FrameBuffer.h"
#include "gui/GuiTypes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// Xlib's own header defines macros (None, Bool, Status) that clash with GoogleTest: this header
// names the X types by what they are, and the tests include Xlib after GoogleTest.
struct _XDisplay;

namespace kv9test {

using XDisplay = struct ::_XDisplay;
using XWindow = unsigned long;

// The test binary's server, started on first use; null (with the reason in `why`) when none
// could be started.
XvfbServer* sharedServer(std::string& why);

// Skips the calling test when Xvfb is not installed; fails it when Xvfb is there but does not
// start. Evaluates to the server otherwise.
#define KV9_REQUIRE_XVFB(server)                                                                   \
    do {                                                                                           \
        if (!kv9test::XvfbServer::installed())                                                     \
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no window test";         \
        std::string why_;                                                                          \
        server = kv9test::sharedServer(why_);                                                      \
        ASSERT_NE(server, nullptr) << why_;                                                        \
    } while (0)

// The test's own connection to the server: host windows, input, screenshots.
class TestDisplay {
public:
    TestDisplay();
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    XDisplay* display() const { return connection; }
    bool hasXTest() const { return xtest; }

    // A mapped top-level window at (x, y) on the screen, of the given size; 0 on failure.
    XWindow createHostWindow(int x, int y, int width, int height);
    void destroyWindow(XWindow window);

    // The pointer to (x, y) on the screen.
    void moveTo(int x, int y);
    void press(unsigned int button);
    void release(unsigned int button);
    void click(unsigned int button = 1);
    // Key down and up of the key that types `keysym`.
    void keyDown(unsigned long keysym);
    void keyUp(unsigned long keysym);
    void tap(unsigned long keysym);
    void sync();

    // The picture of `area` of `window` (window coordinates), 0x00RRGGBB per pixel.
    kv9::gui::FrameBuffer capture(XWindow window, const kv9::gui::CRect& area);
    // The window's position on the screen.
    kv9::gui::CPoint screenPosition(XWindow window);
    // The window that has the keyboard focus now.
    XWindow focus();
    // How many children `window` has.
    int childCount(XWindow window);

private:
    XDisplay* connection = nullptr;
    bool xtest = false;
};

// Calls `idle` every few milliseconds until `done` holds or `timeout` passes; true when it held.
bool pumpUntil(const std::function<void()>& idle, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
// Calls `idle` for `duration`, whatever happens.
void pumpFor(const std::function<void()>& idle, std::chrono::milliseconds duration);

// A picture with a different colour in every pixel of a small tile (so a misplaced or
// mis-ordered channel shows), opaque.
kv9::gui::FrameBuffer testPattern(int width, int height, int seed);

// The first pixel where `shown` (0x00RRGGBB) differs from `expected` in its colour channels,
// as "x,y expected e shown s"; empty when they agree.
std::string firstDifference(const kv9::gui::FrameBuffer& shown,
                            const kv9::gui::FrameBuffer& expected,
                            kv9::gui::CPoint offset = kv9::gui::CPoint());

} // namespace kv9test
