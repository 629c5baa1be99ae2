// Option menus: entries, separators, index counting, check styles, and the pop-up that opens
// them (layout of long menus, hover, choice, Escape, click outside, keys, a native menu).
#include <gtest/gtest.h>

#include "GuiTestSupport.h"

namespace kv9::test {
namespace {

struct MenuTest : ::testing::Test {
    // A menu with entries a, -, b, c, -, d (separators at 1 and 4).
    COptionMenu* makeMenu(int style = kCheckStyle)
    {
        auto* menu =
            new COptionMenu(CRect(10, 153, 145, 167), &listener, 86, nullptr, nullptr, style);
        for (const char* e : {"a", "-", "b", "c", "-", "d"})
            menu->addEntry(e);
        return menu;
    }
    RecordingListener listener;
};

TEST_F(MenuTest, IndexesCountSeparatorsOrNot)
{
    COptionMenu* menu = makeMenu();
    EXPECT_EQ(menu->getNbEntries(), 6);
    struct Case {
        int index;
        bool countSeparator;
        bool accepted;
        int counted;
        int uncounted;
        const char* text;
    };
    const Case cases[] = {
        {0, true, true, 0, 0, "a"},
        {2, true, true, 2, 1, "b"},
        {5, true, true, 5, 3, "d"},
        {1, true, false, -1, -1, ""}, // a separator is never current
        {6, true, false, -1, -1, ""},
        {-1, true, false, -1, -1, ""},
        {0, false, true, 0, 0, "a"},
        {1, false, true, 2, 1, "b"},
        {3, false, true, 5, 3, "d"},
        {4, false, false, -1, -1, ""}, // only four entries that are not separators
    };
    for (const Case& c : cases) {
        menu->removeAllEntry();
        for (const char* e : {"a", "-", "b", "c", "-", "d"})
            menu->addEntry(e);
        EXPECT_EQ(menu->setCurrent(c.index, c.countSeparator), c.accepted)
            << c.index << " " << c.countSeparator;
        char text[COptionMenu::kStringSize] = "x";
        EXPECT_EQ(menu->getCurrent(text, true), c.counted);
        EXPECT_EQ(menu->getCurrent(nullptr, false), c.uncounted);
        EXPECT_STREQ(text, c.text);
    }
    menu->forget();
}

TEST_F(MenuTest, OutOfRangeKeepsTheCurrentEntry)
{
    COptionMenu* menu = makeMenu();
    ASSERT_TRUE(menu->setCurrent(3));
    EXPECT_FALSE(menu->setCurrent(6));
    EXPECT_FALSE(menu->setCurrent(4, false));
    menu->setValue(2.0f); // like a parameter beyond the entries (r = 2 for two entries)
    EXPECT_EQ(menu->getCurrent(), 2);
    menu->setValue(17.0f);
    EXPECT_EQ(menu->getCurrent(), 2);
    EXPECT_FALSE(menu->setEntry(6, "x"));
    EXPECT_FALSE(menu->removeEntry(6));
    EXPECT_FALSE(menu->removeEntry(-1));
    EXPECT_FALSE(menu->checkEntry(6, true));
    EXPECT_FALSE(menu->addEntry("x", 7));
    EXPECT_FALSE(menu->addEntry(nullptr));
    EXPECT_EQ(menu->getNbEntries(), 6);
    EXPECT_FALSE(menu->takeChoice(1)); // separator
    EXPECT_FALSE(menu->takeChoice(6));
    EXPECT_TRUE(listener.changes.empty());
    menu->forget();
}

TEST_F(MenuTest, RemovalAndRefill)
{
    COptionMenu* menu = makeMenu();
    ASSERT_TRUE(menu->setCurrent(3)); // "c"
    ASSERT_TRUE(menu->removeEntry(5));
    ASSERT_TRUE(menu->removeEntry(4)); // the extra pair after the current entry goes
    EXPECT_EQ(menu->getCurrent(), 3);
    ASSERT_TRUE(menu->removeEntry(0)); // an entry before the current one moves it up
    EXPECT_EQ(menu->getCurrent(), 2);
    EXPECT_EQ(menu->getEntryText(2), "c");
    ASSERT_TRUE(menu->removeEntry(2)); // the current entry itself: none is current
    EXPECT_EQ(menu->getCurrent(), -1);

    menu->removeAllEntry();
    EXPECT_EQ(menu->getNbEntries(), 0);
    EXPECT_EQ(menu->getCurrent(), -1);
    char text[COptionMenu::kStringSize] = "x";
    EXPECT_EQ(menu->getCurrent(text, false), -1);
    EXPECT_STREQ(text, "");
    for (int p = 0; p < 128; ++p)
        ASSERT_TRUE(menu->addEntry(std::to_string(p).c_str()));
    EXPECT_EQ(menu->getCurrent(), -1); // refilling makes nothing current
    ASSERT_TRUE(menu->setCurrent(127));
    ASSERT_TRUE(menu->setEntry(127, "127: Gunshot"));
    EXPECT_EQ(menu->getCurrent(text), 127);
    EXPECT_STREQ(text, "127: Gunshot");
    ASSERT_TRUE(menu->addEntry("first", 0)); // insertion before the current entry
    EXPECT_EQ(menu->getCurrent(), 128);
    menu->forget();
}

TEST_F(MenuTest, LongTextsAreCut)
{
    COptionMenu* menu = makeMenu();
    const std::string longText(1000, 'x');
    ASSERT_TRUE(menu->setEntry(0, longText.c_str()));
    ASSERT_TRUE(menu->setCurrent(0));
    char text[COptionMenu::kStringSize];
    menu->getCurrent(text);
    EXPECT_EQ(std::string(text), std::string(COptionMenu::kMaxEntryLength, 'x'));
    menu->forget();
}

TEST_F(MenuTest, CheckStyles)
{
    COptionMenu* none = makeMenu(0);
    COptionMenu* single = makeMenu(kCheckStyle);
    COptionMenu* multiple = makeMenu(kMultipleCheckStyle);
    for (COptionMenu* m : {none, single, multiple})
        ASSERT_TRUE(m->takeChoice(2));
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(none->isCheckEntry(i)) << i;
        EXPECT_EQ(single->isCheckEntry(i), i == 2) << i;
        EXPECT_EQ(multiple->isCheckEntry(i), i == 2) << i;
    }
    // Choosing again toggles the mark in kMultipleCheckStyle; the other marks stay.
    ASSERT_TRUE(multiple->takeChoice(5));
    ASSERT_TRUE(multiple->takeChoice(2));
    EXPECT_FALSE(multiple->isCheckEntry(2));
    EXPECT_TRUE(multiple->isCheckEntry(5));
    // Making an entry current moves only the kCheckStyle mark.
    ASSERT_TRUE(multiple->setCurrent(0));
    EXPECT_TRUE(multiple->isCheckEntry(5));
    EXPECT_FALSE(multiple->isCheckEntry(0));
    ASSERT_TRUE(multiple->checkEntry(3, true));
    EXPECT_TRUE(multiple->isCheckEntry(3));
    // Each choice told the listener, with the chosen entry current.
    ASSERT_EQ(listener.changes.size(), 5u);
    EXPECT_EQ(listener.changes.back(), std::make_pair(86, 2.0f));
    for (COptionMenu* m : {none, single, multiple})
        m->forget();
}

struct PopupTest : MenuTest {
    void SetUp() override
    {
        frame = makeFrame();
        menu = makeMenu(kCheckStyle);
        menu->setCurrent(3);
        frame->addView(menu);
        frame->idle();
    }
    PopupMenu* open()
    {
        frame->onMouseDown(mouseAt(20, 160));
        frame->onMouseUp(mouseAt(20, 160));
        frame->idle();
        return frame->getOpenPopup();
    }
    // The window event at the centre of item `index` of `popup`, in its window's pixels.
    MouseEvent atItem(const PopupMenu& popup, int index, int buttons = 0)
    {
        const CRect r = popup.itemRect(index);
        return mouseAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, frame->getScale(), 0, 1,
                       buttons);
    }
    FramePtr frame;
    COptionMenu* menu = nullptr;
};

