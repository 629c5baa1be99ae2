/*
 * Turns the entries of an option menu, or the list of a browser, into a pop-up picture, and window
 * events into a choice. Construction copies the entries, filters them into the list of shown
 * indices, fixes the size and draws a first picture. After that the input handlers change only
 * state: the highlight, the first row, the filter. They note what became stale, and idle redraws
 * it and presents it to the attached window. Item indices refer to the copied entries and
 * positions to the shown list, and positionOf leads from the former to the latter. Choosing or
 * cancelling closes the pop-up, after which input is ignored.
 */
#include "gui/PopupMenu.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "gui/CDrawContext.h"
#include "gui/COptionMenu.h"
#include "gui/Text.h"

namespace kv9::gui {

namespace {
constexpr int kBorder = 1;
constexpr int kPadding = 2;    // above the first and below the last row
constexpr int kMarkWidth = 14; // room for the check mark left of the text
constexpr int kTextRight = 8;  // room right of the longest text (and its dot)
constexpr int kMinColumnWidth = 40;
constexpr int kArrowHeight = 9;
constexpr int kMinBrowserWidth = 160;
// Idle calls between two rows scrolled while the pointer rests on an arrow row.
constexpr int kHoverScrollCalls = 2;

// Rounds towards minus infinity, for b above 0. Plain division would turn window pixel -1 at scale
// 2 into 0, so a press just outside the pop-up would count as inside; here it gives -((1 + 1) / 2)
// = -1.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Rounds up, for a not negative and b above 0: ceilDiv(45, 20) is 3.
int ceilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

// Removes the last UTF-8 character of `text`.
void dropLastCharacter(std::string& text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so bytes are taken off until one of another
    // form has gone. For an e with acute accent (C3 A9) that removes A9, then C3, and stops.
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break; // the lead byte (or ASCII) went: done
    }
}
} // namespace

// Works on the bytes in place, since a capital and its small letter take the same number of bytes
// here: C3 89 becomes C3 A9. Other characters pass unchanged, so they match only in the same case.
std::string foldCase(const std::string& text)
{
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = char(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0 to U+00DE (but U+00D7, the multiplication sign) are Latin-1's capitals;
            // their small letters are 0x20 further.
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = char(d + 0x20);
            ++i;
        }
    }
    return out;
}

// Counts the columns first, then spreads the entries over them: 45 entries need 3 columns and get
// 15 rows, 21 need 2 and get 11. No entries still gives 1, so the result can be used as a divisor.
int PopupMenu::rowsPerColumn(int count)
{
    if (count <= 0) return 1;
    const int cols = ceilDiv(count, kMaxRowsPerColumn);
    return ceilDiv(count, cols);
}

// The order matters: setFilter fills the shown list that setHighlight looks in, and layout sets
// the row count that scrolling needs and the size the framebuffer gets. Any scale but 2 counts as
// 1. The search keys stay empty, as only a browser takes typed text.
PopupMenu::PopupMenu(COptionMenu& m, int s, CPoint room)
    : menu(&m), scale(s == 2 ? 2 : 1), font(m.getFont())
{
    menu->remember();
    const int n = m.getNbEntries();
    items.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        items.push_back(Item{
            m.getEntryText(i), {}, m.isSeparatorEntry(i), m.isCheckEntry(i), m.isMarkedEntry(i)});
    setFilter({});
    layout(room, m.getWidth());
    pixels.resize(width * scale, height * scale);
    setHighlight(m.getCurrent(nullptr, true));
    centreHighlight();
    drawAll();
}

// Same order of steps as for a plain menu. The search key is folded once here, from the name or,
// when that is empty, from the text; the current entry gets the check mark.
PopupMenu::PopupMenu(COptionMenu& m, PopupList l, int s, CPoint room)
    : menu(&m), scale(s == 2 ? 2 : 1), font(m.getFont()), browser(true), list(std::move(l))
{
    menu->remember();
    items.reserve(list.entries.size());
    for (int i = 0; i < int(list.entries.size()); ++i) {
        const PopupList::Entry& e = list.entries[std::size_t(i)];
        items.push_back(
            Item{e.text, foldCase(e.name.empty() ? e.text : e.name), false, i == list.current});
    }
    setFilter({});
    layout(room, std::max(m.getWidth(), kMinBrowserWidth));
    pixels.resize(width * scale, height * scale);
    setHighlight(list.current);
    centreHighlight();
    drawAll();
}

