// The X11 window backend on a private X server: a child window in a host's window, pixels
// shown exactly, mouse, wheel and keys as the toolkit's events, pop-ups beyond the editor's
// rectangle with their grabs, bad parent ids, a parent the host destroys, two editors at once,
// and many opens and closes.
#include "X11TestSupport.h"

#include "gui/NativeWindow.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using kv9::gui::CPoint;
using kv9::gui::CRect;
using kv9::gui::FrameBuffer;
using kv9::gui::KeyEvent;
using kv9::gui::MouseEvent;
using kv9::gui::NativeWindow;
using kv9test::TestDisplay;

constexpr int kWidth = 380;
constexpr int kHeight = 212;

void* asParent(Window w)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w));
}

Window asWindow(void* handle)
{
    return static_cast<Window>(reinterpret_cast<std::uintptr_t>(handle));
}

// A round trip on the window's own connection: the server has handled every request the
// backend sent before (pixels included), so a screenshot taken on the test's connection sees
// them. Pop-ups share their editor window's connection.
void settle(NativeWindow& window)
{
    (void)window.screenPosition();
}

// Every event a window reported, as text ("down 10,20 b1 m0 c1"), in order.
struct RecordingEvents : kv9::gui::WindowEvents {
    std::vector<std::string> log;
    std::vector<CRect> exposed;
    int focusLost = 0;

    static std::string mouse(const char* what, const MouseEvent& e, bool withCount)
    {
        std::string s = std::string(what) + " " + std::to_string(e.x) + "," + std::to_string(e.y) +
                        " b" + std::to_string(e.buttons) + " m" + std::to_string(e.modifiers);
        if (withCount) s += " c" + std::to_string(e.clickCount);
        return s;
    }
    void onMouseDown(const MouseEvent& e) override { log.push_back(mouse("down", e, true)); }
    void onMouseMove(const MouseEvent& e) override { log.push_back(mouse("move", e, false)); }
    void onMouseUp(const MouseEvent& e) override { log.push_back(mouse("up", e, false)); }
    void onWheel(const MouseEvent& at, float distance) override
    {
        log.push_back(mouse("wheel", at, false) + " " + std::to_string(static_cast<int>(distance)));
    }
    bool onKeyDown(const KeyEvent& key) override
    {
        log.push_back("key " + std::to_string(key.character) + " v" +
                      std::to_string(key.virtualKey) + " m" + std::to_string(key.modifiers));
        return true;
    }
    bool onKeyUp(const KeyEvent&) override { return true; }
    void onExpose(const CRect& area) override { exposed.push_back(area); }
    void onFocusLost() override { ++focusLost; }

    // The log without moves.
    std::vector<std::string> withoutMoves() const
    {
        std::vector<std::string> out;
        for (const std::string& s : log)
            if (s.rfind("move", 0) != 0) out.push_back(s);
        return out;
    }
    // The entries that start with `prefix` ("down", "key", ...).
    std::vector<std::string> only(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& s : log)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
    std::string all() const
    {
        std::string out;
        for (const std::string& s : log)
            out += s + "; ";
        return out;
    }
    bool has(const std::string& line) const
    {
        for (const std::string& s : log)
            if (s == line) return true;
        return false;
    }
};

int openDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

class WindowBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV9_REQUIRE_XVFB(server);
        test = std::make_unique<TestDisplay>();
        ASSERT_NE(test->display(), nullptr);
        ASSERT_TRUE(test->hasXTest()) << "the private server has no XTest extension";
        host = test->createHostWindow(hostX, hostY, kWidth, kHeight);
        ASSERT_NE(host, 0u);
    }
    void TearDown() override
    {
        window.reset();
        if (test && host) test->destroyWindow(host);
    }

    bool open()
    {
        window = kv9::gui::createNativeWindow(asParent(host), kWidth, kHeight, events);
        return window != nullptr;
    }
    std::function<void()> idle()
    {
        return [this] { window->processEvents(); };
    }
    // Runs idle until the log holds `count` entries other than moves.
    bool waitForEvents(std::size_t count)
    {
        return kv9test::pumpUntil(idle(), [&] { return events.withoutMoves().size() >= count; });
    }
    // Screen position of a point of the editor window.
    CPoint onScreen(int x, int y) const { return CPoint(hostX + x, hostY + y); }
    void clickAt(int x, int y, unsigned int button = 1)
    {
        const CPoint p = onScreen(x, y);
        test->moveTo(p.x, p.y);
        test->click(button);
    }

    kv9test::XvfbServer* server = nullptr;
    std::unique_ptr<TestDisplay> test;
    Window host = 0;
    int hostX = 60;
    int hostY = 40;
    RecordingEvents events;
    std::unique_ptr<NativeWindow> window;
};