TEST_F(PopupTest, OpensBelowTheFieldWithTheCurrentEntryHighlighted)
{
    PopupMenu* popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getHighlight(), 3);
    EXPECT_EQ(popup->getColumns(), 1);
    EXPECT_EQ(popup->getRows(), 6);
    const CRect area = popup->getScreenArea();
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.top, 167);
    EXPECT_GE(area.width(), menu->getWidth()); // at least as wide as the field
    // The pop-up shows its picture in its own window.
    auto* window = static_cast<HeadlessWindow*>(popup->getWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(differingPixels(window->screen, popup->getFrameBuffer()), 0);
    EXPECT_TRUE(listener.changes.empty());
}

TEST_F(PopupTest, HoverHighlightsAndAClickChooses)
{
    PopupMenu* popup = open();
    ASSERT_NE(popup, nullptr);
    popup->onMouseMove(atItem(*popup, 5));
    EXPECT_EQ(popup->getHighlight(), 5);
    popup->onMouseMove(atItem(*popup, 4)); // a separator is never highlighted
    EXPECT_EQ(popup->getHighlight(), -1);
    popup->onMouseMove(atItem(*popup, 2));
    frame->idle();
    auto* window = static_cast<HeadlessWindow*>(popup->getWindow());
    EXPECT_EQ(differingPixels(window->screen, popup->getFrameBuffer()), 0);
    popup->onMouseDown(atItem(*popup, 2, kLButton));
    popup->onMouseUp(atItem(*popup, 2, kLButton));
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(menu->getCurrent(), 2);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0], std::make_pair(86, 2.0f));
    frame->idle();
    EXPECT_EQ(frame->getOpenPopup(), nullptr);
}