PopupMenu::~PopupMenu()
{
    // The window is destroyed before the menu is let go. The forget below pairs with the remember
    // in both constructors.
    window.reset();
    menu->forget();
}

// Sets the size once for the pop-up's life: a filter that leaves fewer entries later changes
// neither the size nor the arrow rows. Plain menus try columns first and fall through to the
// single column below; browsers go straight there.
void PopupMenu::layout(CPoint room, int minimumWidth)
{
    // No limit is a large number, kept well below INT_MAX so that sums made with it cannot
    // overflow.
    const int maxWidth = room.x > 0 ? room.x : INT_MAX / 4;
    const int maxHeight = room.y > 0 ? room.y : INT_MAX / 4;
    const int n = int(items.size());
    int widest = 0;
    for (const Item& item : items)
        if (!item.separator)
            widest =
                std::max(widest, CDrawContext::stringWidth(CFont(font), scale, item.text.c_str()));
    rowHeight = CDrawContext::lineHeight(CFont(font), scale) + 4;
    columnWidth = std::max(kMinColumnWidth, kMarkWidth + widest + kTextRight);
    const int chrome = 2 * kBorder + 2 * kPadding;

    if (!browser) {
        rows = rowsPerColumn(n);
        columns = n > 0 ? ceilDiv(n, rows) : 1;
        if (columns == 1) columnWidth = std::max(columnWidth, minimumWidth - 2 * kBorder);
        const bool fits = 2 * kBorder + columns * columnWidth <= maxWidth &&
                          chrome + rows * rowHeight <= maxHeight;
        if (!fits && n > 0) {
            // Longer columns where the screen is too narrow for them all, more of them where it
            // is too low; one scrolling column when neither is enough.
            const int rowsFit = std::max(1, (maxHeight - chrome) / rowHeight);
            const int columnsFit = std::max(1, (maxWidth - 2 * kBorder) / columnWidth);
            const int needed = ceilDiv(n, rowsFit);
            // columnsFit is at least 1 even when a single column is too wide, so the width of one
            // column is tested separately.
            if (needed <= columnsFit && 2 * kBorder + columnWidth <= maxWidth) {
                columns = std::max(needed, std::min(columns, columnsFit));
                rows = ceilDiv(n, columns);
                // Counted again from the rounded-up rows, so that no column is left empty.
                columns = ceilDiv(n, rows);
            } else {
                columns = 0; // one scrolling column, below
            }
        }
        if (columns > 0) {
            width = 2 * kBorder + columns * columnWidth;
            height = chrome + rows * rowHeight;
            scrolling = false;
            return;
        }
    } else {
        findHeight = rowHeight;
    }

    columns = 1;
    // The column may become narrower than its widest text to stay within the room, but not below
    // kMinColumnWidth; drawItem clips the text to its row.
    columnWidth = std::min(std::max(columnWidth, minimumWidth - 2 * kBorder),
                           std::max(kMinColumnWidth, maxWidth - 2 * kBorder));
    const int listRoom = maxHeight - chrome - findHeight;
    const int wanted = browser ? std::min(std::max(n, 1), kBrowserRows) : std::max(n, 1);
    // Both conditions are needed: the rows must fit the room, and they must cover all entries. A
    // browser of 30 entries wants 24 rows and so scrolls even on a tall screen.
    if (wanted * rowHeight <= listRoom && wanted >= n) {
        rows = wanted;
        scrolling = false;
        arrowHeight = 0;
    } else {
        arrowHeight = kArrowHeight;
        // The two arrow rows take their height from the list. One row stays even when the room is
        // too small for it.
        rows = std::max(1, std::min(wanted, (listRoom - 2 * arrowHeight) / rowHeight));
        scrolling = true;
    }
    width = 2 * kBorder + columnWidth;
    height = chrome + findHeight + 2 * arrowHeight + rows * rowHeight;
}

