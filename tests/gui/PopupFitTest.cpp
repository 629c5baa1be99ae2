// Pop-ups that must fit the room their monitor gives them: long menus shrink into fewer or more
// columns or into one scrolling column, and every entry stays reachable by keys, the wheel and
// the mouse. Browsers: one scrolling column under a find row that filters by name.
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kv9::test {
namespace {

constexpr int kField = 113;

// A frame whose headless window sits on a screen of `bounds` at `position`.
FramePtr frameOnScreen(int scale, const CRect& bounds, CPoint position = CPoint(10, 10))
{
    // The window gets its monitor and place before a menu is opened on the frame, because the
    // tests measure where the pop-up lands against these bounds.
    FramePtr frame = makeFrame(scale);
    HeadlessWindow& window = headless(*frame);
    window.bounds = bounds;
    window.position = position;
    return frame;
}

// Entry numbers equal their indexes: stem "Entry " gives "Entry 0" at index 0. After `addView` the
// frame looks after the menu, so callers use the returned pointer only while the frame lives and
// don't call `forget` on it. Entry 0 is made current so that a pop-up opens with a known
// highlight.
COptionMenu* addMenu(CFrame& frame, CControlListener& listener, int entries,
                     const std::string& stem)
{
    auto* menu = new COptionMenu(CRect(149, 153, 179, 167), &listener, kField, nullptr, nullptr,
                                 kCheckStyle);
    menu->setFont(kNormalFontVerySmall);
    for (int i = 0; i < entries; ++i)
        menu->addEntry((stem + std::to_string(i)).c_str());
    menu->setCurrent(0);
    frame.addView(menu);
    return menu;
}

// A control key has a virtual key and character 0; typed text is the reverse, virtual key 0 with a
// character code.
KeyEvent key(int virtualKey, int character = 0)
{
    KeyEvent k;
    k.virtualKey = virtualKey;
    k.character = character;
    return k;
}

// The screen rectangle of item `index` of the open pop-up, empty when it is not in view.
CRect onScreen(CFrame& frame, int index)
{
    // A pop-up must be open, since the pointer is used unchecked.
    PopupMenu* popup = frame.getOpenPopup();
    const CRect r = popup->itemRect(index);
    if (r.isEmpty()) return r;
    const int s = frame.getScale();
    const CRect area = popup->getScreenArea();
    return CRect(area.left + r.left * s, area.top + r.top * s, area.left + r.right * s,
                 area.top + r.bottom * s);
}

// Each case opens one menu, checks that it fits, walks up from the last entry to the first with
// the keys, then goes back to the last with the wheel and clicks it.
TEST(PopupFit, EveryMenuFitsItsScreenAndEveryEntryCanBeReached)
{
    struct Case {
        int entries;
        const char* stem;
        int scale;
        CRect screen;
        bool scrolls;
    } cases[] = {
        {128, "Program ", 1, CRect(0, 0, 1920, 1080), false},
        {128, "Program ", 2, CRect(0, 0, 1280, 1024), false},
        {128, "A preset with a long name ", 2, CRect(0, 0, 1280, 1024), true},
        {128, "Program ", 2, CRect(0, 0, 640, 480), true},
        {128, "Program ", 1, CRect(0, 0, 320, 240), true},
        {40, "x", 1, CRect(0, 0, 400, 120), false}, // more, shorter columns
        {10, "Setup entry ", 2, CRect(0, 0, 300, 150), true},
        {128, "Program ", 1, CRect(-1280, 0, 0, 1024), false}, // a monitor left of the origin
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.entries) + " x \"" + c.stem + "\" at " +
                                 std::to_string(c.scale * 100) + " % on " +
                                 std::to_string(c.screen.width()) + " x " +
                                 std::to_string(c.screen.height());
        RecordingListener listener;
        // The editor sits 5 pixels in from its own screen's corner, not from the origin: on the
        // monitor that starts at -1280 its left edge is at -1275.
        FramePtr frame = frameOnScreen(c.scale, c.screen, CPoint(c.screen.left + 5, 5));
        COptionMenu* menu = addMenu(*frame, listener, c.entries, c.stem);
        frame->openMenu(menu);
        PopupMenu* popup = frame->getOpenPopup();
        ASSERT_NE(popup, nullptr) << what;
        const CRect area = popup->getScreenArea();
        // The intersection equals the area only when no part of the pop-up sticks out of the
        // screen.
        EXPECT_EQ(area.intersection(c.screen), area) << what;
        // Width matters as well as count: at scale 2 on 1280 x 1024, 128 short "Program" entries
        // fit in columns, but the same number of long names must scroll.
        EXPECT_EQ(popup->isScrolling(), c.scrolls) << what;
        // Every entry comes into view on the screen, by End and by the arrow keys.
        popup->onKeyDown(key(VKEY_END));
        EXPECT_EQ(popup->getHighlight(), c.entries - 1) << what;
        // Entry i is highlighted at the start of each pass, and Up then moves to i - 1, which must
        // scroll into view by the next pass. The final Up is pressed on entry 0 and must leave the
        // highlight there.
        for (int i = c.entries - 1; i >= 0; --i) {
            const CRect r = onScreen(*frame, i);
            ASSERT_FALSE(r.isEmpty()) << what << ": entry " << i;
            EXPECT_EQ(r.intersection(c.screen), r) << what << ": entry " << i;
            popup->onKeyDown(key(VKEY_UP));
        }
        EXPECT_EQ(popup->getHighlight(), 0) << what;
        // The last entry by the wheel, then chosen by a click where it shows.
        const CRect first = popup->itemRect(0);
        // Taken while entry 0 is in view. The point stays over the list while the rows move
        // beneath it, so it serves for every wheel step.
        const MouseEvent inside = mouseAt(first.left + 5, first.top + 2, c.scale);
        // A menu that doesn't scroll already shows its last entry and skips the loop. The limit of
        // 100 steps makes a wheel that does nothing fail the test below instead of hanging it.
        for (int i = 0; i < 100 && popup->itemRect(c.entries - 1).isEmpty(); ++i)
            popup->onWheel(inside, -1.0f);
        // Read again after the wheel, because an item's rectangle changes with scrolling.
        const CRect last = popup->itemRect(c.entries - 1);
        ASSERT_FALSE(last.isEmpty()) << what;
        popup->onMouseDown(mouseAt(last.left + 5, last.top + 2, c.scale));
        popup->onMouseUp(mouseAt(last.left + 5, last.top + 2, c.scale));
        EXPECT_EQ(menu->getCurrent(), c.entries - 1) << what;
        ASSERT_FALSE(listener.changes.empty()) << what;
    }
}

TEST(PopupFit, PagesHomeEndAndArrowRowsMoveThroughAScrollingMenu)
{
    RecordingListener listener;
    FramePtr frame = frameOnScreen(1, CRect(0, 0, 400, 200));
    COptionMenu* menu = addMenu(*frame, listener, 100, "Entry ");
    frame->openMenu(menu);
    PopupMenu* popup = frame->getOpenPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isScrolling());
    const int rows = popup->getRows();
    // With only two rows a page step would be one entry, the same as an arrow key, and the checks
    // below couldn't tell them apart.
    ASSERT_GT(rows, 2);
    EXPECT_EQ(popup->getHighlight(), 0);
    popup->onKeyDown(key(VKEY_PAGEDOWN));
    // A page moves by one less than the rows in view, so one row carries over. With 12 rows the
    // highlight goes 0, 11, 22, and Page Up returns it to 11.
    EXPECT_EQ(popup->getHighlight(), rows - 1);
    popup->onKeyDown(key(VKEY_NEXT)); // the other name hosts give Page Down
    EXPECT_EQ(popup->getHighlight(), 2 * (rows - 1));
    EXPECT_FALSE(popup->itemRect(popup->getHighlight()).isEmpty());
    popup->onKeyDown(key(VKEY_PAGEUP));
    EXPECT_EQ(popup->getHighlight(), rows - 1);
    popup->onKeyDown(key(VKEY_END));
    // The last entry rests on the bottom row: with 12 rows in view, the first of them is 88.
    EXPECT_EQ(popup->getFirstRow(), 100 - rows);
    popup->onKeyDown(key(VKEY_HOME));
    EXPECT_EQ(popup->getFirstRow(), 0);

    // A click on the lower arrow row shows one row further; resting on it scrolls on.
    const CRect down = popup->downArrowRect();
    ASSERT_FALSE(down.isEmpty());
    const MouseEvent onDown = mouseAt(down.left + 10, down.top + 2);
    popup->onMouseDown(onDown);
    EXPECT_EQ(popup->getFirstRow(), 1);
    popup->onMouseMove(onDown);
    // The press has left the first row at 1, so passing 5 takes at least five more rows from these
    // idle calls, with no further mouse events.
    for (int i = 0; i < 20; ++i)
        popup->idle();
    EXPECT_GT(popup->getFirstRow(), 5);
    const CRect up = popup->upArrowRect();
    // The test doesn't fix how far the idle calls scrolled, so the step back is measured from the
    // row reached.
    const int before = popup->getFirstRow();
    popup->onMouseDown(mouseAt(up.left + 10, up.top + 2));
    EXPECT_EQ(popup->getFirstRow(), before - 1);
    EXPECT_TRUE(popup->isOpen()) << "an arrow row chooses nothing";
    EXPECT_TRUE(listener.changes.empty());
}

