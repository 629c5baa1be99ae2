// A field that shows its current entry and opens a pop-up menu of its entries on a press. An entry
// "-" is a separator (shown as a line, never chosen). Indexes count separators unless an
// operation's countSeparator is false. Styles: 0 shows no marks; kCheckStyle marks the current
// entry; kMultipleCheckStyle marks every checked entry and toggles the mark of an entry when it
// is chosen. The value is the current index (separators counted), -1 when no entry is current.
// GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/CParamDisplay.h"
#include "gui/PopupList.h"

namespace kv9::gui {

struct PopupMenuModel;

enum COptionMenuStyle { kCheckStyle = 1, kMultipleCheckStyle = 2 };

class COptionMenu : public CParamDisplay {
public:
    // Longest entry text kept, in bytes; longer texts are cut.
    static constexpr int kMaxEntryLength = kStringSize - 1;

    // `bgWhenClick` is accepted for the toolkit's usual signature and not drawn.
    COptionMenu(const CRect& size, CControlListener* listener, int tag,
                CBitmap* background = nullptr, CBitmap* bgWhenClick = nullptr, int style = 0);

    // Adds `text` at the end (index -1) or before entry `index`; false for a null text or an index
    // beyond the end.
    bool addEntry(const char* text, int index = -1);
    // Replaces the text of entry `index` (separators counted); false when out of range.
    bool setEntry(int index, const char* text);
    // Removes entry `index` (separators counted); false when out of range. A current entry after it
    // stays current; removing the current entry leaves none current.
    bool removeEntry(int index);
    // Removes every entry; no entry is current afterwards.
    void removeAllEntry();
    int getNbEntries() const { return int(entries.size()); }
    // Copies entry `index`'s text (at most kStringSize bytes, terminator included); false and an
    // empty text when out of range.
    bool getEntry(int index, char* text) const;
    std::string getEntryText(int index) const;
    static bool isSeparator(const std::string& text) { return text == "-"; }
    bool isSeparatorEntry(int index) const;

    // The current entry's index, counted with or without separators; -1 when none is current.
    // `text` (may be null; kStringSize bytes) receives the entry's text, empty when none.
    int getCurrent(char* text = nullptr, bool countSeparator = true) const;
    // Makes entry `index` current; false (and nothing changes) when out of range or a separator.
    bool setCurrent(int index, bool countSeparator = true);
    // Sets or clears the check mark of entry `index` (separators counted); false when out of range.
    bool checkEntry(int index, bool state);
    bool isCheckEntry(int index) const;
    // A dot the pop-up shows right of entry `index` (the bank menu's banks that hold presets);
    // the field never shows it. False when out of range.
    bool markEntry(int index, bool state);
    bool isMarkedEntry(int index) const;
    int getStyle() const { return menuStyle; }

    // The index counted with separators of the entry `index` counted without; -1 when none.
    int countedIndex(int uncounted) const;
    // The reverse; -1 for a separator or an index out of range.
    int uncountedIndex(int counted) const;

    // setValue makes entry int(v) current (separators counted); out of range is refused.
    void setValue(float v) override;

    // The user chose entry `index` (separators counted) in the pop-up: toggles its mark in
    // kMultipleCheckStyle, makes it current and tells the listener. False (nothing happens) for a
    // separator or an index out of range.
    bool takeChoice(int index);
    // The entries as a native pop-up shows them: marks by style, the current entry, and a column
    // break every `rowsPerColumn` items (0: none).
    PopupMenuModel makePopupModel(int rowsPerColumn) const;

    // A field that opens a browser: `source` fills the list each time the field is clicked, in
    // place of the menu's own entries (which still give the field's text). Null: the entries.
    void setBrowser(std::function<PopupList()> source) { browserSource = std::move(source); }
    bool hasBrowser() const { return bool(browserSource); }
    PopupList makeBrowseList() const { return browserSource ? browserSource() : PopupList(); }

    void draw(CDrawContext* context) override;
    // A menu takes clicks, unlike the display it is drawn as: the plain view's test, not the
    // display's "never".
    bool hitTest(const CPoint& where) const override
    {
        return CView::hitTest(where); // NOLINT(bugprone-parent-virtual-call): see above
    }
    bool onMouseDown(const CMouseEvent& event) override;

private:
    std::vector<std::string> entries;
    std::vector<bool> checks;
    std::vector<bool> marks;
    int current = -1;
    int menuStyle;
    std::function<PopupList()> browserSource;
};

} // namespace kv9::gui
