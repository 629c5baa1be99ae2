// The toolkit's frame in a real X11 window: a host window holds a frame with the panel picture,
// a knob and a long option menu; the test drives them with real pointer and key input through
// XTest and checks values, pop-ups and screenshots against the framebuffer.
#include "X11TestSupport.h"

#include "gui/Toolkit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kv9::gui;
using kv9test::TestDisplay;

constexpr int kWidth = 380;
constexpr int kHeight = 212;
constexpr int kKnobTag = 1;
constexpr int kMenuTag = 2;
constexpr int kMenuEntries = 128;

void* asParent(Window w)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w));
}

Window asWindow(void* handle)
{
    return static_cast<Window>(reinterpret_cast<std::uintptr_t>(handle));
}

struct Change {
    int tag;
    float value;
};

struct RecordingListener : CControlListener {
    std::vector<Change> changes;
    int begins = 0;
    int ends = 0;
    void valueChanged(CDrawContext* context, CControl* control) override
    {
        changes.push_back({control->getTag(), control->getValue()});
        control->update(context);
    }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
};

// One editor: a frame in a host window with the panel, a knob and a menu of 128 entries.
struct TestEditor {
    TestEditor(TestDisplay& test, int x, int y, int scale = 1)
        : test(test), hostX(x), hostY(y), scale(scale)
    {
        host = test.createHostWindow(x, y, kWidth * scale, kHeight * scale);
        frame = new CFrame(CRect(0, 0, kWidth, kHeight), asParent(host), nullptr, scale);
        if (!frame->hasWindow()) return;
        CBitmap* panel = new CBitmap(128);
        frame->setBackground(panel);
        panel->forget();

        CBitmap* strip = new CBitmap(133);
        const int frameHeight = strip->getHeight() / 29;
        knob = new CAnimKnob(knobRect(strip->getWidth(), frameHeight), &listener, kKnobTag, 29,
                             frameHeight, strip);
        strip->forget();
        knob->setDefaultValue(0.25f);
        knob->setValue(0.5f);
        frame->addView(knob);

        menu = new COptionMenu(CRect(150, 180, 260, 194), &listener, kMenuTag, nullptr, nullptr,
                               kCheckStyle);
        for (int i = 0; i < kMenuEntries; ++i)
            menu->addEntry(("Program " + std::to_string(i + 1)).c_str());
        menu->setCurrent(0);
        frame->addView(menu);
        frame->setDirty(true);
    }
    ~TestEditor()
    {
        if (frame) frame->forget();
        if (host) test.destroyWindow(host);
    }
    static CRect knobRect(int width, int height) { return CRect(40, 60, 40 + width, 60 + height); }

