// The toolkit's own pop-up for an option menu, drawn into a framebuffer of its own and shown by
// the backend in a borderless window above everything else, so a long menu may reach beyond the
// editor's window.
//
// A menu lays its entries out in columns of at most kMaxRowsPerColumn rows (columns balanced,
// filled top to bottom, left to right). The pop-up never grows beyond the room it is given (the
// monitor it opens on): a menu whose columns do not fit becomes one column that scrolls, with an
// arrow row above and below; the wheel, the arrow rows, the arrow keys, PageUp/PageDown and
// Home/End reach every entry. A browser (a field with a PopupList) is always one scrolling
// column under a find row: typing filters the entries by name (case-insensitive), Backspace
// takes the last character back, Escape clears what was typed (and closes when nothing was).
//
// Hovering highlights an entry; a click on an entry chooses it; Escape, a click outside or a
// lost focus closes it without a choice; Return chooses the highlighted entry. The marks of
// kCheckStyle and kMultipleCheckStyle (a browser's current entry) are drawn left of each entry.
//
// Coordinates: layout in panel pixels, relative to the pop-up's top-left corner; the window
// events it receives are in its window's pixels (layout times the scale).
// GUI thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/FrameBuffer.h"
#include "gui/GuiTypes.h"
#include "gui/NativeWindow.h"
#include "gui/PopupList.h"

namespace kv9::gui {

class CDrawContext;
class COptionMenu;

class PopupMenu : public WindowEvents {
public:
    static constexpr int kMaxRowsPerColumn = 20;
    // Rows a browser shows at most (fewer when the room is smaller).
    static constexpr int kBrowserRows = 24;
    // Rows the wheel scrolls a notch.
    static constexpr int kWheelRows = 3;
    // Rows per column for `count` entries: as many columns as kMaxRowsPerColumn needs, with the
    // entries spread evenly over them.
    static int rowsPerColumn(int count);

    // A snapshot of `menu`'s entries and marks at `scale`, at most `room` big (panel pixels; a
    // zero coordinate: no limit); the menu is remembered while the pop-up lives.
    PopupMenu(COptionMenu& menu, int scale, CPoint room = CPoint());
    // A browser of `list` for `menu`'s field.
    PopupMenu(COptionMenu& menu, PopupList list, int scale, CPoint room = CPoint());
    ~PopupMenu() override;
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    COptionMenu& getMenu() const { return *menu; }
    bool isBrowser() const { return browser; }
    int getNbItems() const { return int(items.size()); }
    int getColumns() const { return columns; }
    // Rows shown per column (the rows in view when the pop-up scrolls).
    int getRows() const { return rows; }
    // True when the entries do not all fit and the column scrolls.
    bool isScrolling() const { return scrolling; }
    // The first row in view (0 unless scrolling).
    int getFirstRow() const { return firstRow; }
    // Scrolls so that row `row` of the (filtered) list is the first in view, within the ends.
    void scrollTo(int row);
    // The pop-up's size (panel pixels) and the rectangle of item `index` inside it; empty for
    // an item hidden by the filter or scrolled out of view.
    CPoint getSize() const { return CPoint(width, height); }
    CRect itemRect(int index) const;
    // The item at `where` (pop-up coordinates), -1 for none (outside, borders, arrow rows).
    int itemAt(const CPoint& where) const;
    // The arrow rows of a scrolling pop-up (empty rectangles when it does not scroll).
    CRect upArrowRect() const;
    CRect downArrowRect() const;

    // What has been typed into a browser's find row, and the items it leaves, in order.
    const std::string& getFilter() const { return filter; }
    void setFilter(const std::string& text);
    const std::vector<int>& visibleItems() const { return shown; }
    const std::string& itemText(int index) const { return items[std::size_t(index)].text; }

    // The highlighted item, -1 for none; separators are never highlighted. Setting it scrolls it
    // into view.
    int getHighlight() const { return highlight; }
    void setHighlight(int index);