int PopupMenu::positionOf(int index) const
{
    if (index < 0 || index >= int(items.size())) return -1;
    // Without a filter every item is shown, so position and index are equal.
    if (filter.empty() && shown.size() == items.size()) return index;
    // setFilter adds indices in rising order, which this binary search relies on.
    const auto at = std::lower_bound(shown.begin(), shown.end(), index);
    return at != shown.end() && *at == index ? int(at - shown.begin()) : -1;
}

int PopupMenu::listTop() const
{
    return kBorder + findHeight + arrowHeight + kPadding;
}

CRect PopupMenu::itemRect(int index) const
{
    const int pos = positionOf(index);
    if (pos < 0) return CRect();
    int col = 0;
    int row = 0;
    if (columns > 1) {
        // Columns fill from top to bottom: with 15 rows, position 17 is row 2 of column 1.
        col = pos / rows;
        row = pos % rows;
    } else {
        row = pos - firstRow;
        if (row < 0 || row >= rows) return CRect();
    }
    const int x = kBorder + col * columnWidth;
    const int y = listTop() + row * rowHeight;
    return CRect(x, y, x + columnWidth, y + rowHeight);
}

int PopupMenu::itemAt(const CPoint& where) const
{
    const int top = listTop();
    // Tested before the divisions, which round towards zero and would put a point just above or
    // left of the list into row or column 0.
    if (where.x < kBorder || where.y < top || where.x >= width - kBorder) return -1;
    const int col = (where.x - kBorder) / columnWidth;
    const int row = (where.y - top) / rowHeight;
    if (row >= rows || col >= columns) return -1;
    const int pos = columns > 1 ? col * rows + row : firstRow + row;
    // The last column may be short, and a filter may leave rows empty, so a point inside the grid
    // can still have no item. A separator's index is returned like any other; callers sort it out.
    return pos < int(shown.size()) ? shown[std::size_t(pos)] : -1;
}

CRect PopupMenu::upArrowRect() const
{
    if (!scrolling) return CRect();
    const int top = kBorder + findHeight;
    return CRect(kBorder, top, width - kBorder, top + arrowHeight);
}

CRect PopupMenu::downArrowRect() const
{
    if (!scrolling) return CRect();
    // Measured from the bottom edge. The height from layout leaves kPadding between the last row
    // and this one.
    return CRect(kBorder, height - kBorder - arrowHeight, width - kBorder, height - kBorder);
}

void PopupMenu::scrollTo(int row)
{
    if (columns > 1) return;
    // The last first row that still fills the view: 50 shown entries in 24 rows give 26. Requests
    // beyond either end are clamped, so callers need not check.
    const int last = std::max(0, int(shown.size()) - rows);
    row = std::max(0, std::min(row, last));
    if (row == firstRow) return;
    firstRow = row;
    redrawAll();
}

void PopupMenu::centreHighlight()
{
    const int pos = positionOf(highlight);
    // Position 30 in 24 rows puts row 18 first, unless the clamp in scrollTo moves it.
    if (pos >= 0 && scrolling) scrollTo(pos - rows / 2);
}

// Scrolls by the least amount that shows the item: with 24 rows from row 0, position 30 makes row
// 7 the first.
void PopupMenu::scrollIntoView(int index)
{
    const int pos = positionOf(index);
    if (pos < 0 || columns > 1) return;
    if (pos < firstRow)
        scrollTo(pos);
    else if (pos >= firstRow + rows)
        scrollTo(pos - rows + 1);
}

void PopupMenu::setFilter(const std::string& text)
{
    filter = text;
    const std::string key = foldCase(filter);
    shown.clear();
    for (int i = 0; i < int(items.size()); ++i) {
        const Item& item = items[std::size_t(i)];
        // A separator is shown only while nothing is typed. The key may match anywhere in the
        // name, not just at its start.
        if (key.empty() || (!item.separator && item.key.find(key) != std::string::npos))
            shown.push_back(i);
    }
    firstRow = 0;
    // A highlight that survives the filter is kept; otherwise the first match takes it, so Return
    // chooses it at once. With an empty filter nothing is highlighted in its place.
    if (positionOf(highlight) < 0) {
        highlight = -1;
        if (!filter.empty() && !shown.empty()) highlight = shown.front();
    }
    scrollIntoView(highlight);
    // The full redraw requested next covers these rows too.
    changedItems.clear();
    redrawAll();
}