    void idle() { frame->idle(); }
    // A round trip on the window's own connection: the server has handled every picture the
    // frame and its pop-up sent, so a screenshot on the test's connection sees them.
    void settle() { (void)frame->getNativeWindow()->screenPosition(); }
    std::function<void()> idler()
    {
        return [this] { idle(); };
    }
    CPoint onScreen(CPoint p) const { return CPoint(hostX + p.x * scale, hostY + p.y * scale); }
    CPoint knobCentre() const
    {
        const CRect r = knob->getViewSize();
        return onScreen(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    CPoint menuCentre() const
    {
        const CRect r = menu->getViewSize();
        return onScreen(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    // The window on the screen shows exactly the framebuffer.
    std::string screenDifference()
    {
        settle();
        const FrameBuffer shown =
            test.capture(asWindow(frame->getSystemWindow()), CRect(0, 0, kWidth, kHeight));
        return kv9test::firstDifference(shown, frame->getFrameBuffer());
    }
    void clickAt(CPoint p)
    {
        test.moveTo(p.x, p.y);
        test.click(1);
    }
    // Opens the menu with a click on its field; the pop-up, or null when none opened.
    PopupMenu* openMenu()
    {
        clickAt(menuCentre());
        kv9test::pumpUntil(idler(), [&] { return frame->getOpenPopup() != nullptr; });
        return frame->getOpenPopup();
    }

    TestDisplay& test;
    int hostX;
    int hostY;
    int scale;
    Window host = 0;
    RecordingListener listener;
    CFrame* frame = nullptr;
    CAnimKnob* knob = nullptr;
    COptionMenu* menu = nullptr;
};

class ToolkitWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV9_REQUIRE_XVFB(server);
        test = std::make_unique<TestDisplay>();
        ASSERT_NE(test->display(), nullptr);
        ASSERT_TRUE(test->hasXTest());
        editor = std::make_unique<TestEditor>(*test, 60, 40);
        ASSERT_TRUE(editor->frame->hasWindow());
        editor->idle();
    }
    void TearDown() override { editor.reset(); }

    kv9test::XvfbServer* server = nullptr;
    std::unique_ptr<TestDisplay> test;
    std::unique_ptr<TestEditor> editor;
};

TEST_F(ToolkitWindowTest, WindowShowsTheFramebufferPixelForPixel)
{
    EXPECT_EQ(editor->screenDifference(), "");
    // The panel picture is what the framebuffer holds: not a blank window.
    const FrameBuffer& pixels = editor->frame->getFrameBuffer();
    EXPECT_NE(pixels.at(5, 5) & 0xffffff, pixels.at(200, 100) & 0xffffff);
}

TEST_F(ToolkitWindowTest, KnobFollowsDragWheelAndResetAndTheScreenFollowsTheKnob)
{
    TestEditor& e = *editor;
    const CPoint centre = e.knobCentre();
    // Drag 40 pixels up: a fifth of the range.
    test->moveTo(centre.x, centre.y);
    test->press(1);
    for (int dy = 10; dy <= 40; dy += 10) {
        test->moveTo(centre.x, centre.y - dy);
        e.idle();
    }
    // Moving out of the window while held keeps the drag (the frame captures the mouse).
    test->moveTo(centre.x, 0);
    test->moveTo(centre.x, centre.y - 40);
    test->release(1);
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return e.listener.ends == 1; }));
    EXPECT_EQ(e.listener.begins, 1);
    EXPECT_NEAR(e.knob->getValue(), 0.7f, 0.011f);
    ASSERT_FALSE(e.listener.changes.empty());
    EXPECT_EQ(e.listener.changes.back().tag, kKnobTag);
    e.idle();
    EXPECT_EQ(e.screenDifference(), "");

    // Two notches of the wheel down.
    const float before = e.knob->getValue();
    test->moveTo(centre.x + 300, centre.y); // away first, so the wheel press is no double click
    test->moveTo(centre.x, centre.y);
    test->click(5);
    test->click(5);
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] {
        return std::fabs(e.knob->getValue() - (before - 0.04f)) < 1e-4f;
    })) << e.knob->getValue();

    // A double click resets to the default.
    test->click(1);
    test->click(1);
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return e.knob->getValue() == 0.25f; }))
        << e.knob->getValue();
    e.idle();
    EXPECT_EQ(e.screenDifference(), "");
}

TEST_F(ToolkitWindowTest, LongMenuOpensBeyondThePanelAndAnEntryBelowItIsChosen)
{
    TestEditor& e = *editor;
    PopupMenu* popup = e.openMenu();
    ASSERT_NE(popup, nullptr);
    EXPECT_GT(popup->getColumns(), 1);
    const CRect area = popup->getScreenArea();
    EXPECT_GT(area.bottom, e.hostY + kHeight) << "the pop-up reaches below the editor";

    // The pop-up's window shows its framebuffer.
    e.idle();
    e.settle();
    const FrameBuffer shown = test->capture(DefaultRootWindow(test->display()), area);
    EXPECT_EQ(kv9test::firstDifference(shown, popup->getFrameBuffer()), "");

    // An entry of a later column whose row is below the panel's bottom edge.
    int target = -1;
    for (int i = popup->getRows(); i < popup->getNbItems() && target < 0; ++i) {
        const CRect r = popup->itemRect(i);
        if (area.top + r.top > e.hostY + kHeight && i / popup->getRows() >= 2) target = i;
    }
    ASSERT_GE(target, 0);
    const CRect r = popup->itemRect(target);
    e.clickAt(CPoint(area.left + (r.left + r.right) / 2, area.top + (r.top + r.bottom) / 2));
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return !e.listener.changes.empty(); }));
    EXPECT_EQ(e.listener.changes.back().tag, kMenuTag);
    EXPECT_EQ(e.menu->getCurrent(), target);
    EXPECT_EQ(e.frame->getOpenPopup(), nullptr);
    e.idle();
    EXPECT_EQ(e.screenDifference(), "");
    EXPECT_EQ(test->childCount(DefaultRootWindow(test->display())), 1)
        << "the pop-up's window is gone";
}

