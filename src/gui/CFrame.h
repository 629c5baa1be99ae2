// The editor's window: the top container of the views, drawn into a framebuffer at a scale of 1
// or 2 and shown through a window backend (NativeWindow). It owns the views added to it, keeps
// the list of dirty rectangles, and in idle() handles the window's events and redraws and shows
// only what is dirty. It opens option menus as pop-ups: a native menu where the backend has one,
// else the toolkit's PopupMenu in a window of its own.
//
// Layout and every view stay in panel coordinates whatever the scale; the framebuffer, the
// window and the pop-ups are at the scale, and input from the window is divided by it.
// GUI thread, except where an operation says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "gui/CDrawContext.h"
#include "gui/CViewContainer.h"
#include "gui/FrameBuffer.h"
#include "gui/NativeWindow.h"
#include "gui/PopupMenu.h"

namespace kv9::gui {

class AEffGUIEditor;
class CControl;
class COptionMenu;

class CFrame : public CViewContainer, public WindowEvents {
public:
    // A window of `size` (panel pixels) inside the host's window `systemWindow` (an X11 Window id
    // or an HWND), or a headless window when `systemWindow` is null. `scale` 1 or 2; 0 takes the
    // editor's scale (1 without an editor). hasWindow() tells whether the window could be made.
    CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor, int scale = 0);
    // The same with a window made by `makeWindow(width, height, events)` (tests, other backends).
    using WindowFactory =
        std::function<std::unique_ptr<NativeWindow>(int width, int height, WindowEvents& events)>;
    CFrame(const CRect& size, const WindowFactory& makeWindow, AEffGUIEditor* editor,
           int scale = 0);
    // Closes any pop-up, forgets every view, destroys the window.
    ~CFrame() override;

    bool hasWindow() const { return window != nullptr; }
    NativeWindow* getNativeWindow() const { return window.get(); }
    // The OS's window handle, to own dialogs; null when headless.
    void* getSystemWindow() const;
    AEffGUIEditor* getEditor() const { return editor; }

    int getScale() const { return scale; }
    // Changes the scale: framebuffer and window take the new size, everything is redrawn.
    void setScale(int newScale);

    FrameBuffer& getFrameBuffer() { return pixels; }
    CDrawContext* getDrawContext() { return context.get(); }

    // removeView(view, false) hands the frame's reference back to the caller. Removing the menu of
    // an open pop-up closes the pop-up.
    bool removeView(CView* view, bool withForget = true) override;
    // true: the whole frame is redrawn at the next idle.
    void setDirty(bool state = true) override;
    // Adds `area` (panel coordinates) to what the next idle redraws.
    void invalidateRect(const CRect& area);
    // Makes the next idle look at every view's dirty flag (the editor's postUpdate).
    void requestUpdate() { updateRequested = true; }
    // Whether something waits for redrawing.
    bool needsRedraw() const { return pending || updateRequested; }
    // The rectangles the next redraw covers (panel coordinates).
    const std::vector<CRect>& getDirtyRects() const { return dirtyRects; }

    // Handles the window's pending events, closes finished pop-ups, redraws and shows what is
    // dirty. With nothing to do it only asks the backend for events.
    void idle();
    // Redraws and shows what is dirty now.
    void redrawDirty();

    // Opens `menu` as a pop-up below its field (above when the screen has no room below); a
    // browser opens only when its list has entries.
    void openMenu(COptionMenu* menu);
    // The toolkit pop-up now open, null for none.
    PopupMenu* getOpenPopup() const { return popup && popup->isOpen() ? popup.get() : nullptr; }
    // Closes the open pop-up without a choice.
    void closePopup();
    // Hands a key to the open pop-up; false when none is open. An editor's onKeyDown calls this
    // first, so the host's key events reach the pop-up too.
    bool keyToPopup(const KeyEvent& key);

    // Where the pop-up for a field at `field` (panel coordinates) of `popupSize` (panel pixels)
    // goes on the screen, in screen pixels.
    CRect placePopup(const CRect& field, CPoint popupSize);
    // The part of the screen a pop-up may cover (screen pixels): the monitor under the pointer,
    // or the one that holds the window; empty when unknown.
    CRect popupRoom();

    void draw(CDrawContext* context) override;

    // Window events, in window pixels. A listener may forget the frame while one is handled
    // (the editor closed from a host callback): the frame goes when the event is over.
    void onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;
    void onWheel(const MouseEvent& at, float distance) override;
    bool onKeyDown(const KeyEvent& key) override;
    bool onKeyUp(const KeyEvent& key) override;
    void onExpose(const CRect& area) override;
    // Hands dropped files to the editor (nothing while a pop-up is open).
    void onFilesDropped(const std::vector<std::string>& paths) override;

    // The control under the pointer while no button is held, null for none.
    CControl* getHoveredControl() const { return hovered; }

    // Views see the frame's input through the container operations.
    using CViewContainer::onMouseDown;
    using CViewContainer::onMouseUp;
    using CViewContainer::onWheel;

    // At most this many separate dirty rectangles; more are joined into one.
    static constexpr int kMaxDirtyRects = 16;

private:
    CMouseEvent toPanel(const MouseEvent& event) const;
    // The event moved into the open pop-up's window pixels.
    MouseEvent toPopup(const MouseEvent& event);
    void retirePopup();
    // Tells the listeners when the control under the pointer changes.
    void hover(CControl* control);

    AEffGUIEditor* editor;
    int scale;
    FrameBuffer pixels;
    std::unique_ptr<CDrawContext> context;
    std::unique_ptr<NativeWindow> window;
    std::vector<CRect> dirtyRects;
    bool pending = false;
    bool updateRequested = false;
    bool mouseCaptured = false;
    int idleDepth = 0;
    CControl* hovered = nullptr;
    std::unique_ptr<PopupMenu> popup;
    // Pop-ups closed during event handling, destroyed at the next idle (never inside their own
    // event handlers).
    std::vector<std::unique_ptr<PopupMenu>> retired;
};

} // namespace kv9::gui