void PopupMenu::setHighlight(int index)
{
    if (index < 0 || index >= int(items.size()) || items[std::size_t(index)].separator ||
        positionOf(index) < 0)
        index = -1;
    // Done before the comparison below, so that an item already highlighted but scrolled away
    // comes back into view.
    if (index >= 0) scrollIntoView(index);
    if (index == highlight) return;
    // The row losing the highlight and the one gaining it both need drawing. drawItem reads the
    // highlight when it draws, so an item noted twice between two idle calls still comes out
    // right.
    if (highlight >= 0) changedItems.push_back(highlight);
    if (index >= 0) changedItems.push_back(index);
    highlight = index;
}

void PopupMenu::cancel()
{
    // The choice is left alone: it is -1 unless an item was chosen before, and a focus lost after
    // a choice does not undo it.
    open = false;
    armed = false;
}

void PopupMenu::choose(int index)
{
    if (!open || index < 0 || index >= int(items.size()) || items[std::size_t(index)].separator ||
        positionOf(index) < 0)
        return;
    // Closed before anyone is told, so input or a second choose arriving during the call is
    // ignored. The choosing flag covers the call, during which the pop-up must not be destroyed.
    open = false;
    if (browser) {
        choice = index;
        choosing = true;
        if (list.choose) list.choose(index);
        choosing = false;
        return;
    }
    // The menu may have changed since the pop-up took its snapshot (a bank change rebuilds the
    // program list): the choice is the entry the user saw, found by its text, or none when it
    // is gone.
    const std::string& seen = items[std::size_t(index)].text;
    int entry = index;
    // The same index is preferred while its text still matches, which keeps entries with equal
    // texts apart. Only after a change does the search take the first entry with that text.
    if (menu->getEntryText(entry) != seen) {
        entry = -1;
        for (int i = 0; i < menu->getNbEntries() && entry < 0; ++i)
            if (!menu->isSeparatorEntry(i) && menu->getEntryText(i) == seen) entry = i;
        if (entry < 0) return;
    }
    choice = entry;
    choosing = true;
    menu->takeChoice(entry);
    choosing = false;
}

void PopupMenu::attachWindow(std::unique_ptr<NativeWindow> w)
{
    window = std::move(w);
    // The constructor has already drawn the picture, so it can be shown without waiting for idle.
    present(CRect(0, 0, width, height));
}

CPoint PopupMenu::toLayout(const MouseEvent& event) const
{
    return CPoint(floorDiv(event.x, scale), floorDiv(event.y, scale));
}

void PopupMenu::onMouseDown(const MouseEvent& event)
{
    if (!open) return;
    const CPoint at = toLayout(event);
    if (!CRect(0, 0, width, height).pointInside(at)) {
        cancel();
        return;
    }
    // A press on an arrow row scrolls without arming, so its release chooses nothing.
    if (upArrowRect().pointInside(at)) {
        scrollTo(firstRow - 1);
        return;
    }
    if (downArrowRect().pointInside(at)) {
        scrollTo(firstRow + 1);
        return;
    }
    armed = true;
    setHighlight(itemAt(at));
}

void PopupMenu::onMouseMove(const MouseEvent& event)
{
    if (!open) return;
    const CPoint at = toLayout(event);
    hoverArrow = upArrowRect().pointInside(at) ? -1 : downArrowRect().pointInside(at) ? 1 : 0;
    const int index = itemAt(at);
    // On an arrow row the highlight stays as it was; over any other place without an item it is
    // cleared.
    if (index >= 0 || hoverArrow == 0) setHighlight(index);
    // A drag that started on the menu's field and comes into the pop-up chooses on release.
    if (index >= 0 && (event.buttons & kLButton)) armed = true;
}

