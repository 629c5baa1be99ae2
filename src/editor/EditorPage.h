// A full-window page laid over the panel: a container built from one of the artwork's
// 380 x 212 pictures. Shown in the frame, it lies over every control and takes all mouse input.
// Page 0 is the about page, page 1 the standby page shown while the plug-in is suspended.
//
// Ownership: the page holds its container while the container is not in the frame; the editor
// moves the reference into the frame when it shows the page and takes it back (removing it
// without forgetting) when it hides it, so the container is never deleted while shown.
// GUI thread.
#pragma once

namespace kv9 {

namespace gui {
class CControl;
class CDrawContext;
class CFrame;
class CViewContainer;
} // namespace gui

class PanelEditor;

class EditorPage {
public:
    EditorPage(PanelEditor& editor, int bitmapId) : editor(editor), bitmapId(bitmapId) {}
    // Releases the container (close).
    virtual ~EditorPage();
    EditorPage(const EditorPage&) = delete;
    EditorPage& operator=(const EditorPage&) = delete;

    // Builds the container for `frame` if there is none yet (rectangle 0, 0 to the picture's
    // size, the page's picture, update mode 0). 0, or -1 when it cannot be built.
    virtual int create(gui::CFrame* frame);
    // Releases the page's reference to its container, which must not be in a frame any more
    // (the editor takes it out first); the container goes with it.
    virtual void close();
    // The editor's idle while this page is requested; nothing by default.
    virtual void idle() {}
    // A parameter changed while this page is requested; pages ignore it.
    virtual void setParameter(int index, float value) {}
    // A control of this page changed.
    virtual void valueChanged(gui::CDrawContext* context, gui::CControl* control) {}

    gui::CViewContainer* getContainer() const { return container; }
    int getBitmapId() const { return bitmapId; }

protected:
    gui::CViewContainer* container = nullptr;
    PanelEditor& editor; // the owning editor
    int bitmapId;
    int updateMode = 0;
};

} // namespace kv9
