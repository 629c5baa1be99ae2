// The base of the plug-in's editor: what the dispatcher drives (getRect, open, close, idle, keys,
// wheel) joined to the toolkit's frame. A derived editor sets `rect` (panel size) in its
// constructor, builds `frame` and its views in open (after calling this open) and calls this
// close and idle from its own.
//
// Scale: 100 % or 200 %. getRect answers the panel size times the scale; the frame's layout
// stays in panel coordinates.
#pragma once

#include <string>
#include <vector>

#include <atomic>

#include "vst/AudioEffect.h"

namespace kv9::gui {

class CFrame;

class AEffGUIEditor : public EffectEditor {
public:
    // Plug-in construction thread. `effect` is not owned (the plug-in owns the editor).
    explicit AEffGUIEditor(AudioEffect* effect);
    // Destroys the frame if it is still open.
    ~AEffGUIEditor() override;

    // GUI thread: the window's size (panel size times the scale); valid before the first open.
    bool getRect(vst::ERect** rect) override;
    // GUI thread: remembers the host's parent window; the derived editor builds the frame after.
    bool open(void* parentWindow) override;
    // GUI thread: destroys the frame and every view in it.
    void close() override;
    // GUI thread: handles a pending postUpdate (calls update()), then the frame's idle: window
    // events and the redraw of what is dirty.
    void idle() override;
    // GUI thread: called from idle after a postUpdate; no effect here.
    virtual void update() {}
    // Any thread: the next idle looks for dirty views and redraws them. Only sets a flag.
    virtual void postUpdate();
    // GUI thread: redraws the whole window now (`rect` ignored: null is fine).
    virtual void draw(vst::ERect* rect);
    // GUI thread: window events and redraws during a long operation on the GUI thread.
    virtual void doIdleStuff();
    // GUI thread: sleeps `ms` milliseconds.
    void wait(unsigned ms);
    // GUI thread: files were dropped on the window (their paths); nothing here.
    virtual void onFilesDropped(const std::vector<std::string>& paths) {}

    // GUI thread: the host's display scale; 1.5 and above picks 200 %, anything else 100 %. While
    // open the frame is redrawn at the new size and the host is asked to resize its window.
    void setContentScale(float hostScale);
    // 1 or 2.
    int getScale() const { return scale; }

    CFrame* getFrame() const { return frame; }
    AudioEffect* getEffect() const { return effect; }
    void* getParentWindow() const { return systemWindow; }

protected:
    AudioEffect* effect;
    CFrame* frame = nullptr;
    void* systemWindow = nullptr;
    // The panel's rectangle (100 %).
    vst::ERect rect{};

private:
    std::atomic<bool> updateFlag{false};
    int scale = 1;
    vst::ERect scaledRect{};
};

} // namespace kv9::gui