void PopupMenu::onMouseUp(const MouseEvent& event)
{
    // An unarmed release is ignored, such as that of the click that opened the pop-up. A release
    // away from the items disarms but leaves the pop-up open.
    if (!open || !armed) return;
    armed = false;
    const int index = itemAt(toLayout(event));
    if (index >= 0 && !items[std::size_t(index)].separator) choose(index);
}

void PopupMenu::onWheel(const MouseEvent& at, float distance)
{
    if (!open || distance == 0.0f) return;
    // Fractions count as at least one notch: 0.3 rounds to 0 and is raised to 1, while 2.0 gives 2
    // notches, or 6 rows when scrolling.
    const int notches = distance > 0 ? std::max(1, int(std::lround(distance)))
                                     : std::min(-1, int(std::lround(distance)));
    if (scrolling) {
        // Away from the user shows the entries above; the entry under the pointer follows.
        scrollTo(firstRow - notches * kWheelRows);
        const int under = itemAt(toLayout(at));
        if (under >= 0) setHighlight(under);
    } else {
        moveHighlight(-notches);
    }
}

void PopupMenu::moveHighlight(int step)
{
    const int n = int(shown.size());
    if (n == 0) return;
    const int dir = step > 0 ? 1 : -1;
    const int from = positionOf(highlight);
    // With nothing highlighted, a step down starts at the first entry and a step up at the last,
    // whatever the step's size.
    int i = from < 0 ? (dir > 0 ? 0 : n - 1) : from + step;
    if (i < 0 || i >= n) return; // the highlight stays at the ends
    moveHighlightTo(i, dir);
}

void PopupMenu::moveHighlightTo(int position, int direction)
{
    const int n = int(shown.size());
    // Unlike moveHighlight, this clamps the target, so PageDown near the end lands on the last
    // entry. Separators are then skipped in the given direction; if only separators remain that
    // way, the highlight does not move.
    int i = std::max(0, std::min(position, n - 1));
    while (i >= 0 && i < n && items[std::size_t(shown[std::size_t(i)])].separator)
        i += direction;
    if (i >= 0 && i < n) setHighlight(shown[std::size_t(i)]);
}

bool PopupMenu::onKeyDown(const KeyEvent& key)
{
    if (!open) return false;
    // One row less than the view, so a page keeps a row in common with the one before.
    const int page = std::max(1, rows - 1);
    const int last = int(shown.size()) - 1;
    const int from = positionOf(highlight);
    // Handled before the switch, so a space typed in a browser joins the filter instead of
    // choosing. Control and Alt combinations are not text.
    const bool typing = browser && key.character >= 0x20 && key.character != 0x7F &&
                        !(key.modifiers & (MODIFIER_CONTROL | MODIFIER_ALTERNATE));
    if (typing) {
        std::string text = filter;
        appendUtf8(text, char32_t(key.character));
        setFilter(text);
        return true;
    }
    switch (key.virtualKey) {
    case VKEY_ESCAPE:
        if (browser && !filter.empty())
            setFilter({});
        else
            cancel();
        break;
    case VKEY_RETURN:
    case VKEY_ENTER:
    case VKEY_SPACE:
        // A browser without a highlight takes the first entry shown. Otherwise choose ignores a
        // highlight of -1 and the pop-up stays open.
        if (highlight < 0 && browser && !shown.empty())
            choose(shown.front());
        else
            choose(highlight);
        break;
    case VKEY_BACK:
        if (browser && !filter.empty()) {
            std::string text = filter;
            dropLastCharacter(text);
            setFilter(text);
        }
        break;
    case VKEY_UP:
        moveHighlight(-1);
        break;
    case VKEY_DOWN:
        moveHighlight(1);
        break;
    case VKEY_LEFT:
        // Moving by a column's rows keeps the row. Where the next column has no entry in that row,
        // the highlight stays.
        if (columns > 1) moveHighlight(-rows);
        break;
    case VKEY_RIGHT:
        if (columns > 1) moveHighlight(rows);
        break;
    case VKEY_PAGEUP:
        moveHighlightTo(from < 0 ? 0 : from - page, -1);
        break;
    case VKEY_PAGEDOWN:
    case VKEY_NEXT:
        moveHighlightTo(from < 0 ? page : from + page, 1);
        break;
    case VKEY_HOME:
        moveHighlightTo(0, 1);
        break;
    case VKEY_END:
        moveHighlightTo(last, -1);
        break;
    default:
        // Escape and Return may also arrive as control characters without a key code.
        if (key.character == 27)
            cancel();
        else if (key.character == '\r' || key.character == '\n')
            choose(highlight);
        break;
    }
    // While open, the pop-up reports every key as used, including those it does nothing with.
    return true;
}