TEST_F(WindowBackendTest, ChildWindowOfTheHostWindowAtTheEditorSize)
{
    ASSERT_TRUE(open());
    const Window id = asWindow(window->nativeHandle());
    ASSERT_NE(id, 0u);
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(test->display(), id, &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(parent, host);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(test->display(), id, &attributes));
    EXPECT_EQ(attributes.width, kWidth);
    EXPECT_EQ(attributes.height, kHeight);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(window->screenPosition(), onScreen(0, 0));
    EXPECT_EQ(window->screenBounds(), CRect(0, 0, 1280, 1024));
}

TEST_F(WindowBackendTest, PresentedPixelsAreShownExactlyAndOnlyInTheArea)
{
    ASSERT_TRUE(open());
    const Window id = asWindow(window->nativeHandle());
    // The window is exposed once it is mapped; the frame answers by presenting everything.
    ASSERT_TRUE(kv9test::pumpUntil(idle(), [&] { return !events.exposed.empty(); }));
    EXPECT_EQ(events.exposed.front(), CRect(0, 0, kWidth, kHeight));

    const FrameBuffer first = kv9test::testPattern(kWidth, kHeight, 1);
    window->present(first, CRect(0, 0, kWidth, kHeight));
    settle(*window);
    FrameBuffer shown = test->capture(id, CRect(0, 0, kWidth, kHeight));
    EXPECT_EQ(kv9test::firstDifference(shown, first), "");

    // A second picture presented only in one area: the rest still shows the first.
    const FrameBuffer second = kv9test::testPattern(kWidth, kHeight, 2);
    const CRect area(37, 11, 201, 150);
    window->present(second, area);
    // An area reaching outside the picture is clipped to it.
    window->present(second, CRect(kWidth - 5, kHeight - 5, kWidth + 50, kHeight + 50));
    settle(*window);
    shown = test->capture(id, CRect(0, 0, kWidth, kHeight));
    FrameBuffer expected = first;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (area.pointInside(CPoint(x, y)) || (x >= kWidth - 5 && y >= kHeight - 5))
                expected.row(y)[x] = second.at(x, y);
    EXPECT_EQ(kv9test::firstDifference(shown, expected), "");
}

TEST_F(WindowBackendTest, ExposedAreasAreReportedForRedrawing)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(kv9test::pumpUntil(idle(), [&] { return !events.exposed.empty(); }));
    events.exposed.clear();
    // A window of the test laid over part of the editor and taken away again uncovers it.
    Window cover = test->createHostWindow(hostX + 100, hostY + 50, 60, 40);
    test->destroyWindow(cover);
    ASSERT_TRUE(kv9test::pumpUntil(idle(), [&] { return !events.exposed.empty(); }));
    CRect all;
    for (const CRect& r : events.exposed)
        all = all.united(r);
    EXPECT_EQ(all, CRect(100, 50, 160, 90));
}

struct MouseCase {
    const char* name;
    unsigned int button;
    std::vector<std::string> expected;
};

TEST_F(WindowBackendTest, ButtonsAndWheelBecomeToolkitEvents)
{
    ASSERT_TRUE(open());
    const std::vector<MouseCase> cases = {
        {"left", 1, {"down 30,40 b1 m0 c1", "up 30,40 b1 m0"}},
        {"middle", 2, {"down 30,40 b2 m0 c1", "up 30,40 b2 m0"}},
        {"right", 3, {"down 30,40 b4 m0 c1", "up 30,40 b4 m0"}},
        {"wheel up", 4, {"wheel 30,40 b0 m0 1"}},
        {"wheel down", 5, {"wheel 30,40 b0 m0 -1"}},
        {"horizontal wheel left", 6, {}},
        {"horizontal wheel right", 7, {}},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        events.log.clear();
        clickAt(30, 40, c.button);
        // A left click elsewhere after every case marks the end, so an ignored button is seen
        // to be ignored; it is too far away to count as a second click.
        clickAt(200, 100, 1);
        ASSERT_TRUE(waitForEvents(c.expected.size() + 2));
        std::vector<std::string> expected = c.expected;
        expected.push_back("down 200,100 b1 m0 c1");
        expected.push_back("up 200,100 b1 m0");
        EXPECT_EQ(events.withoutMoves(), expected);
    }
}