// The pop-up shows the entries as they were when it opened; when the menu changes under it (a
// bank change rebuilds the program list) a click chooses the entry the user saw, or nothing
// when that entry is gone.
TEST_F(PopupTest, AClickAfterTheMenuChangedChoosesTheEntryShown)
{
    struct Case {
        const char* what;
        std::vector<const char*> entries; // the menu's entries once the pop-up is open
        int clicked;                      // item of the pop-up (a, -, b, c, -, d)
        int chosen;                       // entry of the changed menu, -1 for none
    };
    const Case cases[] = {
        {"unchanged", {"a", "-", "b", "c", "-", "d"}, 3, 3},
        {"an entry removed before it", {"a", "c", "-", "d"}, 3, 1},
        {"entries added before it", {"x", "y", "a", "-", "b", "c"}, 3, 5},
        {"gone", {"x", "y", "z", "w"}, 3, -1},
        {"shorter than the item", {"a"}, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener.changes.clear();
        PopupMenu* popup = open();
        ASSERT_NE(popup, nullptr);
        const std::string shown = menu->getEntryText(c.clicked);
        menu->removeAllEntry();
        for (const char* e : c.entries)
            menu->addEntry(e);
        menu->setCurrent(0, true);
        popup->onMouseDown(atItem(*popup, c.clicked, kLButton));
        popup->onMouseUp(atItem(*popup, c.clicked, kLButton));
        EXPECT_FALSE(popup->isOpen());
        if (c.chosen >= 0) {
            EXPECT_EQ(menu->getCurrent(nullptr, true), c.chosen);
            EXPECT_EQ(menu->getEntryText(c.chosen), shown);
            ASSERT_EQ(listener.changes.size(), 1u);
        } else {
            EXPECT_EQ(menu->getCurrent(nullptr, true), 0);
            EXPECT_TRUE(listener.changes.empty());
        }
        frame->idle();
        menu->removeAllEntry();
        for (const char* e : {"a", "-", "b", "c", "-", "d"})
            menu->addEntry(e);
        menu->setCurrent(3);
    }
}

TEST_F(PopupTest, AClickOnASeparatorChoosesNothing)
{
    PopupMenu* popup = open();
    ASSERT_NE(popup, nullptr);
    popup->onMouseDown(atItem(*popup, 1, kLButton));
    popup->onMouseUp(atItem(*popup, 1, kLButton));
    EXPECT_TRUE(popup->isOpen());
    EXPECT_TRUE(listener.changes.empty());
}

TEST_F(PopupTest, EscapeAndAClickOutsideCloseWithoutAChoice)
{
    struct Closer {
        const char* name;
        void (*close)(CFrame& frame, PopupMenu& popup);
    };
    const Closer closers[] = {
        {"Escape from the pop-up's window",
         [](CFrame&, PopupMenu& p) {
             p.onKeyDown(KeyEvent{0, VKEY_ESCAPE, 0});
         }},
        {"Escape from the host",
         [](CFrame& f, PopupMenu&) {
             EXPECT_TRUE(f.keyToPopup(KeyEvent{0, VKEY_ESCAPE, 0}));
         }},
        {"a click outside the pop-up",
         [](CFrame&, PopupMenu& p) {
             MouseEvent e;
             e.x = p.getSize().x + 5;
             e.y = 3;
             e.buttons = kLButton;
             p.onMouseDown(e);
         }},
        {"a click on the editor's window",
         [](CFrame& f, PopupMenu&) { f.onMouseDown(mouseAt(300, 30)); }},
        {"a lost focus", [](CFrame&, PopupMenu& p) { p.onFocusLost(); }},
    };
    for (const Closer& c : closers) {
        PopupMenu* popup = open();
        ASSERT_NE(popup, nullptr) << c.name;
        popup->onMouseMove(atItem(*popup, 0));
        c.close(*frame, *popup);
        frame->idle();
        EXPECT_EQ(frame->getOpenPopup(), nullptr) << c.name;
        EXPECT_EQ(menu->getCurrent(), 3) << c.name;
    }
    EXPECT_TRUE(listener.changes.empty());
}

TEST_F(PopupTest, KeysMoveTheHighlightOverSeparatorsAndReturnChooses)
{
    PopupMenu* popup = open();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->getHighlight(), 3);
    popup->onKeyDown(KeyEvent{0, VKEY_DOWN, 0});
    EXPECT_EQ(popup->getHighlight(), 5); // over the separator at 4
    popup->onKeyDown(KeyEvent{0, VKEY_DOWN, 0});
    EXPECT_EQ(popup->getHighlight(), 5); // stays at the end
    popup->onKeyDown(KeyEvent{0, VKEY_UP, 0});
    popup->onKeyDown(KeyEvent{0, VKEY_UP, 0});
    popup->onKeyDown(KeyEvent{0, VKEY_UP, 0});
    EXPECT_EQ(popup->getHighlight(), 0); // over the separator at 1
    popup->onKeyDown(KeyEvent{0, VKEY_RETURN, 0});
    EXPECT_FALSE(popup->isOpen());
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(menu->getCurrent(), 0);
}