void PopupMenu::onExpose(const CRect& area)
{
    // The area is already in window pixels, so it bypasses present, which would scale it. Changes
    // not yet drawn wait for idle.
    if (window) window->present(pixels, area);
}

void PopupMenu::drawItem(int index)
{
    const CRect r = itemRect(index);
    // An item filtered out or scrolled away has no rectangle, so stale entries in the list of
    // changed items do no harm.
    if (r.isEmpty()) return;
    CDrawContext context(pixels, scale);
    context.setClipRect(r);
    const Item& item = items[std::size_t(index)];
    context.setFillColor(index == highlight ? kHighlightColor : kBackColor);
    // Filling the whole row first wipes the old highlight and marks, which lets a single row be
    // redrawn on its own.
    context.fillRect(r);
    if (item.separator) {
        context.setFillColor(kSeparatorColor);
        const int y = r.top + r.height() / 2;
        context.fillRect(CRect(r.left + 4, y, r.right - 4, y + 1));
        return;
    }
    if (item.checked) {
        // A tick: a short stroke down to the right, a long one up to the right.
        context.setFillColor(kTextColor);
        const int x = r.left + 3;
        const int y = r.top + r.height() / 2;
        static constexpr int kTick[][2] = {{0, 0}, {1, 1},  {2, 2}, {3, 1},
                                           {4, 0}, {5, -1}, {6, -2}};
        for (const auto& p : kTick)
            context.fillRect(CRect(x + p[0], y + p[1] - 1, x + p[0] + 1, y + p[1] + 1));
    }
    if (item.marked) {
        // A dot at the right end of the row.
        context.setFillColor(index == highlight ? kTextColor : kMarkColor);
        // The two bars below make a 4 by 4 dot without corners, from 7 to 3 pixels before the
        // row's right edge, inside the kTextRight margin.
        const int x = r.right - 5;
        const int y = r.top + r.height() / 2;
        context.fillRect(CRect(x - 1, y - 2, x + 1, y + 2));
        context.fillRect(CRect(x - 2, y - 1, x + 2, y + 1));
    }
    context.setFont(CFont(font));
    context.setFontColor(kTextColor);
    context.drawString(item.text.c_str(),
                       CRect(r.left + kMarkWidth - CDrawContext::kTextInset, r.top,
                             r.right - CDrawContext::kTextInset, r.bottom),
                       kLeftText);
}

void PopupMenu::drawFindRow(CDrawContext& context)
{
    const CRect r(kBorder, kBorder, width - kBorder, kBorder + findHeight);
    context.setClipRect(r);
    context.setFillColor(kFindBackColor);
    context.fillRect(r);
    context.setFillColor(kSeparatorColor);
    context.fillRect(CRect(r.left, r.bottom - 1, r.right, r.bottom));
    context.setFont(CFont(font));
    const CRect text(r.left + kMarkWidth - CDrawContext::kTextInset, r.top, r.right - 2, r.bottom);
    if (filter.empty()) {
        context.setFontColor(kDimTextColor);
        context.drawString(list.prompt.c_str(), text, kLeftText);
    } else {
        context.setFontColor(kTextColor);
        context.drawString(filter.c_str(), text, kLeftText);
    }
    // The caret after what was typed.
    const int x = std::min(text.right - 1, text.left + CDrawContext::kTextInset +
                                               context.getStringWidth(filter.c_str()) + 1);
    context.setFillColor(kTextColor);
    context.fillRect(CRect(x, r.top + 3, x + 1, r.bottom - 3));
    // A magnifier left of the text: a ring and a handle.
    context.setFillColor(kDimTextColor);
    const int cx = r.left + 5;
    const int cy = r.top + r.height() / 2 - 1;
    context.fillRect(CRect(cx - 2, cy - 3, cx + 2, cy - 2));
    context.fillRect(CRect(cx - 2, cy + 2, cx + 2, cy + 3));
    context.fillRect(CRect(cx - 3, cy - 2, cx - 2, cy + 2));
    context.fillRect(CRect(cx + 2, cy - 2, cx + 3, cy + 2));
    for (int i = 0; i < 3; ++i)
        context.fillRect(CRect(cx + 2 + i, cy + 2 + i, cx + 4 + i, cy + 3 + i));
}

