/*
 * Takes a snapshot of a menu's entries, computes a grid for them once in the constructor, then
 * turns window events into highlight moves and at most one choice. Input handlers don't draw:
 * setHighlight queues the items it touched, and idle() redraws and presents them, so the picture
 * lags until idle() runs. Geometry is unscaled; toLayout divides incoming positions by the scale
 * and present multiplies outgoing areas by it. Both choose and cancel clear `open`, after which
 * mouse and key input is ignored, while the window itself stays until the destructor.
 */
#include "gui/PopupMenu.h"

#include <algorithm>

#include "gui/CDrawContext.h"
#include "gui/COptionMenu.h"

namespace kv9::gui {

namespace {
constexpr int kBorder = 1;
constexpr int kPadding = 2;    // above the first and below the last row
constexpr int kMarkWidth = 14; // room for the check mark left of the text
constexpr int kTextRight = 8;  // room right of the longest text
constexpr int kMinColumnWidth = 40;

// Division rounding down, for b > 0. At scale 2 a press at x = -1 gives -((1 + 1) / 2) = -1,
// outside the pop-up; plain division would give 0 and count it as inside.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
} // namespace

// Both divisions round up. 21 entries need (21 + 19) / 20 = 2 columns, so (21 + 1) / 2 = 11 rows:
// columns of 11 and 10 instead of 20 and 1. The result is at least 1, so callers can divide by it.
int PopupMenu::rowsPerColumn(int count)
{
    if (count <= 0) return 1;
    const int cols = (count + kMaxRowsPerColumn - 1) / kMaxRowsPerColumn;
    return (count + cols - 1) / cols;
}

PopupMenu::PopupMenu(COptionMenu& m, int s) : menu(&m), scale(s == 2 ? 2 : 1), font(m.getFont())
{
    menu->remember();
    const int n = m.getNbEntries();
    items.reserve(std::size_t(n));
    int widest = 0;
    for (int i = 0; i < n; ++i) {
        Item item{m.getEntryText(i), m.isSeparatorEntry(i), m.isCheckEntry(i)};
        // Separators have no text to fit, so they don't widen the column.
        if (!item.separator)
            widest =
                std::max(widest, CDrawContext::stringWidth(CFont(font), scale, item.text.c_str()));
        items.push_back(std::move(item));
    }
    rows = rowsPerColumn(n);
    columns = n > 0 ? (n + rows - 1) / rows : 1;
    rowHeight = CDrawContext::lineHeight(CFont(font), scale) + 4;
    columnWidth = std::max(kMinColumnWidth, kMarkWidth + widest + kTextRight);
    // A single column is at least as wide as the menu's own field, borders included.
    if (columns == 1) columnWidth = std::max(columnWidth, m.getWidth() - 2 * kBorder);
    width = 2 * kBorder + columns * columnWidth;
    height = 2 * kBorder + 2 * kPadding + rows * rowHeight;
    pixels.resize(width * scale, height * scale);
    const int current = m.getCurrent(nullptr, true);
    // Must follow the filling of `items`, which the range and separator checks read; drawAll then
    // paints the highlight and empties the queue.
    setHighlight(current);
    drawAll();
}

PopupMenu::~PopupMenu()
{
    // The window holds this object as its event receiver, so it goes before anything else is torn
    // down; forget() then balances the constructor's remember().
    window.reset();
    menu->forget();
}

CRect PopupMenu::itemRect(int index) const
{
    if (index < 0 || index >= int(items.size())) return CRect();
    const int col = index / rows;
    const int row = index % rows;
    const int x = kBorder + col * columnWidth;
    const int y = kBorder + kPadding + row * rowHeight;
    return CRect(x, y, x + columnWidth, y + rowHeight);
}

// Inverse of itemRect. Positions left of or above the rows are rejected before dividing, since a
// small negative would round to column or row 0. With 21 entries in 11 rows, the empty last cell
// gives index 21 and so -1. Separators are returned like other items; callers filter them.
int PopupMenu::itemAt(const CPoint& where) const
{
    if (where.x < kBorder || where.y < kBorder + kPadding || where.x >= width - kBorder) return -1;
    const int col = (where.x - kBorder) / columnWidth;
    const int row = (where.y - kBorder - kPadding) / rowHeight;
    if (row >= rows || col >= columns) return -1;
    const int index = col * rows + row;
    return index < int(items.size()) ? index : -1;
}

void PopupMenu::setHighlight(int index)
{
    if (index < 0 || index >= int(items.size()) || items[std::size_t(index)].separator) index = -1;
    if (index == highlight) return;
    // Old and new item are both queued: one must lose the highlight colour, the other gain it.
    if (highlight >= 0) changedItems.push_back(highlight);
    if (index >= 0) changedItems.push_back(index);
    highlight = index;
}

void PopupMenu::cancel()
{
    open = false;
    armed = false;
}

void PopupMenu::choose(int index)
{
    if (!open || index < 0 || index >= int(items.size()) || items[std::size_t(index)].separator)
        return;
    // Closed before the menu is told, so a nested call to choose() from its listener returns at
    // the check above.
    open = false;
    // The menu may have changed since the pop-up took its snapshot (a bank change rebuilds the
    // program list): the choice is the entry the user saw, found by its text, or none when it
    // is gone.
    const std::string& shown = items[std::size_t(index)].text;
    // The same position wins if its text still matches, which keeps entries with equal texts
    // apart; otherwise the first match counts. An item shown at 3 that now sits at 7 is reported
    // as 7.
    int entry = index;
    if (menu->getEntryText(entry) != shown) {
        entry = -1;
        for (int i = 0; i < menu->getNbEntries() && entry < 0; ++i)
            if (!menu->isSeparatorEntry(i) && menu->getEntryText(i) == shown) entry = i;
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
    // The constructor drew without a window, so the whole picture is shown here for the first
    // time.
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
    // Only a release after this arms the choice, so letting go of the button that opened the
    // pop-up doesn't choose.
    armed = true;
    setHighlight(itemAt(at));
}

void PopupMenu::onMouseMove(const MouseEvent& event)
{
    if (!open) return;
    const int index = itemAt(toLayout(event));
    setHighlight(index);
    // A drag that started on the menu's field and comes into the pop-up chooses on release.
    if (index >= 0 && (event.buttons & kLButton)) armed = true;
}

void PopupMenu::onMouseUp(const MouseEvent& event)
{
    if (!open || !armed) return;
    // A release over a border or separator leaves the pop-up open but needs a new press.
    armed = false;
    const int index = itemAt(toLayout(event));
    if (index >= 0 && !items[std::size_t(index)].separator) choose(index);
}

// Steps by 1 or by a whole column, then passes separators one at a time in the same direction.
// With 21 entries in 11 rows, right from 12 gives 23 and nothing moves; a run of separators up to
// the end also leaves the highlight alone.
void PopupMenu::moveHighlight(int step)
{
    const int n = int(items.size());
    const int dir = step > 0 ? 1 : -1;
    int i = highlight < 0 ? (dir > 0 ? 0 : n - 1) : highlight + step;
    if (i < 0 || i >= n) return; // the highlight stays at the ends
    while (i >= 0 && i < n && items[std::size_t(i)].separator)
        i += dir;
    if (i >= 0 && i < n) setHighlight(i);
}

bool PopupMenu::onKeyDown(const KeyEvent& key)
{
    if (!open) return false;
    switch (key.virtualKey) {
    case VKEY_ESCAPE:
        cancel();
        break;
    case VKEY_RETURN:
    case VKEY_ENTER:
    case VKEY_SPACE:
        choose(highlight);
        break;
    case VKEY_UP:
        moveHighlight(-1);
        break;
    case VKEY_DOWN:
        moveHighlight(1);
        break;
    case VKEY_LEFT:
        moveHighlight(-rows);
        break;
    case VKEY_RIGHT:
        moveHighlight(rows);
        break;
    default:
        if (key.character == 27)
            cancel();
        else if (key.character == '\r' || key.character == '\n')
            choose(highlight);
        break;
    }
    // While open, unhandled keys are reported as consumed too.
    return true;
}

void PopupMenu::onExpose(const CRect& area)
{
    // The exposed area is already in window pixels, so it bypasses the scaling in present().
    if (window) window->present(pixels, area);
}

void PopupMenu::drawItem(int index)
{
    const CRect r = itemRect(index);
    CDrawContext context(pixels, scale);
    context.setClipRect(r);
    const Item& item = items[std::size_t(index)];
    context.setFillColor(index == highlight ? kHighlightColor : kBackColor);
    // Filling the whole cell first erases an earlier highlight and text, so an item can be redrawn
    // alone.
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
    context.setFont(CFont(font));
    context.setFontColor(kTextColor);
    context.drawString(
        item.text.c_str(),
        CRect(r.left + kMarkWidth - CDrawContext::kTextInset, r.top, r.right, r.bottom), kLeftText);
}

void PopupMenu::drawAll()
{
    CDrawContext context(pixels, scale);
    context.setFillColor(kBackColor);
    context.fillRect(CRect(0, 0, width, height));
    context.setFrameColor(kBorderColor);
    context.drawRect(CRect(0, 0, width, height));
    for (int i = 0; i < int(items.size()); ++i)
        drawItem(i);
    changedItems.clear();
    needsDraw = false;
}

void PopupMenu::present(const CRect& layoutArea)
{
    if (window) window->present(pixels, layoutArea.scaled(scale));
}

void PopupMenu::idle()
{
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