TEST_F(WindowBackendTest, ModifierKeysAreReportedWithTheMouse)
{
    ASSERT_TRUE(open());
    struct Case {
        unsigned long key;
        int modifiers;
        int x; // each case clicks elsewhere, so no click counts as a second one
    };
    for (const Case& c : {Case{XK_Shift_L, kv9::gui::MODIFIER_SHIFT, 50},
                          Case{XK_Control_L, kv9::gui::MODIFIER_CONTROL, 70},
                          Case{XK_Alt_L, kv9::gui::MODIFIER_ALTERNATE, 90}}) {
        events.log.clear();
        test->keyDown(c.key);
        clickAt(c.x, 60, 1);
        test->keyUp(c.key);
        // The first click gave the editor the keyboard: the modifier keys report themselves.
        ASSERT_TRUE(kv9test::pumpUntil(idle(), [&] { return !events.only("up").empty(); }));
        EXPECT_EQ(events.only("down"),
                  std::vector<std::string>{"down " + std::to_string(c.x) + ",60 b1 m" +
                                           std::to_string(c.modifiers) + " c1"});
    }
}

TEST_F(WindowBackendTest, QuickSecondPressIsADoubleClickAndASlowOneIsNot)
{
    ASSERT_TRUE(open());
    clickAt(100, 100);
    clickAt(101, 102); // within a few pixels
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    clickAt(101, 102); // too late
    clickAt(140, 102); // too far
    ASSERT_TRUE(waitForEvents(8));
    const std::vector<std::string> presses = {events.withoutMoves()[0], events.withoutMoves()[2],
                                              events.withoutMoves()[4], events.withoutMoves()[6]};
    EXPECT_EQ(presses,
              (std::vector<std::string>{"down 100,100 b1 m0 c1", "down 101,102 b1 m0 c2",
                                        "down 101,102 b1 m0 c1", "down 140,102 b1 m0 c1"}));
}

TEST_F(WindowBackendTest, DragReportsHeldButtonsAndLeavesTheWindowWhileHeld)
{
    ASSERT_TRUE(open());
    const CPoint start = onScreen(100, 100);
    test->moveTo(start.x, start.y);
    test->press(1);
    window->setMouseCapture(true);
    test->moveTo(start.x, start.y - 30);
    test->moveTo(start.x, start.y - 120); // above the editor window
    test->release(1);
    window->setMouseCapture(false);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_TRUE(events.has("move 100,70 b1 m0") || events.has("move 100,-20 b1 m0"))
        << events.all();
    EXPECT_TRUE(events.has("up 100,-20 b1 m0")) << events.all();
    // Hover without a button reports no buttons.
    events.log.clear();
    test->moveTo(start.x + 10, start.y);
    ASSERT_TRUE(kv9test::pumpUntil(idle(), [&] { return !events.log.empty(); }));
    EXPECT_EQ(events.log.back(), "move 110,100 b0 m0");
}

TEST_F(WindowBackendTest, AClickTakesTheKeyboardSoKeysReachTheEditor)
{
    ASSERT_TRUE(open());
    clickAt(10, 10);
    ASSERT_TRUE(waitForEvents(2));
    // The focus moves when the server has taken the editor's request; keys typed before that
    // would go elsewhere.
    ASSERT_TRUE(kv9test::pumpUntil(
        idle(), [&] { return test->focus() == asWindow(window->nativeHandle()); }));
    struct Case {
        const char* name;
        std::vector<unsigned long> held; // pressed before the key, released after
        unsigned long key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"letter", {}, XK_a, "key 97 v0 m0"},
        {"shifted letter", {XK_Shift_L}, XK_a, "key 65 v0 m1"},
        {"control letter", {XK_Control_L}, XK_u, "key 117 v0 m8"},
        {"digit", {}, XK_5, "key 53 v0 m0"},
        {"escape", {}, XK_Escape, "key 0 v6 m0"},
        {"up", {}, XK_Up, "key 0 v12 m0"},
        {"down", {}, XK_Down, "key 0 v14 m0"},
        {"left", {}, XK_Left, "key 0 v11 m0"},
        {"right", {}, XK_Right, "key 0 v13 m0"},
        {"return", {}, XK_Return, "key 0 v4 m0"},
        {"space", {}, XK_space, "key 32 v7 m0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.log.clear();
        for (unsigned long k : c.held)
            test->keyDown(k);
        test->tap(c.key);
        for (unsigned long k : c.held)
            test->keyUp(k);
        // Modifier keys report themselves too; the case's key is the one with its character.
        ASSERT_TRUE(kv9test::pumpUntil(idle(), [&] { return events.has(c.expected); }))
            << (events.log.empty() ? std::string("no key") : events.log.back());
    }
}

