// The editor's base: the panel picture and the window rectangle (known before the window
// opens), the full-window pages laid over the panel, the part whose parameters are edited, and
// message boxes owned by the open window.
//
// Threads: the host calls open, close, idle, keys and the wheel on its GUI thread, and every
// control change arrives there too. Page requests (requestPage) come from the plug-in's resume
// and suspend on a host thread, and showMessage from whatever thread loads a bank; both only
// touch atomics here.
#pragma once

#include <atomic>

#include "gui/AEffGUIEditor.h"
#include "gui/CControl.h"

namespace kv9 {

namespace gui {
class CBitmap;
}

class PanelEditor : public gui::AEffGUIEditor, public gui::CControlListener {
public:
    // Construction thread (inside the plug-in's constructor): the panel picture and the
    // rectangle; no window yet. `effect` is the plug-in (not owned).
    explicit PanelEditor(AudioEffect* effect);
    ~PanelEditor() override;

    // Host thread (GUI): the page requests start at the panel; the derived editor builds the
    // window.
    bool open(void* parentWindow) override;
    // Host thread (GUI): the native window is gone (for showMessage).
    void close() override;

    // Any thread: a parameter changed. The base only asks for a redraw at the next idle.
    void setParameter(int index, float value) override;
    // Host thread (GUI): shows page `index` (-1 the panel); the base records it.
    virtual void showPage(int index);
    // Host thread (GUI): chooses the part whose parameters the panel edits.
    virtual void selectPart(int base);

    // Any thread. Asks for page `index` (-1 panel, 0 about, 1 standby); the next idle shows it.
    void requestPage(int index) { pageRequested.store(index, std::memory_order_release); }
    int getPageRequested() const { return pageRequested.load(std::memory_order_acquire); }
    // Host thread (GUI). The page now on screen.
    int getPageShown() const { return pageShown; }
    int getPartBase() const { return partBase; }

    // Any thread (a bank load's messages). A modal message box owned by the open window (no
    // owner while the window is closed): `type` is a Windows message box style (buttons in the
    // low four bits: 0 OK, 1 OK/Cancel, 4 Yes/No; icon 0x10 error, 0x20 question, 0x30 warning,
    // 0x40 information). Answers the button chosen, numbered as Windows numbers them (1 OK,
    // 2 Cancel, 6 Yes, 7 No).
    int showMessage(const char* text, const char* caption, int type);

protected:
    // Host thread (GUI): the open window's native handle, the owner of message boxes (null
    // while closed).
    void setMessageOwner(void* window) { messageOwner.store(window, std::memory_order_release); }

    // The panel picture, bitmap 128. The window rectangle is the kit's `rect` (0, 0 to the
    // picture's size), which getRect reports before the first open.
    gui::CBitmap* background = nullptr;
    std::atomic<int> pageRequested{-1};
    int pageShown = -1;
    int partBase = 0;

private:
    std::atomic<void*> messageOwner{nullptr};
};

} // namespace kv9