    // Open until an item is chosen or the pop-up is cancelled.
    bool isOpen() const { return open; }
    // The item chosen (separators counted; a browser's entry index), -1 while none is (or when
    // cancelled).
    int getChoice() const { return choice; }
    // Closes without a choice.
    void cancel();
    // True while the menu's listener is being told of a choice (the pop-up must live on).
    bool isChoosing() const { return choosing; }
    // Chooses item `index`: the menu takes the choice (and tells its listener), or the browser's
    // list is told; then closes. A separator, a hidden item or an index out of range is ignored.
    void choose(int index);

    // The window that shows the pop-up (taken over), and where on the screen it is.
    void attachWindow(std::unique_ptr<NativeWindow> window);
    NativeWindow* getWindow() const { return window.get(); }
    void setScreenArea(const CRect& area) { screenArea = area; }
    // In window pixels (layout times the scale).
    CRect getScreenArea() const { return screenArea; }

    const FrameBuffer& getFrameBuffer() const { return pixels; }
    // Redraws what changed and shows it; while the pointer rests on an arrow row, scrolls a row.
    void idle();

    // Input in window pixels.
    void onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;
    void onWheel(const MouseEvent& at, float distance) override;
    bool onKeyDown(const KeyEvent& key) override;
    bool onKeyUp(const KeyEvent& key) override { return open; }
    void onExpose(const CRect& area) override;
    void onFocusLost() override { cancel(); }

    // Pop-up colours.
    static constexpr CColor kBackColor{32, 35, 40, 255};
    static constexpr CColor kBorderColor{138, 144, 153, 255};
    static constexpr CColor kTextColor{235, 236, 238, 255};
    static constexpr CColor kDimTextColor{160, 166, 175, 255};
    static constexpr CColor kHighlightColor{47, 111, 176, 255};
    static constexpr CColor kSeparatorColor{85, 91, 99, 255};
    static constexpr CColor kFindBackColor{20, 22, 26, 255};
    static constexpr CColor kMarkColor{110, 190, 120, 255};

private:
    struct Item {
        std::string text;
        std::string key; // folded name the filter searches
        bool separator;
        bool checked;
        bool marked = false;
    };
    void layout(CPoint room, int minimumWidth);
    CPoint toLayout(const MouseEvent& event) const;
    // Position of `index` in the shown list, -1 when hidden.
    int positionOf(int index) const;
    int listTop() const;
    void drawAll();
    void drawItem(int index);
    void drawFindRow(CDrawContext& context);
    void present(const CRect& layoutArea);
    void moveHighlight(int step);
    void moveHighlightTo(int position, int direction);
    void scrollIntoView(int index);
    // The highlighted entry in the middle of the rows in view (as the pop-up opens).
    void centreHighlight();
    void redrawAll() { needsDraw = true; }

    COptionMenu* menu;
    int scale;
    int font;
    bool browser = false;
    PopupList list;
    std::vector<Item> items;
    std::vector<int> shown; // item indices in view order (the filter's result)
    std::string filter;
    int columns = 1;
    int rows = 1;
    int columnWidth = 0;
    int rowHeight = 0;
    int findHeight = 0;  // the browser's find row
    int arrowHeight = 0; // each arrow row of a scrolling pop-up
    bool scrolling = false;
    int firstRow = 0;
    int hoverArrow = 0; // -1 up, +1 down, 0 none
    int hoverCalls = 0;
    int width = 0;
    int height = 0;
    int highlight = -1;
    int choice = -1;
    bool open = true;
    bool armed = false;
    bool choosing = false;
    bool needsDraw = true;
    std::vector<int> changedItems;
    CRect screenArea;
    FrameBuffer pixels;
    std::unique_ptr<NativeWindow> window;
};

// `text` (UTF-8) folded for a case-insensitive search: ASCII and Latin-1 letters in lower case.
std::string foldCase(const std::string& text);

} // namespace kv9::gui
