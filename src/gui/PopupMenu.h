// The toolkit's own pop-up for an option menu: the entries laid out in columns of at most
// kMaxRowsPerColumn rows (columns balanced, filled top to bottom, left to right), drawn into a
// framebuffer of its own and shown by the backend in a borderless window above everything else,
// so a long menu may reach beyond the editor's window. Hovering highlights an entry; a click on
// an entry chooses it; Escape, a click outside or a lost focus closes it without a choice; the
// arrow keys move the highlight and Return chooses. The marks of kCheckStyle and
// kMultipleCheckStyle are drawn at the left of each entry.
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

namespace kv9::gui {

class COptionMenu;

class PopupMenu : public WindowEvents {
public:
    static constexpr int kMaxRowsPerColumn = 20;
    // Rows per column for `count` entries: as many columns as kMaxRowsPerColumn needs, with the
    // entries spread evenly over them.
    static int rowsPerColumn(int count);

    // A snapshot of `menu`'s entries and marks at `scale`; the menu is remembered while the pop-up
    // lives.
    PopupMenu(COptionMenu& menu, int scale);
    ~PopupMenu() override;
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    COptionMenu& getMenu() const { return *menu; }
    int getNbItems() const { return int(items.size()); }
    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    // The pop-up's size (panel pixels) and the rectangle of item `index` inside it.
    CPoint getSize() const { return CPoint(width, height); }
    CRect itemRect(int index) const;
    // The item at `where` (pop-up coordinates), -1 for none (outside, borders).
    int itemAt(const CPoint& where) const;

    // The highlighted item, -1 for none; separators are never highlighted.
    int getHighlight() const { return highlight; }
    void setHighlight(int index);

    // Open until an item is chosen or the pop-up is cancelled.
    bool isOpen() const { return open; }
    // The item chosen (separators counted), -1 while none is (or when cancelled).
    int getChoice() const { return choice; }
    // Closes without a choice.
    void cancel();
    // True while the menu's listener is being told of a choice (the pop-up must live on).
    bool isChoosing() const { return choosing; }
    // Chooses item `index`: the menu takes the choice (and tells its listener); then closes.
    // A separator or an index out of range is ignored.
    void choose(int index);

    // The window that shows the pop-up (taken over), and where on the screen it is.
    void attachWindow(std::unique_ptr<NativeWindow> window);
    NativeWindow* getWindow() const { return window.get(); }
    void setScreenArea(const CRect& area) { screenArea = area; }
    // In window pixels (layout times the scale).
    CRect getScreenArea() const { return screenArea; }

    const FrameBuffer& getFrameBuffer() const { return pixels; }
    // Redraws what changed and shows it.
    void idle();

    // Input in window pixels.
    void onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;
    void onWheel(const MouseEvent& at, float distance) override {}
    bool onKeyDown(const KeyEvent& key) override;
    bool onKeyUp(const KeyEvent& key) override { return open; }
    void onExpose(const CRect& area) override;
    void onFocusLost() override { cancel(); }

    // Pop-up colours.
    static constexpr CColor kBackColor{32, 35, 40, 255};
    static constexpr CColor kBorderColor{138, 144, 153, 255};
    static constexpr CColor kTextColor{235, 236, 238, 255};
    static constexpr CColor kHighlightColor{47, 111, 176, 255};
    static constexpr CColor kSeparatorColor{85, 91, 99, 255};

private:
    struct Item {
        std::string text;
        bool separator;
        bool checked;
    };
    CPoint toLayout(const MouseEvent& event) const;
    void drawAll();
    void drawItem(int index);
    void present(const CRect& layoutArea);
    void moveHighlight(int step);

    COptionMenu* menu;
    int scale;
    int font;
    std::vector<Item> items;
    int columns = 1;
    int rows = 1;
    int columnWidth = 0;
    int rowHeight = 0;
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

} // namespace kv9::gui
