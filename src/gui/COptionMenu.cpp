/*
 * Keeps a menu's entries in three parallel vectors (text, check, mark) that share one index, with
 * the current entry held as an index into them. Edits shift or clear that index so it follows its
 * entry, then copy it into the control's value. A choice from the pop-up comes in through
 * takeChoice, which goes through setCurrent before telling the listener; makePopupModel carries
 * the state the other way. The current entry is never a separator: setCurrent refuses one, and
 * setEntry drops the current entry if it becomes one.
 */
#include "gui/COptionMenu.h"

#include <algorithm>
#include <cstring>

#include "gui/CDrawContext.h"
#include "gui/CFrame.h"

namespace kv9::gui {

COptionMenu::COptionMenu(const CRect& rect, CControlListener* l, int t, CBitmap* bitmap, CBitmap*,
                         int s)
    : CParamDisplay(rect, bitmap), menuStyle(s)
{
    // The base constructor hands the control a null listener and tag 0, so both are filled in
    // here; value -1 matches the initial `current`.
    listener = l;
    tag = t;
    value = -1.0f;
}

namespace {
std::string entryText(const char* text)
{
    // The bounded scan stops after kMaxEntryLength bytes, so a longer text is cut there and its
    // terminator is not looked for.
    const std::size_t n = strnlen(text, std::size_t(COptionMenu::kMaxEntryLength));
    return std::string(text, n);
}

void copyText(const std::string& from, char* to)
{
    const std::size_t n = std::min(from.size(), std::size_t(COptionMenu::kMaxEntryLength));
    std::memcpy(to, from.data(), n);
    // The terminator can land at offset kMaxEntryLength, so `to` needs room for kStringSize bytes.
    to[n] = 0;
}
} // namespace

bool COptionMenu::addEntry(const char* text, int index)
{
    if (!text || index < -1 || index > int(entries.size())) return false;
    if (index == -1) index = int(entries.size());
    entries.insert(entries.begin() + index, entryText(text));
    checks.insert(checks.begin() + index, false);
    marks.insert(marks.begin() + index, false);
    // An insertion at or before the current entry pushes it down: with current 2, inserting at 1
    // or 2 gives 3, at 3 leaves 2. With none current, -1 is below every index and stays.
    if (current >= index) ++current;
    value = float(current);
    setDirty();
    return true;
}

bool COptionMenu::setEntry(int index, const char* text)
{
    if (!text || index < 0 || index >= int(entries.size())) return false;
    entries[std::size_t(index)] = entryText(text);
    // The check and mark stay with the slot; only a current entry turned into a separator loses
    // its place.
    if (index == current && isSeparator(entries[std::size_t(index)])) current = -1;
    value = float(current);
    setDirty();
    return true;
}

bool COptionMenu::removeEntry(int index)
{
    if (index < 0 || index >= int(entries.size())) return false;
    entries.erase(entries.begin() + index);
    checks.erase(checks.begin() + index);
    marks.erase(marks.begin() + index);
    if (current == index)
        current = -1;
    else if (current > index)
        --current;
    value = float(current);
    setDirty();
    return true;
}

void COptionMenu::removeAllEntry()
{
    entries.clear();
    checks.clear();
    marks.clear();
    current = -1;
    value = -1.0f;
    setDirty();
}

bool COptionMenu::isSeparatorEntry(int index) const
{
    return index >= 0 && index < int(entries.size()) && isSeparator(entries[std::size_t(index)]);
}

bool COptionMenu::getEntry(int index, char* text) const
{
    if (!text) return false;
    if (index < 0 || index >= int(entries.size())) {
        text[0] = 0;
        return false;
    }
    copyText(entries[std::size_t(index)], text);
    return true;
}

std::string COptionMenu::getEntryText(int index) const
{
    return index >= 0 && index < int(entries.size()) ? entries[std::size_t(index)] : std::string();
}

// Walks the entries, skipping separators: for "A", "-", "B", uncounted 1 gives 2, and uncounted 2
// gives -1.
int COptionMenu::countedIndex(int uncounted) const
{
    if (uncounted < 0) return -1;
    int seen = 0;
    for (int i = 0; i < int(entries.size()); ++i) {
        if (isSeparator(entries[std::size_t(i)])) continue;
        if (seen == uncounted) return i;
        ++seen;
    }
    return -1;
}

int COptionMenu::uncountedIndex(int counted) const
{
    if (counted < 0 || counted >= int(entries.size()) || isSeparatorEntry(counted)) return -1;
    int seen = 0;
    for (int i = 0; i < counted; ++i)
        if (!isSeparator(entries[std::size_t(i)])) ++seen;
    // Counts the non-separators before the entry: for "A", "-", "B", counted 2 gives 1.
    return seen;
}

int COptionMenu::getCurrent(char* text, bool countSeparator) const
{
    // Runs before the early return so that `text` is emptied when no entry is current.
    if (text) getEntry(current, text);
    if (current < 0) return -1;
    return countSeparator ? current : uncountedIndex(current);
}

bool COptionMenu::setCurrent(int index, bool countSeparator)
{
    const int counted = countSeparator ? index : countedIndex(index);
    if (counted < 0 || counted >= int(entries.size()) || isSeparatorEntry(counted)) return false;
    if (counted != current) {
        current = counted;
        setDirty();
    }
    value = float(current);
    return true;
}

// Asks for no redraw, since the field draws only the current text; the state is read when a pop-up
// model is made.
bool COptionMenu::checkEntry(int index, bool state)
{
    if (index < 0 || index >= int(entries.size())) return false;
    checks[std::size_t(index)] = state;
    return true;
}

bool COptionMenu::markEntry(int index, bool state)
{
    if (index < 0 || index >= int(entries.size())) return false;
    marks[std::size_t(index)] = state;
    return true;
}

bool COptionMenu::isMarkedEntry(int index) const
{
    return index >= 0 && index < int(entries.size()) && marks[std::size_t(index)];
}

bool COptionMenu::isCheckEntry(int index) const
{
    if (index < 0 || index >= int(entries.size())) return false;
    // Tested first, so this style wins when both bits are set.
    if (menuStyle & kMultipleCheckStyle) return checks[std::size_t(index)];
    if (menuStyle & kCheckStyle) return index == current;
    return false;
}

void COptionMenu::setValue(float v)
{
    // The cast truncates toward zero, so 2.9 selects entry 2; a refused index leaves the current
    // entry and value as they were.
    setCurrent(int(v), true);
}

bool COptionMenu::takeChoice(int index)
{
    if (index < 0 || index >= int(entries.size()) || isSeparatorEntry(index)) return false;
    if (menuStyle & kMultipleCheckStyle) checks[std::size_t(index)] = !checks[std::size_t(index)];
    setCurrent(index, true);
    // Also reached when the current entry is chosen again, so the listener hears of every accepted
    // choice.
    notifyListener();
    return true;
}

PopupMenuModel COptionMenu::makePopupModel(int rowsPerColumn) const
{
    PopupMenuModel model;
    model.items.reserve(entries.size());
    for (int i = 0; i < int(entries.size()); ++i) {
        PopupMenuModel::Item item;
        item.text = entries[std::size_t(i)];
        item.separator = isSeparator(item.text);
        item.checked = isCheckEntry(i);
        // Separators count as rows: with 10 rows, breaks fall at entries 10 and 20, never before
        // the first.
        item.columnBreak = rowsPerColumn > 0 && i > 0 && i % rowsPerColumn == 0;
        model.items.push_back(std::move(item));
    }
    model.current = current;
    return model;
}

void COptionMenu::draw(CDrawContext* context)
{
    if (context) {
        char text[kStringSize];
        getCurrent(text, true);
        drawField(context, text);
    }
    markDrawn();
}

bool COptionMenu::onMouseDown(const CMouseEvent& event)
{
    // A browser source opens the menu even when there are no entries of its own.
    if ((event.buttons & kLButton) && frame && (!entries.empty() || browserSource))
        frame->openMenu(this);
    // False even after opening, so the press is not claimed and no moves or release follow from
    // it.
    return false;
}

} // namespace kv9::gui