TEST_F(WindowBackendTest, PopupBeyondTheEditorTakesPointerAndKeyboard)
{
    ASSERT_TRUE(open());
    const CPoint origin = window->screenPosition();
    // A tall menu hanging below and to the right of the editor's rectangle.
    const CRect area(origin.x + 300, origin.y + 100, origin.x + 300 + 240, origin.y + 100 + 600);
    RecordingEvents menuEvents;
    std::unique_ptr<NativeWindow> popup = window->createPopup(area, menuEvents);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->screenPosition(), CPoint(area.left, area.top));

    const FrameBuffer picture = kv9test::testPattern(area.width(), area.height(), 7);
    popup->present(picture, CRect(0, 0, area.width(), area.height()));
    settle(*window);
    const FrameBuffer shown = test->capture(DefaultRootWindow(test->display()), area);
    EXPECT_EQ(kv9test::firstDifference(shown, picture), "");

    // Inside the pop-up, below the editor's bottom edge.
    test->moveTo(area.left + 20, area.top + 500);
    test->click(1);
    // Over the editor window: the pop-up gets it, as a click outside, and the editor nothing.
    test->moveTo(origin.x + 50, origin.y + 50);
    test->click(1);
    // Escape goes to the pop-up although the editor had no focus.
    test->tap(XK_Escape);
    ASSERT_TRUE(kv9test::pumpUntil([&] { popup->processEvents(); },
                                   [&] { return menuEvents.has("key 0 v6 m0"); }));
    EXPECT_TRUE(menuEvents.has("down 20,500 b1 m0 c1"));
    EXPECT_TRUE(menuEvents.has("down -250,-50 b1 m0 c1"));
    EXPECT_TRUE(events.withoutMoves().empty());

    // Once the pop-up is gone the editor gets its clicks again.
    popup.reset();
    clickAt(50, 50);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events.withoutMoves()[0], "down 50,50 b1 m0 c1");
    EXPECT_EQ(test->childCount(DefaultRootWindow(test->display())), 1) << "only the host window";
}

TEST_F(WindowBackendTest, PopupOpenedWhileTheButtonIsHeldGetsTheRelease)
{
    ASSERT_TRUE(open());
    const CPoint origin = window->screenPosition();
    RecordingEvents menuEvents;
    test->moveTo(origin.x + 20, origin.y + 20);
    test->press(1);
    ASSERT_TRUE(waitForEvents(1));
    // The frame opens the menu from inside the press, as an option menu does.
    const CRect area(origin.x + 20, origin.y + 30, origin.x + 220, origin.y + 430);
    std::unique_ptr<NativeWindow> popup = window->createPopup(area, menuEvents);
    ASSERT_NE(popup, nullptr);
    test->moveTo(origin.x + 40, origin.y + 330);
    test->release(1);
    ASSERT_TRUE(kv9test::pumpUntil([&] { popup->processEvents(); },
                                   [&] { return menuEvents.has("up 20,300 b1 m0"); }));
    EXPECT_EQ(events.withoutMoves(), (std::vector<std::string>{"down 20,20 b1 m0 c1"}));
}

TEST_F(WindowBackendTest, PopupThatLosesItsGrabTellsItsOwner)
{
    ASSERT_TRUE(open());
    RecordingEvents menuEvents;
    std::unique_ptr<NativeWindow> popup =
        window->createPopup(CRect(100, 100, 300, 400), menuEvents);
    ASSERT_NE(popup, nullptr);
    popup->processEvents();
    EXPECT_EQ(menuEvents.focusLost, 0);
    // Someone else unmaps the pop-up: the server ends its grabs.
    XUnmapWindow(test->display(), asWindow(popup->nativeHandle()));
    test->sync();
    ASSERT_TRUE(kv9test::pumpUntil([&] { popup->processEvents(); },
                                   [&] { return menuEvents.focusLost > 0; }));
    EXPECT_EQ(menuEvents.focusLost, 1);
    // The editor has the mouse again.
    clickAt(30, 30);
    ASSERT_TRUE(waitForEvents(2));
}

