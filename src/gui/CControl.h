// The base of the views that carry a value: a tag, a value between a minimum and a maximum (0 and 1
// unless set), a default value, and a listener told of every change the user makes.
// GUI thread: controls are changed and read on the GUI thread only.
#pragma once

#include "gui/CView.h"

namespace kv9::gui {

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // The user changed `control`'s value. `context` is the frame's draw context; the listener reads
    // the control's tag and value and then calls the control's update(context).
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // A gesture (a knob drag) starts and ends; changes in between come through valueChanged.
    virtual void controlBeginEdit(CControl* control) {}
    virtual void controlEndEdit(CControl* control) {}
    // The pointer came over `control` (inside true) or left it, with no button held.
    virtual void controlHovered(CControl* control, bool inside) {}
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int tag = 0,
             CBitmap* background = nullptr);

    // Sets the value; the view is redrawn at the next idle when it changed. The listener is not
    // told (only user changes reach it).
    virtual void setValue(float newValue);
    virtual float getValue() const { return value; }
    void setMin(float v) { vmin = v; }
    void setMax(float v) { vmax = v; }
    float getMin() const { return vmin; }
    float getMax() const { return vmax; }
    // The value the reset gesture restores.
    void setDefaultValue(float v) { defaultValue = v; }
    float getDefaultValue() const { return defaultValue; }
    // Limits the value to the minimum and maximum.
    void bounceValue();

    void setTag(int newTag) { tag = newTag; }
    int getTag() const { return tag; }
    void setListener(CControlListener* newListener) { listener = newListener; }
    CControlListener* getListener() const { return listener; }

    // Called by the listener after valueChanged: marks the control for redrawing when its value
    // differs from what it showed last.
    virtual void update(CDrawContext* context);

    void draw(CDrawContext* context) override;

protected:
    // Records that the control now shows its value (every draw ends with it).
    void markDrawn()
    {
        drawnValue = value;
        dirty = false;
    }
    // Tells the listener of a user change.
    void notifyListener();
    void beginEdit();
    void endEdit();

    CControlListener* listener;
    int tag;
    float value = 0.0f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float defaultValue = 0.5f;
    float drawnValue = -1.0f;
};

} // namespace kv9::gui
