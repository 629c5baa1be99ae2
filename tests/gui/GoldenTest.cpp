// Golden pictures: a frame holding one of each control on the real artwork, at 100 % and 200 %,
// and an open pop-up menu, compared pixel for pixel with tests/data/gui/*.png.
// Rewrite them on purpose with: KV9_UPDATE_GOLDEN=1 ctest -R gui
#include <cstdio>
#include <gtest/gtest.h>

#include "GuiTestSupport.h"

namespace kv9::test {
namespace {

// Rounds to the nearest whole number by adding 0.5 before the cut to int, which works only for
// values that are not negative. The display below holds 100/127, so the sum is about 100.5 and the
// text is "100".
void volumeText(float value, char* text)
{
    std::snprintf(text, CParamDisplay::kStringSize, "%d", int(127.0f * value + 0.5f));
}

// One of each control, laid out as on the panel.
struct ControlsFrame {
    // The frame takes over each view given to addView, so no view is forgotten here. Bitmaps are
    // counted: the constructor drops its own reference with forget once the last user of a bitmap
    // has been built.
    explicit ControlsFrame(int scale) : frame(makeFrame(scale))
    {
        CBitmap* panel = new CBitmap(128);
        frame->setBackground(panel);
        panel->forget();

        CBitmap* strip = new CBitmap(133);
        auto* knob = new CAnimKnob(CRect(10, 24, 40, 54), &listener, 83, 29, 30, strip);
        knob->setValue(100.0f / 127.0f);
        frame->addView(knob);
        auto* tune = new CAnimKnob(CRect(100, 24, 130, 54), &listener, 81, 29, 30, strip);
        tune->setValue(0.5f);
        frame->addView(tune);
        strip->forget();

        CBitmap* small = new CBitmap(143);
        auto* display = new CParamDisplay(CRect(10, 57, 40, 71), small);
        display->setFont(kNormalFontVerySmall);
        display->setFontColor(kWhiteCColor);
        display->setHoriAlign(kCenterText);
        display->setTransparency(true);
        display->setStringConvert(volumeText);
        display->setValue(100.0f / 127.0f);
        frame->addView(display);

        CBitmap* wide = new CBitmap(141);
        auto* type =
            new COptionMenu(CRect(10, 121, 145, 135), &listener, 86, wide, nullptr, kCheckStyle);
        type->setFont(kNormalFontVerySmall);
        type->setTransparency(true);
        type->addEntry("melodic instrument");
        type->addEntry("drum instrument");
        type->setCurrent(1);
        frame->addView(type);
        wide->forget();

        auto* key =
            new COptionMenu(CRect(55, 89, 85, 103), &listener, 119, small, nullptr, kCheckStyle);
        key->setFont(kNormalFontVerySmall);
        key->setTransparency(true);
        char text[16];
        // Entry k sits at index k + 24, so the 49 entries run from " -24" at 0 to " +24" at 48,
        // and setCurrent(24) below selects " +0".
        for (int k = -24; k <= 24; ++k) {
            std::snprintf(text, sizeof text, " %+2d", k);
            key->addEntry(text);
        }
        key->setCurrent(24);
        frame->addView(key);
        // Released only here because both the volume display and this menu draw with it.
        small->forget();

        auto* file = new COptionMenu(CRect(20, 3, 55, 17), &listener, 114);
        file->setFont(kNormalFontVerySmall);
        file->setTransparency(true);
        for (const char* e : {"File", "-", "Open", "Close"})
            file->addEntry(e);
        file->setCurrent(0);
        frame->addView(file);

        CBitmap* plus = new CBitmap(135);
        auto* button = new CKickButton(CRect(344, 172, 358, 186), &listener, 125, 14, plus);
        button->setTransparency(true);
        frame->addView(button);
        plus->forget();
        CBitmap* minus = new CBitmap(134);
        // Its centre is (335, 179), the point the test presses; moving the button means moving
        // that point too.
        pressed = new CKickButton(CRect(328, 172, 342, 186), &listener, 124, 14, minus);
        pressed->setTransparency(true);
        frame->addView(pressed);
        minus->forget();

        CBitmap* on = new CBitmap(144);
        CBitmap* off = new CBitmap(145);
        auto* led = new CVuMeter(CRect(160, 124, 168, 132), on, off, 1, kVertical);
        led->setValue(1.0f);
        frame->addView(led);
        on->forget();
        off->forget();

        auto* label = new CParamDisplay(CRect(200, 190, 320, 205));
        label->setFont(kNormalFontSmall);
        label->setFontColor(kWhiteCColor);
        label->setBackColor(kBlackCColor);
        label->setFrameColor(kBlackCColor);
        label->setHoriAlign(kLeftText);
        // The converter ignores its value, so the label shows the same text whatever the control
        // holds.
        label->setStringConvert(
            [](float, char* t) { std::snprintf(t, CParamDisplay::kStringSize, "Version 2.0.2"); });
        frame->addView(label);
    }
    // Declared before the frame so that it is destroyed after it: the controls keep a pointer to
    // the listener for as long as the frame holds them.
    RecordingListener listener;
    FramePtr frame;
    CKickButton* pressed = nullptr;
};

TEST(Golden, OneOfEachControl)
{
    for (int scale : {1, 2}) {
        ControlsFrame controls(scale);
        // The minus button held down.
        controls.frame->onMouseDown(mouseAt(335, 179, scale));
        // Idle runs before the buffer is read, so that the redraw of the pressed button is part of
        // the picture.
        controls.frame->idle();
        expectGolden(controls.frame->getFrameBuffer(),
                     scale == 1 ? "controls-100" : "controls-200");
        // The golden picture covers only the frame's own buffer; this checks that the same pixels
        // also reached the window.
        EXPECT_EQ(
            differingPixels(headless(*controls.frame).screen, controls.frame->getFrameBuffer()), 0);
    }
}

TEST(Golden, OpenPopupMenu)
{
    for (int scale : {1, 2}) {
        RecordingListener listener;
        FramePtr frame = makeFrame(scale);
        auto* setup = new COptionMenu(CRect(90, 3, 125, 17), &listener, 116, nullptr, nullptr,
                                      kMultipleCheckStyle);
        setup->setFont(kNormalFontVerySmall);
        for (const char* e : {"Setup", "-", "Full Performance", "Light Performance", "-",
                              "Reset Envelope Generator", "Reset Filter", "Reset Vibrato", "-",
                              "Ignore Bank Select"})
            setup->addEntry(e);
        // Indexes count separators, so 9 is "Ignore Bank Select" and item 6, hovered below, is
        // "Reset Filter". The picture thus shows a check mark and a highlight on different rows.
        setup->checkEntry(9, true);
        setup->setCurrent(0);
        frame->addView(setup);
        frame->openMenu(setup);
        PopupMenu* popup = frame->getOpenPopup();
        ASSERT_NE(popup, nullptr);
        const CRect r = popup->itemRect(6);
        // itemRect is in unscaled units relative to the pop-up, while events carry window pixels;
        // mouseAt multiplies the centre by the scale.
        popup->onMouseMove(mouseAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, scale));
        frame->idle();
        expectGolden(popup->getFrameBuffer(), scale == 1 ? "popup-100" : "popup-200");
    }
}

TEST(Golden, LongMenuInColumns)
{
    RecordingListener listener;
    FramePtr frame = makeFrame(1);
    auto* bank =
        new COptionMenu(CRect(149, 153, 179, 167), &listener, 113, nullptr, nullptr, kCheckStyle);
    bank->setFont(kNormalFontVerySmall);
    for (int b = 0; b < 128; ++b)
        bank->addEntry(std::to_string(b).c_str());
    // With 128 entries the menu opens as 7 columns of 19 rows, filled top to bottom. Entry 42
    // therefore lies in the third column, fifth row (42 = 2 * 19 + 4), which puts the mark well
    // inside the layout.
    bank->setCurrent(42);
    frame->addView(bank);
    frame->openMenu(bank);
    ASSERT_NE(frame->getOpenPopup(), nullptr);
    frame->idle();
    expectGolden(frame->getOpenPopup()->getFrameBuffer(), "popup-128");
}

} // namespace
} // namespace kv9::test