TEST_F(ToolkitWindowTest, EscapeOrAClickOutsideClosesTheMenuWithoutAChoice)
{
    TestEditor& e = *editor;
    ASSERT_NE(e.openMenu(), nullptr);
    test->tap(XK_Escape);
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return e.frame->getOpenPopup() == nullptr; }));

    // A click outside, on the knob: it closes the menu and does not turn the knob.
    ASSERT_NE(e.openMenu(), nullptr);
    test->moveTo(e.knobCentre().x, e.knobCentre().y);
    test->press(1);
    test->moveTo(e.knobCentre().x, e.knobCentre().y - 50);
    test->release(1);
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return e.frame->getOpenPopup() == nullptr; }));
    kv9test::pumpFor(e.idler(), std::chrono::milliseconds(50));

    EXPECT_TRUE(e.listener.changes.empty());
    EXPECT_EQ(e.menu->getCurrent(), 0);
    EXPECT_EQ(e.knob->getValue(), 0.5f);
    // The editor has its clicks again.
    e.clickAt(CPoint(e.knobCentre().x + 200, e.knobCentre().y));
    e.clickAt(e.knobCentre());
    e.clickAt(e.knobCentre());
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return e.knob->getValue() == 0.25f; }));
}

TEST_F(ToolkitWindowTest, UncoveredPartsAreShownAgain)
{
    TestEditor& e = *editor;
    const Window cover = test->createHostWindow(e.hostX + 30, e.hostY + 20, 200, 120);
    test->destroyWindow(cover);
    kv9test::pumpFor(e.idler(), std::chrono::milliseconds(50));
    EXPECT_EQ(e.screenDifference(), "");
}

TEST_F(ToolkitWindowTest, MenuOfAnEditorInTheScreensCornerStaysOnTheScreen)
{
    // The editor's bottom right corner at the screen's: no room below or to the right.
    TestEditor corner(*test, 1280 - kWidth, 1024 - kHeight);
    ASSERT_TRUE(corner.frame->hasWindow());
    corner.idle();
    PopupMenu* popup = corner.openMenu();
    ASSERT_NE(popup, nullptr);
    const CRect area = popup->getScreenArea();
    EXPECT_EQ(area.intersection(CRect(0, 0, 1280, 1024)), area) << "inside the screen";
    EXPECT_LT(area.top, corner.hostY + 180) << "opened above the field";
    // The last entry, at the pop-up's lower right, is still there to be chosen.
    const int last = popup->getNbItems() - 1;
    const CRect r = popup->itemRect(last);
    corner.clickAt(CPoint(area.left + (r.left + r.right) / 2, area.top + (r.top + r.bottom) / 2));
    ASSERT_TRUE(
        kv9test::pumpUntil(corner.idler(), [&] { return !corner.listener.changes.empty(); }));
    EXPECT_EQ(corner.menu->getCurrent(), last);
}

TEST_F(ToolkitWindowTest, TwoEditorsAtOnceKeepTheirOwnInputAndPictures)
{
    TestEditor second(*test, 60 + 420, 40);
    ASSERT_TRUE(second.frame->hasWindow());
    second.knob->setValue(0.1f);
    second.idle();
    const CPoint centre = second.knobCentre();
    test->moveTo(centre.x, centre.y);
    test->click(4); // wheel up on the second editor's knob
    ASSERT_TRUE(kv9test::pumpUntil(
        [&] {
            editor->idle();
            second.idle();
        },
        [&] { return second.knob->getValue() > 0.1f; }));
    EXPECT_NEAR(second.knob->getValue(), 0.12f, 1e-4f);
    EXPECT_EQ(editor->knob->getValue(), 0.5f);
    EXPECT_TRUE(editor->listener.changes.empty());
    editor->idle();
    second.idle();
    EXPECT_EQ(editor->screenDifference(), "");
    EXPECT_EQ(second.screenDifference(), "");
}