// A browser over `names`, recording what it chose.
struct Browser {
    // The callbacks keep `this`, so a Browser must stay where it was built.
    explicit Browser(int scale, const CRect& screen, std::vector<std::string> names, int current)
        : frame(frameOnScreen(scale, screen))
    {
        field = new COptionMenu(CRect(183, 153, 373, 167), &listener, 112, nullptr, nullptr,
                                kCheckStyle);
        field->setFont(kNormalFontVerySmall);
        field->addEntry("field text");
        field->setCurrent(0);
        // `names` and `current` are captured by copy because the list is built when the field is
        // opened, after the constructor's arguments are gone.
        field->setBrowser([this, names, current] {
            PopupList list;
            for (std::size_t i = 0; i < names.size(); ++i)
                list.entries.push_back({"0:" + std::to_string(i) + " " + names[i], names[i]});
            list.current = current;
            // `entry` is an index into `names`, not a row of the filtered list.
            list.choose = [this](int entry) { chosen.push_back(entry); };
            return list;
        });
        frame->addView(field);
    }
    PopupMenu* open()
    {
        // The press goes straight to the field, in unscaled coordinates inside its rectangle, so
        // it is the same at every scale.
        field->onMouseDown(CMouseEvent{CPoint(200, 160), kLButton});
        return frame->getOpenPopup();
    }
    void type(const std::string& text)
    {
        // Each byte is sent as one character, so this suits ASCII text; the cast keeps higher
        // bytes from turning negative. The pop-up must stay open for the whole text.
        for (char c : text)
            frame->getOpenPopup()->onKeyDown(key(0, static_cast<unsigned char>(c)));
    }
    // Members are destroyed in reverse order, so the listener outlives the frame and the field
    // that refers to it.
    RecordingListener listener;
    FramePtr frame;
    COptionMenu* field = nullptr;
    std::vector<int> chosen;
};