TEST_F(WindowBackendTest, ABadParentFailsCleanly)
{
    // Window ids that name nothing, and none at all: no window, and this process lives on.
    for (std::uintptr_t bad :
         {std::uintptr_t(0), std::uintptr_t(0x3fffff1), std::uintptr_t(host + 999)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(
            kv9::gui::createNativeWindow(reinterpret_cast<void*>(bad), kWidth, kHeight, events),
            nullptr);
    }
    // A parent the test destroyed after giving its id.
    Window gone = test->createHostWindow(0, 0, 10, 10);
    test->destroyWindow(gone);
    EXPECT_EQ(kv9::gui::createNativeWindow(asParent(gone), kWidth, kHeight, events), nullptr);
    // Good ids still work afterwards.
    EXPECT_TRUE(open());
}

// The host's own error handler, as a host installs one for its connection.
std::atomic<int> hostErrors{0};
int hostHandler(Display*, XErrorEvent*)
{
    ++hostErrors;
    return 0;
}

// One failing request on `display`, answered before it returns.
void provokeError(Display* display)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, 0x3ffff02, &attributes);
}

TEST_F(WindowBackendTest, TheHostsErrorHandlerStaysAndGetsTheHostsErrors)
{
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(&hostHandler);
    hostErrors = 0;
    ASSERT_TRUE(open());
    window->present(kv9test::testPattern(kWidth, kHeight, 1), CRect(0, 0, kWidth, kHeight));
    window->processEvents();
    RecordingEvents menuEvents;
    window->createPopup(CRect(0, 0, 50, 50), menuEvents).reset();
    EXPECT_EQ(kv9::gui::createNativeWindow(reinterpret_cast<void*>(0x3ffff01), 10, 10, events),
              nullptr);
    EXPECT_EQ(hostErrors, 0) << "the editor's own errors never reach the host";
    provokeError(test->display());
    EXPECT_EQ(hostErrors, 1) << "the host's errors still do";

    // The host's connection used from another thread while the editor works: every one of its
    // errors reaches the host's handler, whichever handler was installed at that moment.
    std::atomic<bool> done{false};
    std::thread other([&] {
        Display* own = XOpenDisplay(nullptr);
        for (int i = 0; i < 200; ++i)
            provokeError(own);
        XCloseDisplay(own);
        done = true;
    });
    const FrameBuffer picture = kv9test::testPattern(kWidth, kHeight, 2);
    while (!done) {
        window->present(picture, CRect(0, 0, kWidth, kHeight));
        window->processEvents();
    }
    other.join();
    EXPECT_EQ(hostErrors, 201);
    window.reset();
    EXPECT_EQ(XSetErrorHandler(previous), &hostHandler) << "the host's handler is in place";
}

TEST_F(WindowBackendTest, WithoutADisplayThereIsNoWindow)
{
    // A host started without DISPLAY (or one naming no server): the open fails, nothing else.
    const std::string display = server->display();
    for (const char* value : {static_cast<const char*>(nullptr), ":999"}) {
        if (value)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_EQ(kv9::gui::createNativeWindow(asParent(host), kWidth, kHeight, events), nullptr);
    }
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_TRUE(open());
}

TEST_F(WindowBackendTest, HostDestroyingItsWindowFirstDoesNotHurt)
{
    ASSERT_TRUE(open());
    test->destroyWindow(host);
    host = 0;
    const FrameBuffer picture = kv9test::testPattern(kWidth, kHeight, 3);
    for (int i = 0; i < 5; ++i) {
        window->present(picture, CRect(0, 0, kWidth, kHeight));
        window->processEvents();
        window->setMouseCapture(true);
        window->setMouseCapture(false);
        (void)window->screenPosition();
    }
    window.reset(); // destroys nothing twice, raises nothing
}