void PopupMenu::drawAll()
{
    CDrawContext context(pixels, scale);
    context.setFillColor(kBackColor);
    context.fillRect(CRect(0, 0, width, height));
    context.setFrameColor(kBorderColor);
    context.drawRect(CRect(0, 0, width, height));
    if (browser) drawFindRow(context);
    if (scrolling) {
        // Arrow rows: a triangle each, dim at the end it points to.
        const int maxFirst = std::max(0, int(shown.size()) - rows);
        for (int dir : {-1, 1}) {
            const CRect r = dir < 0 ? upArrowRect() : downArrowRect();
            context.setClipRect(r);
            context.setFillColor(kBackColor);
            context.fillRect(r);
            const bool more = dir < 0 ? firstRow > 0 : firstRow < maxFirst;
            context.setFillColor(more ? kTextColor : kSeparatorColor);
            const int cx = r.left + r.width() / 2;
            const int tip = dir < 0 ? r.top + 2 : r.bottom - 3;
            for (int i = 0; i < 4; ++i) {
                // From the tip the lines widen inwards, from 1 pixel to 7: downwards for the upper
                // arrow, upwards for the lower.
                const int y = tip - dir * i;
                context.fillRect(CRect(cx - i, y, cx + i + 1, y + 1));
            }
        }
        context.resetClipRect();
    }
    if (columns > 1) {
        for (int index : shown)
            drawItem(index);
    } else {
        // A filter can leave fewer entries than rows; the rest keep the background filled above.
        const int end = std::min(int(shown.size()), firstRow + rows);
        for (int pos = firstRow; pos < end; ++pos)
            drawItem(shown[std::size_t(pos)]);
    }
    if (browser && shown.empty()) {
        const int y = listTop();
        context.setClipRect(CRect(kBorder, y, width - kBorder, y + rowHeight));
        context.setFont(CFont(font));
        context.setFontColor(kDimTextColor);
        context.drawString("(nothing found)",
                           CRect(kBorder + kMarkWidth - CDrawContext::kTextInset, y,
                                 width - kBorder, y + rowHeight),
                           kLeftText);
    }
    changedItems.clear();
    needsDraw = false;
}

void PopupMenu::present(const CRect& layoutArea)
{
    // Layout coordinates become window pixels here, the reverse of toLayout.
    if (window) window->present(pixels, layoutArea.scaled(scale));
}

void PopupMenu::idle()
{
    static_assert(kHoverScrollCalls > 0);
    if (hoverArrow != 0 && open) {
        // The pointer may rest without sending events, so the scrolling is driven from here: one
        // row every kHoverScrollCalls calls, until scrollTo stops it at the end.
        if (++hoverCalls >= kHoverScrollCalls) {
            hoverCalls = 0;
            scrollTo(firstRow + hoverArrow);
        }
    } else {
        hoverCalls = 0;
    }
    // A full redraw includes the changed rows and clears their list, so the loop below is not
    // needed then.
    if (needsDraw) {
        drawAll();
        present(CRect(0, 0, width, height));
        return;
    }
    for (int index : changedItems) {
        drawItem(index);
        present(itemRect(index));
    }
    changedItems.clear();
}

} // namespace kv9::gui