TEST(PopupBrowser, TypingFiltersByNameAndBackspaceEscapeAndReturnWork)
{
    Browser b(1, CRect(0, 0, 1920, 1080),
              {"Piano", "Bright Piano", "Organ", "Strings", "e-piano", "Glöckchen", "GLÖCKCHEN"},
              3);
    PopupMenu* popup = b.open();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isBrowser());
    EXPECT_EQ(popup->getHighlight(), 3) << "the current entry";
    EXPECT_EQ(popup->visibleItems().size(), 7u);

    b.type("PIA");
    EXPECT_EQ(popup->getFilter(), "PIA");
    // The text may stand anywhere in a name: "PIA" finds "Piano", "Bright Piano" and "e-piano".
    EXPECT_EQ(popup->visibleItems(), (std::vector<int>{0, 1, 4})) << "case does not matter";
    // Entry 3, highlighted before, is filtered out, so the first match takes over.
    EXPECT_EQ(popup->getHighlight(), 0);
    popup->onKeyDown(key(VKEY_DOWN));
    EXPECT_EQ(popup->getHighlight(), 1);
    b.type("x");
    EXPECT_TRUE(popup->visibleItems().empty());
    popup->onKeyDown(key(VKEY_BACK));
    EXPECT_EQ(popup->getFilter(), "PIA");
    EXPECT_EQ(popup->visibleItems().size(), 3u);
    // Escape clears what was typed, then closes.
    popup->onKeyDown(key(VKEY_ESCAPE));
    EXPECT_EQ(popup->getFilter(), "");
    EXPECT_EQ(popup->visibleItems().size(), 7u);
    EXPECT_TRUE(popup->isOpen());

    // Latin-1 letters fold too; Backspace takes back a whole character.
    popup->onKeyDown(key(0, 0xF6)); // ö
    EXPECT_EQ(popup->visibleItems(), (std::vector<int>{5, 6}));
    popup->onKeyDown(key(VKEY_BACK));
    // Nothing of the ö may remain, even where the filter stores it in more than one byte.
    EXPECT_EQ(popup->getFilter(), "");
    b.type("strings");
    popup->onKeyDown(key(VKEY_RETURN));
    EXPECT_FALSE(popup->isOpen());
    // "Strings" is the only row left in view, yet the choice reports its index in the full list.
    EXPECT_EQ(b.chosen, (std::vector<int>{3}));
    EXPECT_TRUE(b.listener.changes.empty()) << "the field's own entries are not chosen";

    popup = b.open();
    ASSERT_NE(popup, nullptr);
    // One Escape is enough here, which also shows that the reopened browser starts with no filter.
    popup->onKeyDown(key(VKEY_ESCAPE));
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(b.chosen.size(), 1u);
}