TEST_F(WindowBackendTest, TwoEditorsInTwoHostWindowsKeepApart)
{
    ASSERT_TRUE(open());
    const Window secondHost = test->createHostWindow(hostX + 420, hostY, kWidth, kHeight);
    RecordingEvents secondEvents;
    std::unique_ptr<NativeWindow> second =
        kv9::gui::createNativeWindow(asParent(secondHost), kWidth, kHeight, secondEvents);
    ASSERT_NE(second, nullptr);

    const FrameBuffer a = kv9test::testPattern(kWidth, kHeight, 10);
    const FrameBuffer b = kv9test::testPattern(kWidth, kHeight, 11);
    window->present(a, CRect(0, 0, kWidth, kHeight));
    second->present(b, CRect(0, 0, kWidth, kHeight));
    settle(*window);
    settle(*second);
    EXPECT_EQ(kv9test::firstDifference(
                  test->capture(asWindow(window->nativeHandle()), CRect(0, 0, kWidth, kHeight)), a),
              "");
    EXPECT_EQ(kv9test::firstDifference(
                  test->capture(asWindow(second->nativeHandle()), CRect(0, 0, kWidth, kHeight)), b),
              "");

    clickAt(420 + 15, 25); // on the second editor
    ASSERT_TRUE(kv9test::pumpUntil(
        [&] {
            window->processEvents();
            second->processEvents();
        },
        [&] { return secondEvents.withoutMoves().size() >= 2; }));
    EXPECT_EQ(secondEvents.withoutMoves()[0], "down 15,25 b1 m0 c1");
    EXPECT_TRUE(events.withoutMoves().empty());

    // Closing one leaves the other working.
    second.reset();
    EXPECT_EQ(test->childCount(secondHost), 0);
    window->present(b, CRect(0, 0, kWidth, kHeight));
    settle(*window);
    EXPECT_EQ(kv9test::firstDifference(
                  test->capture(asWindow(window->nativeHandle()), CRect(0, 0, kWidth, kHeight)), b),
              "");
    test->destroyWindow(secondHost);
}

TEST_F(WindowBackendTest, ManyOpensAndClosesLeaveNothingBehind)
{
    // One round first, so one-time allocations of Xlib (locale, keyboard tables) are made.
    ASSERT_TRUE(open());
    window.reset();
    const int descriptors = openDescriptors();
    const FrameBuffer picture = kv9test::testPattern(kWidth, kHeight, 4);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(open());
        window->present(picture, CRect(0, 0, kWidth, kHeight));
        RecordingEvents menuEvents;
        std::unique_ptr<NativeWindow> popup =
            window->createPopup(CRect(10, 10, 110, 310), menuEvents);
        ASSERT_NE(popup, nullptr);
        popup->present(kv9test::testPattern(100, 300, i), CRect(0, 0, 100, 300));
        window->processEvents();
        // Closed in either order: the editor window first sometimes, its pop-up after.
        if (i % 2) {
            popup.reset();
            window.reset();
        } else {
            window.reset();
            popup.reset();
        }
    }
    EXPECT_EQ(openDescriptors(), descriptors) << "a connection was left open";
    EXPECT_EQ(test->childCount(host), 0);
    EXPECT_EQ(test->childCount(DefaultRootWindow(test->display())), 1) << "only the host window";
}