TEST_F(ToolkitWindowTest, DoubleScaleResizesTheWindowAndShowsTheLargerPicture)
{
    TestEditor& e = *editor;
    // The host makes room, as it does when the editor asks for the new size.
    XResizeWindow(test->display(), e.host, 2 * kWidth, 2 * kHeight);
    test->sync();
    e.frame->setScale(2);
    e.idle();
    e.settle();
    XWindowAttributes attributes;
    ASSERT_TRUE(
        XGetWindowAttributes(test->display(), asWindow(e.frame->getSystemWindow()), &attributes));
    EXPECT_EQ(attributes.width, 2 * kWidth);
    EXPECT_EQ(attributes.height, 2 * kHeight);
    const FrameBuffer shown =
        test->capture(asWindow(e.frame->getSystemWindow()), CRect(0, 0, 2 * kWidth, 2 * kHeight));
    EXPECT_EQ(kv9test::firstDifference(shown, e.frame->getFrameBuffer()), "");
    // Input positions are panel positions again: a double click on the knob resets it.
    e.clickAt(CPoint(e.hostX + 2 * 55, e.hostY + 2 * 75));
    e.clickAt(CPoint(e.hostX + 2 * 55, e.hostY + 2 * 75));
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return e.knob->getValue() == 0.25f; }));
}

TEST_F(ToolkitWindowTest, OpeningAndClosingManyTimesLeavesNoWindow)
{
    for (int i = 0; i < 30; ++i) {
        TestEditor e(*test, 100, 300);
        ASSERT_TRUE(e.frame->hasWindow());
        e.idle();
        if (i % 3 == 0) {
            // Closed with its menu open.
            ASSERT_NE(e.openMenu(), nullptr);
        }
    }
    EXPECT_EQ(test->childCount(DefaultRootWindow(test->display())), 1) << "only the first host";
}

// Two monitors side by side on one screen, as RandR reports them: a small one on the left and
// a large one on the right.
constexpr CRect kSmallMonitor(0, 0, 640, 480);
constexpr CRect kLargeMonitor(640, 0, 1920, 1024);

void addMonitor(Display* display, const char* name, const CRect& area)
{
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
    monitor->name = XInternAtom(display, name, False);
    monitor->x = area.left;
    monitor->y = area.top;
    monitor->width = area.width();
    monitor->height = area.height();
    monitor->mwidth = area.width() / 4;
    monitor->mheight = area.height() / 4;
    XRRSetMonitor(display, DefaultRootWindow(display), monitor);
    XRRFreeMonitors(monitor);
}

class ToolkitMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kv9test::XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no window test";
        server = std::make_unique<kv9test::XvfbServer>(kLargeMonitor.right, kLargeMonitor.bottom);
        ASSERT_TRUE(server->running()) << server->error();
        test = std::make_unique<TestDisplay>();
        ASSERT_NE(test->display(), nullptr);
        ASSERT_TRUE(test->hasXTest());
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XRRQueryExtension(test->display(), &event, &error));
        ASSERT_TRUE(XRRQueryVersion(test->display(), &major, &minor));
        if (major == 1 && minor < 5) GTEST_SKIP() << "the server's RandR has no monitors";
        addMonitor(test->display(), "KV9-SMALL", kSmallMonitor);
        addMonitor(test->display(), "KV9-LARGE", kLargeMonitor);
        test->sync();
    }
    void TearDown() override
    {
        test.reset();
        server.reset();
    }
    // Whether every entry of `popup` at `area` lies inside `monitor`.
    static bool entriesInside(const PopupMenu& popup, const CRect& area, const CRect& monitor)
    {
        for (int i = 0; i < popup.getNbItems(); ++i) {
            const CRect r = popup.itemRect(i);
            if (r.isEmpty()) continue;
            const int s = area.width() / popup.getSize().x;
            const CRect onScreen(area.left + r.left * s, area.top + r.top * s,
                                 area.left + r.right * s, area.top + r.bottom * s);
            if (onScreen.intersection(monitor) != onScreen) return false;
        }
        return true;
    }

    std::unique_ptr<kv9test::XvfbServer> server;
    std::unique_ptr<TestDisplay> test;
};

