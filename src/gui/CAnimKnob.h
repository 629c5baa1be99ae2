// A knob drawn from a strip of pictures, one frame per position: value 0 shows the top frame, 1
// the bottom one. Mouse: a vertical drag turns it (up raises the value; the whole range over
// kDragRange panel pixels, ten times finer while Shift is held); a double click or a Ctrl-click
// resets it to its default value; the wheel turns it by getWheelInc() per notch (a tenth of that
// with Shift). Every change the user makes reaches the listener, framed by controlBeginEdit and
// controlEndEdit. GUI thread.
#pragma once

#include "gui/CControl.h"

namespace kv9::gui {

class CAnimKnob : public CControl {
public:
    // `subPixmaps` frames of `heightOfOneImage` panel pixels stacked in `background`, the first at
    // `offset` inside the bitmap.
    CAnimKnob(const CRect& size, CControlListener* listener, int tag, int subPixmaps,
              int heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint());

    // The frame shown for `v`: the nearest of the frames spread evenly over 0 to 1.
    int frameIndex(float v) const;
    int getNbSubPixmaps() const { return subPixmaps; }

    void setWheelInc(float inc) { wheelInc = inc; }
    float getWheelInc() const { return wheelInc; }

    // Pixels of vertical drag for the whole range.
    static constexpr int kDragRange = 200;
    // How much finer the drag and the wheel are with Shift.
    static constexpr float kFineFactor = 10.0f;

    // Held inside the range; a value that is not a number is taken as the minimum.
    void setValue(float v) override;
    void draw(CDrawContext* context) override;
    bool onMouseDown(const CMouseEvent& event) override;
    void onMouseMoved(const CMouseEvent& event) override;
    void onMouseUp(const CMouseEvent& event) override;
    bool onWheel(const CMouseEvent& event, float distance) override;

private:
    void changeTo(float v);

    int subPixmaps;
    int heightOfOneImage;
    CPoint offset;
    float wheelInc = 0.02f;
    bool dragging = false;
    bool fine = false;
    int startY = 0;
    float startValue = 0.0f;
};

} // namespace kv9::gui
