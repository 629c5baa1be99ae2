#include "gui/CFrame.h"

#include <algorithm>

#include "gui/AEffGUIEditor.h"
#include "gui/COptionMenu.h"
#include "gui/headless/HeadlessWindow.h"

namespace kv9::gui {

namespace {
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Holds the frame while it handles window events: a listener may close the editor on the way (a
// host that closes it from inside the automation or edit callbacks the editor makes), and the
// frame, its views and its window then go only once the event has been handled.
class Hold {
public:
    explicit Hold(CFrame& frame) : frame(frame) { frame.remember(); }
    ~Hold() { frame.forget(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    CFrame& frame;
};
} // namespace

CFrame::CFrame(const CRect& rect, void* systemWindow, AEffGUIEditor* ed, int s)
    : CFrame(
          rect,
          [systemWindow](int w, int h, WindowEvents& events) {
              return systemWindow ? createNativeWindow(systemWindow, w, h, events)
                                  : createHeadlessWindow(w, h, events);
          },
          ed, s)
{
}

CFrame::CFrame(const CRect& rect, const WindowFactory& makeWindow, AEffGUIEditor* ed, int s)
    : CViewContainer(rect, nullptr), editor(ed)
{
    if (s == 0) s = editor ? editor->getScale() : 1;
    scale = s == 2 ? 2 : 1;
    frame = this;
    pixels.resize(size.width() * scale, size.height() * scale);
    context = std::make_unique<CDrawContext>(pixels, scale);
    if (makeWindow) window = makeWindow(pixels.width(), pixels.height(), *this);
    invalidateRect(size);
}

CFrame::~CFrame()
{
    hovered = nullptr;
    popup.reset();
    retired.clear();
    removeAll(true);
    if (background) {
        background->forget();
        background = nullptr;
    }
    window.reset();
}

void* CFrame::getSystemWindow() const
{
    return window ? window->nativeHandle() : nullptr;
}

void CFrame::setScale(int newScale)
{
    newScale = newScale == 2 ? 2 : 1;
    if (newScale == scale) return;
    closePopup();
    scale = newScale;
    pixels.resize(size.width() * scale, size.height() * scale);
    context = std::make_unique<CDrawContext>(pixels, scale);
    if (window) window->resize(pixels.width(), pixels.height());
    setDirty(true);
}

bool CFrame::removeView(CView* view, bool withForget)
{
    // The control under the pointer goes with it, or with the container (a page) that holds it.
    if (hovered != nullptr && (static_cast<CView*>(hovered) == view || view->isContainer()))
        hover(nullptr);
    const bool removed = CViewContainer::removeView(view, withForget);
    if (popup && popup->getMenu().getFrame() != this) closePopup();
    return removed;
}

void CFrame::setDirty(bool state)
{
    if (state) invalidateRect(size);
}

void CFrame::invalidateRect(const CRect& area)
{
    CRect r = area.intersection(size);
    if (r.isEmpty()) return;
    pending = true;
    // Join with every rectangle it meets until it meets none, so the list never overlaps.
    for (bool joined = true; joined;) {
        joined = false;
        for (auto it = dirtyRects.begin(); it != dirtyRects.end(); ++it) {
            if (it->intersects(r)) {
                r = r.united(*it);
                dirtyRects.erase(it);
                joined = true;
                break;
            }
        }
    }
    dirtyRects.push_back(r);
    if (int(dirtyRects.size()) > kMaxDirtyRects) {
        CRect all;
        for (const CRect& d : dirtyRects)
            all = all.united(d);
        dirtyRects.assign(1, all);
    }
}

void CFrame::draw(CDrawContext* ctx)
{
    if (!ctx) return;
    if (!background || !background->isLoaded() || transparent) {
        ctx->setFillColor(kBlackCColor);
        ctx->fillRect(size);
    }
    drawContents(ctx);
    dirty = false;
}

void CFrame::redrawDirty()
{
    if (updateRequested) {
        updateRequested = false;
        forEachView([this](CView* v) {
            if (v->isDirty()) invalidateRect(v->getViewSize());
        });
    }
    if (!pending) return;
    pending = false;
    std::vector<CRect> rects;
    rects.swap(dirtyRects);
    for (const CRect& r : rects) {
        context->setClipRect(r);
        draw(context.get());
    }
    context->resetClipRect();
    if (window)
        for (const CRect& r : rects)
            window->present(pixels, r.scaled(scale));
}

void CFrame::retirePopup()
{
    if (popup) retired.push_back(std::move(popup));
}

void CFrame::closePopup()
{
    if (popup) popup->cancel();
    retirePopup();
}

void CFrame::idle()
{
    const Hold hold(*this);
    // A listener may run idle again from inside an event handler (a long operation that keeps
    // the window alive); pop-ups are destroyed only by the outermost call, never under their own
    // event handlers.
    ++idleDepth;
    if (window) window->processEvents();
    --idleDepth;
    if (idleDepth == 0) {
        if (popup && (!popup->isOpen() || popup->getMenu().getFrame() != this)) closePopup();
        std::erase_if(retired, [](const auto& p) { return !p->isChoosing(); });
    }
    if (popup && popup->isOpen()) popup->idle();
    redrawDirty();
}

CRect CFrame::popupRoom()
{
    const CRect bounds = window ? window->screenBounds() : CRect();
    if (bounds.isEmpty()) return CRect();
    return bounds;
}

CRect CFrame::placePopup(const CRect& field, CPoint popupSize)
{
    const CPoint origin = window ? window->screenPosition() : CPoint();
    const int w = popupSize.x * scale;
    const int h = popupSize.y * scale;
    int x = origin.x + field.left * scale;
    int y = origin.y + field.bottom * scale;
    const CRect bounds = popupRoom();
    if (!bounds.isEmpty()) {
        if (y + h > bounds.bottom && origin.y + field.top * scale - h >= bounds.top)
            y = origin.y + field.top * scale - h; // no room below: open above the field
        y = std::max(bounds.top, std::min(y, bounds.bottom - h));
        x = std::max(bounds.left, std::min(x, bounds.right - w));
    }
    return CRect(x, y, x + w, y + h);
}

void CFrame::openMenu(COptionMenu* menu)
{
    if (!menu || menu->getFrame() != this) return;
    closePopup();
    // A native menu only for a menu of one column: the system keeps such a menu on the screen
    // and scrolls it, but not one of many columns. Browsers are always the toolkit's.
    if (window && !menu->hasBrowser() && menu->getNbEntries() <= PopupMenu::kMaxRowsPerColumn) {
        const PopupMenuModel model = menu->makePopupModel(0);
        const CRect field = menu->getViewSize();
        const CPoint origin = window->screenPosition();
        const int answer = window->popupMenu(
            model, CPoint(origin.x + field.left * scale, origin.y + field.bottom * scale));
        if (answer != NativeWindow::kPopupNotSupported) {
            if (answer >= 0) menu->takeChoice(answer);
            return;
        }
    }
    // The pop-up gets the monitor's room (in panel pixels) and never more.
    const CRect bounds = popupRoom();
    const CPoint room(bounds.width() / scale, bounds.height() / scale);
    if (menu->hasBrowser()) {
        PopupList list = menu->makeBrowseList();
        if (list.entries.empty()) return; // nothing to browse (no bank loaded)
        popup = std::make_unique<PopupMenu>(*menu, std::move(list), scale, room);
    } else
        popup = std::make_unique<PopupMenu>(*menu, scale, room);
    const CRect area = placePopup(menu->getViewSize(), popup->getSize());
    popup->setScreenArea(area);
    if (window) {
        std::unique_ptr<NativeWindow> w = window->createPopup(area, *popup);
        if (!w) {
            popup.reset();
            return;
        }
        popup->attachWindow(std::move(w));
    }
}

bool CFrame::keyToPopup(const KeyEvent& key)
{
    if (!getOpenPopup()) return false;
    popup->onKeyDown(key);
    return true;
}

CMouseEvent CFrame::toPanel(const MouseEvent& e) const
{
    CMouseEvent m;
    m.where = CPoint(floorDiv(e.x, scale), floorDiv(e.y, scale));
    m.buttons = e.buttons;
    m.modifiers = e.modifiers;
    m.clickCount = e.clickCount;
    return m;
}

MouseEvent CFrame::toPopup(const MouseEvent& e)
{
    MouseEvent p = e;
    const CPoint origin = window ? window->screenPosition() : CPoint();
    const CRect area = popup->getScreenArea();
    p.x = e.x + origin.x - area.left;
    p.y = e.y + origin.y - area.top;
    return p;
}

void CFrame::onMouseDown(const MouseEvent& event)
{
    const Hold hold(*this);
    if (getOpenPopup()) {
        // A press that reaches the editor's window while a pop-up is open is outside the pop-up
        // (or the backend did not hand the pop-up the mouse): the pop-up decides.
        popup->onMouseDown(toPopup(event));
        return;
    }
    // A second button pressed during a drag belongs to the drag: the view keeps the mouse until
    // the release.
    if (tracked) return;
    const bool taken = CViewContainer::onMouseDown(toPanel(event));
    if (taken && tracked && window && !mouseCaptured) {
        window->setMouseCapture(true);
        mouseCaptured = true;
    }
}

void CFrame::hover(CControl* control)
{
    if (control == hovered) return;
    CControl* left = hovered;
    hovered = control;
    if (left != nullptr && left->getListener() != nullptr)
        left->getListener()->controlHovered(left, false);
    if (control != nullptr && control->getListener() != nullptr)
        control->getListener()->controlHovered(control, true);
}

void CFrame::onMouseMove(const MouseEvent& event)
{
    const Hold hold(*this);
    if (getOpenPopup()) {
        popup->onMouseMove(toPopup(event));
        return;
    }
    const CMouseEvent at = toPanel(event);
    if (!tracked && event.buttons == 0) {
        // The topmost control under the pointer (a page over the panel hides what lies below).
        CControl* under = nullptr;
        CView* top = nullptr;
        forEachView([&](CView* v) {
            if (v->getMouseEnabled() && v->getViewSize().pointInside(at.where)) top = v;
        });
        if (top != nullptr && !top->isContainer()) under = dynamic_cast<CControl*>(top);
        hover(under);
    }
    CViewContainer::onMouseMoved(at);
}

void CFrame::onMouseUp(const MouseEvent& event)
{
    const Hold hold(*this);
    if (getOpenPopup()) {
        popup->onMouseUp(toPopup(event));
        return;
    }
    CViewContainer::onMouseUp(toPanel(event));
    if (mouseCaptured && window) {
        window->setMouseCapture(false);
        mouseCaptured = false;
    }
}

void CFrame::onWheel(const MouseEvent& at, float distance)
{
    const Hold hold(*this);
    if (getOpenPopup()) {
        popup->onWheel(toPopup(at), distance);
        return;
    }
    if (!CViewContainer::onWheel(toPanel(at), distance) && editor) editor->onWheel(distance);
}

namespace {
vst::VstKeyCode toVst(const KeyEvent& key)
{
    vst::VstKeyCode code{};
    code.character = key.character;
    code.virt = static_cast<unsigned char>(key.virtualKey);
    code.modifier = static_cast<unsigned char>(key.modifiers);
    return code;
}
} // namespace

bool CFrame::onKeyDown(const KeyEvent& key)
{
    const Hold hold(*this);
    if (keyToPopup(key)) return true;
    return editor && editor->onKeyDown(toVst(key));
}

bool CFrame::onKeyUp(const KeyEvent& key)
{
    // A key typed into our own window is one keystroke, and it acted when it went down: its
    // release must not act a second time (Shift+U would step the program twice). A host that
    // reports releases through effEditKeyUp still reaches the editor's handler directly.
    return getOpenPopup() != nullptr || editor != nullptr;
}

void CFrame::onFilesDropped(const std::vector<std::string>& paths)
{
    const Hold hold(*this);
    if (!getOpenPopup() && editor) editor->onFilesDropped(paths);
}

void CFrame::onExpose(const CRect& area)
{
    if (window) window->present(pixels, area);
}

} // namespace kv9::gui