TEST(PopupBrowser, ALongListScrollsWithTheCurrentEntryInViewAndFitsTheScreen)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("Preset number " + std::to_string(i));
    for (int scale : {1, 2}) {
        const CRect screen(0, 0, 800, 600);
        Browser b(scale, screen, names, 250);
        PopupMenu* popup = b.open();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->getScreenArea().intersection(screen), popup->getScreenArea());
        EXPECT_TRUE(popup->isScrolling());
        EXPECT_LE(popup->getRows(), PopupMenu::kBrowserRows);
        EXPECT_FALSE(popup->itemRect(250).isEmpty()) << "the current entry is in view";
        // A click on an entry in view chooses it.
        const CRect r = popup->itemRect(252);
        ASSERT_FALSE(r.isEmpty());
        popup->onMouseDown(mouseAt(r.left + 20, r.top + 2, scale));
        popup->onMouseUp(mouseAt(r.left + 20, r.top + 2, scale));
        EXPECT_EQ(b.chosen, (std::vector<int>{252}));
    }
}

TEST(Golden, BrowserFilteredAndScrolled)
{
    std::vector<std::string> names = {"Acoustic Grand", "Bright Acoustic",  "Electric Grand",
                                      "Honky-tonk",     "Electric Piano 1", "Electric Piano 2",
                                      "Harpsichord",    "Clavinet",         "Celesta",
                                      "Glockenspiel",   "Music Box",        "Vibraphone"};
    for (int i = 0; i < 40; ++i)
        names.push_back("Pad " + std::to_string(i));
    for (int scale : {1, 2}) {
        Browser b(scale, CRect(0, 0, 1920, 1080), names, 4);
        PopupMenu* popup = b.open();
        ASSERT_NE(popup, nullptr);
        // The frame's idle brings the picture up to date before it is compared, here and again
        // after typing.
        b.frame->idle();
        expectGolden(popup->getFrameBuffer(), scale == 1 ? "browser-100" : "browser-200");
        // Leaves three of the 52 names: "Electric Grand" and the two "Electric Piano" entries, the
        // first of which is the current one.
        b.type("electric");
        b.frame->idle();
        expectGolden(popup->getFrameBuffer(),
                     scale == 1 ? "browser-filtered-100" : "browser-filtered-200");
    }
}

TEST(Golden, ScrollingMenu)
{
    RecordingListener listener;
    FramePtr frame = frameOnScreen(1, CRect(0, 0, 400, 200));
    COptionMenu* menu = addMenu(*frame, listener, 100, "Entry ");
    // Replaces the current entry 0 from `addMenu` before the menu opens, so the picture shows a
    // list opened around entry 40 instead of at its top.
    menu->setCurrent(40);
    frame->openMenu(menu);
    ASSERT_NE(frame->getOpenPopup(), nullptr);
    frame->idle();
    expectGolden(frame->getOpenPopup()->getFrameBuffer(), "popup-scrolling");
}

} // namespace
} // namespace kv9::test