TEST_F(PopupTest, ADragFromTheFieldChoosesOnRelease)
{
    frame->onMouseDown(mouseAt(20, 160));
    frame->idle();
    PopupMenu* popup = frame->getOpenPopup();
    ASSERT_NE(popup, nullptr);
    // The release of the opening press, still on the field, chooses nothing.
    frame->onMouseUp(mouseAt(20, 160));
    EXPECT_TRUE(popup->isOpen());
    // A press on the field, a drag into the pop-up, a release on an entry: reported to the
    // editor's window (a backend without a grab) and passed on to the pop-up.
    const CRect r = popup->itemRect(5);
    const CPoint inFrame(popup->getScreenArea().left + (r.left + r.right) / 2,
                         popup->getScreenArea().top + (r.top + r.bottom) / 2);
    frame->onMouseMove(mouseAt(inFrame.x, inFrame.y, 1, 0, 1, kLButton));
    EXPECT_EQ(popup->getHighlight(), 5);
    frame->onMouseUp(mouseAt(inFrame.x, inFrame.y));
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(menu->getCurrent(), 5);
}

TEST_F(PopupTest, RemovingTheMenuClosesThePopup)
{
    ASSERT_NE(open(), nullptr);
    menu->remember();
    frame->removeView(menu, true);
    frame->idle();
    EXPECT_EQ(frame->getOpenPopup(), nullptr);
    menu->forget();
}

TEST(PopupLayout, LongMenusOpenInColumns)
{
    struct Case {
        int entries;
        int columns;
        int rows;
    };
    const Case cases[] = {{1, 1, 1}, {20, 1, 20}, {21, 2, 11}, {49, 3, 17}, {128, 7, 19}};
    RecordingListener listener;
    for (const Case& c : cases) {
        FramePtr frame = makeFrame();
        auto* menu = new COptionMenu(CRect(183, 153, 373, 167), &listener, 112);
        menu->setFont(kNormalFontVerySmall);
        for (int i = 0; i < c.entries; ++i)
            menu->addEntry((std::to_string(i) + ": Acoustic Grand Piano").c_str());
        frame->addView(menu);
        frame->openMenu(menu);
        PopupMenu* popup = frame->getOpenPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->getColumns(), c.columns) << c.entries;
        EXPECT_EQ(popup->getRows(), c.rows) << c.entries;
        EXPECT_LE(popup->getRows(), PopupMenu::kMaxRowsPerColumn);
        // Every entry has its own place, found again under its centre; columns run top to bottom.
        for (int i = 0; i < c.entries; ++i) {
            const CRect r = popup->itemRect(i);
            ASSERT_FALSE(r.isEmpty());
            EXPECT_EQ(popup->itemAt(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)), i);
            EXPECT_LE(r.right, popup->getSize().x);
            EXPECT_LE(r.bottom, popup->getSize().y);
            if (i % c.rows) {
                EXPECT_EQ(r.top, popup->itemRect(i - 1).bottom);
            }
        }
        if (c.entries == 128) {
            // The full program list is taller than the panel's field allows below it: the pop-up
            // goes where the screen has room, beyond the editor's rectangle.
            const CRect area = popup->getScreenArea();
            EXPECT_GT(area.right, 380);
            EXPECT_GE(area.top, 0);
            EXPECT_LE(area.bottom, 1080);
            // A native menu gets the same column breaks.
            const PopupMenuModel model = menu->makePopupModel(PopupMenu::rowsPerColumn(128));
            int breaks = 0;
            for (const auto& item : model.items)
                breaks += item.columnBreak;
            EXPECT_EQ(breaks, 6);
        }
    }
}