TEST(WindowBackendScreens, SixteenBitScreenGetsConvertedPixels)
{
    if (!kv9test::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no window test";
    // A server of its own, at 16 bits per pixel (5-6-5): the picture goes through conversion.
    kv9test::XvfbServer server(640, 480, 16);
    ASSERT_TRUE(server.running()) << server.error();
    TestDisplay test;
    ASSERT_NE(test.display(), nullptr);
    const Window host = test.createHostWindow(0, 0, kWidth, kHeight);
    RecordingEvents events;
    std::unique_ptr<NativeWindow> window =
        kv9::gui::createNativeWindow(asParent(host), kWidth, kHeight, events);
    ASSERT_NE(window, nullptr);
    const FrameBuffer picture = kv9test::testPattern(kWidth, kHeight, 5);
    window->present(picture, CRect(0, 0, kWidth, kHeight));
    settle(*window);
    const FrameBuffer shown =
        test.capture(asWindow(window->nativeHandle()), CRect(0, 0, kWidth, kHeight));
    // What a 5-6-5 pixel keeps of each channel, read back as the capture reads it.
    FrameBuffer expected(kWidth, kHeight);
    auto keep = [](std::uint32_t v, int bits) {
        const std::uint32_t top = v >> (8 - bits), max = (1u << bits) - 1;
        return (top * 255 + max / 2) / max;
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t p = picture.at(x, y);
            expected.row(y)[x] = (keep((p >> 16) & 0xff, 5) << 16) |
                                 (keep((p >> 8) & 0xff, 6) << 8) | keep(p & 0xff, 5);
        }
    EXPECT_EQ(kv9test::firstDifference(shown, expected), "");
    window.reset();
    test.destroyWindow(host);
}

// What a TrueColor pixel with these masks keeps of a picture, read back as the capture reads it.
FrameBuffer quantized(const FrameBuffer& picture, unsigned long red, unsigned long green,
                      unsigned long blue)
{
    auto bits = [](unsigned long mask) { return __builtin_popcountl(mask); };
    auto keep = [](std::uint32_t v, int b) {
        const std::uint32_t top = v >> (8 - b), max = (1u << b) - 1;
        return (top * 255 + max / 2) / max;
    };
    FrameBuffer out(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint32_t p = picture.at(x, y);
            out.row(y)[x] = (keep((p >> 16) & 0xff, bits(red)) << 16) |
                            (keep((p >> 8) & 0xff, bits(green)) << 8) | keep(p & 0xff, bits(blue));
        }
    return out;
}

TEST(WindowBackendScreens, PaletteScreenGetsATrueColorWindowOfItsOwn)
{
    if (!kv9test::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no window test";
    // An 8-bit screen whose default visual is a palette; it also offers an 8-bit TrueColor one.
    kv9test::XvfbServer server(640, 480, 8);
    ASSERT_TRUE(server.running()) << server.error();
    TestDisplay test;
    ASSERT_NE(test.display(), nullptr);
    ASSERT_NE(DefaultVisual(test.display(), 0)->c_class, TrueColor);
    const Window host = test.createHostWindow(0, 0, kWidth, kHeight);
    RecordingEvents events;
    std::unique_ptr<NativeWindow> window =
        kv9::gui::createNativeWindow(asParent(host), kWidth, kHeight, events);
    ASSERT_NE(window, nullptr);
    XWindowAttributes attributes;
    ASSERT_TRUE(
        XGetWindowAttributes(test.display(), asWindow(window->nativeHandle()), &attributes));
    ASSERT_EQ(attributes.visual->c_class, TrueColor);
    const FrameBuffer picture = kv9test::testPattern(kWidth, kHeight, 8);
    window->present(picture, CRect(0, 0, kWidth, kHeight));
    settle(*window);
    const FrameBuffer shown =
        test.capture(asWindow(window->nativeHandle()), CRect(0, 0, kWidth, kHeight));
    EXPECT_EQ(kv9test::firstDifference(shown, quantized(picture, attributes.visual->red_mask,
                                                        attributes.visual->green_mask,
                                                        attributes.visual->blue_mask)),
              "");
    window.reset();
    test.destroyWindow(host);
}

TEST_F(WindowBackendTest, HostWindowWithAnAlphaVisualGetsAChildOfThatVisual)
{
    // Compositing hosts may give their frame a 32-bit visual with alpha.
    XVisualInfo info;
    if (!XMatchVisualInfo(test->display(), DefaultScreen(test->display()), 32, TrueColor, &info))
        GTEST_SKIP() << "the server offers no 32-bit visual";
    XSetWindowAttributes a{};
    a.colormap = XCreateColormap(test->display(), DefaultRootWindow(test->display()), info.visual,
                                 AllocNone);
    a.border_pixel = 0;
    a.background_pixel = 0;
    const Window argbHost = XCreateWindow(test->display(), DefaultRootWindow(test->display()), 500,
                                          500, kWidth, kHeight, 0, 32, InputOutput, info.visual,
                                          CWColormap | CWBorderPixel | CWBackPixel, &a);
    XMapWindow(test->display(), argbHost);
    test->sync();
    std::unique_ptr<NativeWindow> child =
        kv9::gui::createNativeWindow(asParent(argbHost), kWidth, kHeight, events);
    ASSERT_NE(child, nullptr);
    XWindowAttributes attributes;
    ASSERT_TRUE(
        XGetWindowAttributes(test->display(), asWindow(child->nativeHandle()), &attributes));
    EXPECT_EQ(attributes.depth, 32);
    const FrameBuffer picture = kv9test::testPattern(kWidth, kHeight, 9);
    child->present(picture, CRect(0, 0, kWidth, kHeight));
    settle(*child);
    EXPECT_EQ(
        kv9test::firstDifference(
            test->capture(asWindow(child->nativeHandle()), CRect(0, 0, kWidth, kHeight)), picture),
        "");
    child.reset();
    test->destroyWindow(argbHost);
    XFreeColormap(test->display(), a.colormap);
}

} // namespace