TEST_F(ToolkitMonitorTest, LongMenuAtDoubleScaleFitsTheSmallMonitorAndScrollsToEveryEntry)
{
    TestEditor e(*test, 40, 30, 2);
    ASSERT_TRUE(e.frame->hasWindow());
    e.idle();
    PopupMenu* popup = e.openMenu();
    ASSERT_NE(popup, nullptr);
    const CRect area = popup->getScreenArea();
    EXPECT_EQ(area.intersection(kSmallMonitor), area) << "on the monitor it opened on";
    ASSERT_TRUE(popup->isScrolling());
    EXPECT_LT(popup->getRows(), kMenuEntries);
    EXPECT_TRUE(entriesInside(*popup, area, kSmallMonitor));
    e.idle();
    e.settle();
    EXPECT_EQ(kv9test::firstDifference(test->capture(DefaultRootWindow(test->display()), area),
                                       popup->getFrameBuffer()),
              "");

    // Keys: End shows and highlights the last entry; Return chooses it.
    test->tap(XK_End);
    ASSERT_TRUE(
        kv9test::pumpUntil(e.idler(), [&] { return popup->getHighlight() == kMenuEntries - 1; }));
    EXPECT_FALSE(popup->itemRect(kMenuEntries - 1).isEmpty()) << "scrolled into view";
    test->tap(XK_Return);
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return !e.listener.changes.empty(); }));
    EXPECT_EQ(e.menu->getCurrent(), kMenuEntries - 1);

    // The wheel: notches down until the last entry is in view, then a click on it.
    e.menu->setCurrent(0);
    popup = e.openMenu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getFirstRow(), 0);
    const CRect again = popup->getScreenArea();
    const CRect firstEntry = popup->itemRect(0);
    const CPoint inside(again.left + firstEntry.left * 2 + 20, again.top + firstEntry.top * 2 + 4);
    test->moveTo(inside.x, inside.y);
    for (int i = 0; i < 60 && popup->itemRect(kMenuEntries - 1).isEmpty(); ++i) {
        test->click(5);
        kv9test::pumpFor(e.idler(), std::chrono::milliseconds(10));
    }
    const CRect last = popup->itemRect(kMenuEntries - 1);
    ASSERT_FALSE(last.isEmpty()) << "the wheel reaches the end";
    e.clickAt(CPoint(again.left + last.left * 2 + 30, again.top + (last.top + last.bottom)));
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return e.listener.changes.size() == 2; }));
    EXPECT_EQ(e.menu->getCurrent(), kMenuEntries - 1);

    // The arrow rows: a click on the upper one shows the row above.
    popup = e.openMenu();
    ASSERT_NE(popup, nullptr);
    const int first = popup->getFirstRow();
    ASSERT_GT(first, 0) << "opened with the current entry in view";
    const CRect up = popup->upArrowRect();
    const CRect at = popup->getScreenArea();
    e.clickAt(CPoint(at.left + up.left * 2 + 40, at.top + up.top * 2 + up.height()));
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return popup->getFirstRow() < first; }));
}

TEST_F(ToolkitMonitorTest, LongMenuOnTheLargeMonitorKeepsItsColumnsInsideIt)
{
    TestEditor e(*test, kLargeMonitor.left + 100, 60, 2);
    ASSERT_TRUE(e.frame->hasWindow());
    e.idle();
    PopupMenu* popup = e.openMenu();
    ASSERT_NE(popup, nullptr);
    const CRect area = popup->getScreenArea();
    EXPECT_EQ(area.intersection(kLargeMonitor), area);
    EXPECT_FALSE(popup->isScrolling());
    EXPECT_GT(popup->getColumns(), 1);
    EXPECT_TRUE(entriesInside(*popup, area, kLargeMonitor));
    // The last entry is there to be clicked.
    const CRect r = popup->itemRect(kMenuEntries - 1);
    e.clickAt(CPoint(area.left + (r.left + r.right), area.top + (r.top + r.bottom)));
    ASSERT_TRUE(kv9test::pumpUntil(e.idler(), [&] { return !e.listener.changes.empty(); }));
    EXPECT_EQ(e.menu->getCurrent(), kMenuEntries - 1);
}

} // namespace