TEST(PopupLayout, StaysOnTheScreen)
{
    RecordingListener listener;
    FramePtr frame = makeFrame();
    headless(*frame).position = CPoint(1700, 900); // the editor near the bottom right corner
    auto* menu = new COptionMenu(CRect(183, 153, 373, 167), &listener, 112);
    for (int i = 0; i < 60; ++i)
        menu->addEntry("entry");
    frame->addView(menu);
    frame->openMenu(menu);
    ASSERT_NE(frame->getOpenPopup(), nullptr);
    const CRect area = frame->getOpenPopup()->getScreenArea();
    EXPECT_LE(area.right, 1920);
    EXPECT_LE(area.bottom, 1080);
    EXPECT_LE(area.bottom, 900 + 153); // above the field: no room below it
}

// A backend with a native pop-up menu: the frame uses it and shows no pop-up of its own.
struct NativeMenuWindow : HeadlessWindow {
    using HeadlessWindow::HeadlessWindow;
    int popupMenu(const PopupMenuModel& menu, CPoint at) override
    {
        shown = menu;
        position = at;
        return answer;
    }
    PopupMenuModel shown;
    CPoint position;
    int answer = -1;
};

TEST(NativeMenu, TheBackendsMenuIsUsedWhenItHasOne)
{
    RecordingListener listener;
    NativeMenuWindow* window = nullptr;
    auto* frame = new CFrame(
        CRect(0, 0, 380, 212),
        [&](int w, int h, WindowEvents& events) {
            auto made = std::make_unique<NativeMenuWindow>(w, h, events);
            window = made.get();
            return made;
        },
        nullptr, 1);
    auto* menu = new COptionMenu(CRect(90, 3, 125, 17), &listener, 116, nullptr, nullptr,
                                 kMultipleCheckStyle);
    for (const char* e : {"Setup", "-", "Full Performance", "Ignore Bank Select"})
        menu->addEntry(e);
    menu->checkEntry(3, true);
    frame->addView(menu);
    ASSERT_NE(window, nullptr);
    window->answer = 2;
    frame->onMouseDown(mouseAt(100, 10));
    EXPECT_EQ(frame->getOpenPopup(), nullptr);
    ASSERT_EQ(window->shown.items.size(), 4u);
    EXPECT_TRUE(window->shown.items[1].separator);
    EXPECT_TRUE(window->shown.items[3].checked);
    EXPECT_EQ(window->position, CPoint(90, 17));
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0], std::make_pair(116, 2.0f));
    EXPECT_TRUE(menu->isCheckEntry(2));
    window->answer = -1; // closed without a choice
    frame->onMouseDown(mouseAt(100, 10));
    EXPECT_EQ(listener.changes.size(), 1u);
    frame->forget();
}

} // namespace
} // namespace kv9::test

namespace kv9::test {
namespace {

// A listener that runs the frame's idle while it is told of a choice, as an editor does that
// keeps its window alive during a long operation.
struct IdlingListener : RecordingListener {
    void valueChanged(CDrawContext* context, CControl* control) override
    {
        RecordingListener::valueChanged(context, control);
        frame->idle();
        frame->idle();
    }
    CFrame* frame = nullptr;
};

TEST(PopupLifetime, IdleFromInsideTheChoiceKeepsThePopupAlive)
{
    IdlingListener listener;
    FramePtr frame = makeFrame();
    listener.frame = frame.get();
    auto* menu = new COptionMenu(CRect(20, 3, 55, 17), &listener, 114);
    for (const char* e : {"File", "-", "Open", "Close"})
        menu->addEntry(e);
    frame->addView(menu);
    frame->openMenu(menu);
    PopupMenu* popup = frame->getOpenPopup();
    ASSERT_NE(popup, nullptr);
    popup->choose(2); // the listener idles twice inside; the pop-up must survive until it returns
    EXPECT_EQ(popup->getChoice(), 2);
    frame->idle();
    EXPECT_EQ(frame->getOpenPopup(), nullptr);
    ASSERT_EQ(listener.changes.size(), 1u);
}

} // namespace
} // namespace kv9::test
