// Knobs, kick buttons, parameter displays, VU meters and bitmaps, driven through a headless frame.
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>

#include "GuiTestSupport.h"

namespace kv9::test {
namespace {

// The frame owns the knob once it is added, while the strip keeps the test's own reference until
// TearDown. Every test starts with the knob at 0.25 and a first picture drawn.
struct KnobTest : ::testing::Test {
    void SetUp() override
    {
        frame = makeFrame();
        strip = stripBitmap(30, 30, 29);
        knob = new CAnimKnob(CRect(10, 24, 40, 54), &listener, 83, 29, 30, strip);
        knob->setDefaultValue(100.0f / 127.0f);
        knob->setValue(0.25f);
        frame->addView(knob);
        frame->idle();
    }
    void TearDown() override { strip->forget(); }
    // Presses at fromY, moves to the halfway point and then to toY with the left button held, and
    // releases there. Both moves together must count as one distance, and upwards raises the
    // value.
    void drag(int fromY, int toY, int modifiers = 0)
    {
        frame->onMouseDown(mouseAt(25, fromY, 1, modifiers));
        frame->onMouseMove(mouseAt(25, (fromY + toY) / 2, 1, modifiers, 1, kLButton));
        frame->onMouseMove(mouseAt(25, toY, 1, modifiers, 1, kLButton));
        frame->onMouseUp(mouseAt(25, toY, 1, modifiers));
    }
    FramePtr frame;
    CBitmap* strip = nullptr;
    CAnimKnob* knob = nullptr;
    RecordingListener listener;
};

TEST_F(KnobTest, ValueToFrameIndex)
{
    struct Case {
        float value;
        int frame;
    };
    // The frame is the value times 28 rounded to the nearest: 0.49 gives 13.72 and so 14, 0.017
    // gives 0.476 and so 0, 0.019 gives 0.532 and so 1. Values outside 0 to 1 end at the first or
    // last frame.
    for (const Case& c : {Case{0.0f, 0}, Case{0.5f, 14}, Case{1.0f, 28}, Case{0.49f, 14},
                          Case{0.017f, 0}, Case{0.019f, 1}, Case{-1.0f, 0}, Case{2.0f, 28}}) {
        EXPECT_EQ(knob->frameIndex(c.value), c.frame) << c.value;
        knob->setValue(c.value);
        frame->idle();
        EXPECT_EQ(frame->getFrameBuffer().at(25, 39), stripColor(c.frame)) << c.value;
    }
}

// Values a host may send that are no place on the knob: the strip's ends, and a knob that
// still turns and never reports anything but a value of its range.
TEST_F(KnobTest, InfiniteHugeAndNotANumberValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int frame;
        float dragged; // after a drag up by a quarter of the range
    };
    // Positive extremes count as 1 and stay there when dragged up; negative ones and not a number
    // count as 0, so a quarter of the range brings them to 0.25.
    for (const Case& c : {Case{inf, 28, 1.0f}, Case{1e30f, 28, 1.0f}, Case{-inf, 0, 0.25f},
                          Case{-1e30f, 0, 0.25f}, Case{nan, 0, 0.25f}}) {
        SCOPED_TRACE(c.value);
        knob->setValue(c.value);
        // The frame is worked out from what getValue returns, so the test leaves open whether the
        // knob stores the odd value or a corrected one.
        EXPECT_EQ(knob->frameIndex(knob->getValue()), c.frame);
        frame->idle();
        EXPECT_EQ(frame->getFrameBuffer().at(25, 39), stripColor(c.frame));
        listener.changes.clear();
        drag(40, 40 - CAnimKnob::kDragRange / 4);
        EXPECT_NEAR(knob->getValue(), c.dragged, 1e-5f);
        for (const auto& change : listener.changes) {
            EXPECT_GE(change.second, 0.0f);
            EXPECT_LE(change.second, 1.0f);
        }
    }
    // A wheel distance that is not a number moves nothing and reports nothing.
    knob->setValue(0.5f);
    listener.changes.clear();
    frame->onWheel(mouseAt(25, 40, 1, 0, 1, 0), nan);
    EXPECT_EQ(knob->getValue(), 0.5f);
    EXPECT_TRUE(listener.changes.empty());
}

// A host may close the editor from inside a callback the editor makes while it handles the
// mouse (automation, begin and end of an edit): the frame and its views live on until the event
// has been handled, then go.
TEST(FrameLifetime, AFrameForgottenWhileItHandlesAnEventLivesUntilTheEventEnds)
{
    struct ClosingListener : CControlListener {
        void valueChanged(CDrawContext*, CControl*) override { close(); }
        void controlBeginEdit(CControl*) override {}
        void controlEndEdit(CControl*) override {}
        void close()
        {
            // The pointer is cleared after the first close, so further callbacks of the same
            // gesture do not forget the frame twice.
            if (frame != nullptr) frame->forget();
            frame = nullptr;
        }
        CFrame* frame = nullptr;
    };
    struct Case {
        const char* what;
        void (*act)(CFrame&);
    };
    const Case cases[] = {
        {"knob drag released",
         [](CFrame& f) {
             // The press must leave the value alone, because closing there would leave the release
             // without a frame. With no move sent, the change has to come from the release, 20
             // pixels higher.
             f.onMouseDown(mouseAt(25, 40));
             f.onMouseUp(mouseAt(25, 20));
         }},
        {"knob reset by double click", [](CFrame& f) { f.onMouseDown(mouseAt(25, 40, 1, 0, 2)); }},
        {"wheel over the knob", [](CFrame& f) { f.onWheel(mouseAt(25, 40, 1, 0, 1, 0), 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClosingListener listener;
        // release() takes the frame away from its smart pointer, so that the forget() in the
        // listener is the one that ends it.
        listener.frame = makeFrame().release();
        CBitmap* strip = stripBitmap(30, 30, 29);
        listener.frame->addView(new CAnimKnob(CRect(10, 24, 40, 54), &listener, 83, 29, 30, strip));
        strip->forget();
        listener.frame->idle();
        c.act(*listener.frame);
        EXPECT_EQ(listener.frame, nullptr); // closed, and gone once the event was handled
        listener.close();
    }
}

TEST_F(KnobTest, VerticalDragAndFineDragWithShift)
{
    // kDragRange is the distance for the whole 0 to 1, so a quarter of it takes 0.25 to 0.5. The
    // press and the release frame the changes as one edit, whatever the number of moves.
    drag(40, 40 - CAnimKnob::kDragRange / 4); // up by a quarter of the range
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-5f);
    ASSERT_FALSE(listener.changes.empty());
    EXPECT_EQ(listener.changes.back().first, 83);
    EXPECT_NEAR(listener.changes.back().second, 0.5f, 1e-5f);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);

    drag(40, 40 + CAnimKnob::kDragRange / 4, MODIFIER_SHIFT); // down, ten times finer
    EXPECT_NEAR(knob->getValue(), 0.5f - 0.025f, 1e-5f);

    drag(40, -560); // far beyond the top: held at the maximum
    EXPECT_EQ(knob->getValue(), 1.0f);

    // The mouse leaves the knob during the drag and the knob still follows it.
    frame->onMouseDown(mouseAt(25, 40));
    frame->onMouseMove(mouseAt(300, 140, 1, 0, 1, kLButton));
    frame->onMouseUp(mouseAt(300, 140));
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-5f);
}

TEST_F(KnobTest, ASecondButtonDuringADragKeepsTheDrag)
{
    frame->onMouseDown(mouseAt(25, 40));
    frame->onMouseMove(mouseAt(25, 20, 1, 0, 1, kLButton));
    // Taken as a left double click this would reset the knob, and as a new press it would begin a
    // second edit. The drag instead goes on: 40 pixels from the first press give 0.2.
    frame->onMouseDown(mouseAt(25, 20, 1, 0, 2, kRButton)); // not a reset, not a new drag
    frame->onMouseMove(mouseAt(25, 0, 1, 0, 1, kLButton));
    frame->onMouseUp(mouseAt(25, 0));
    EXPECT_NEAR(knob->getValue(), 0.25f + 0.2f, 1e-5f);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
}

TEST_F(KnobTest, ShiftDuringADragDoesNotMakeItJump)
{
    frame->onMouseDown(mouseAt(25, 40));
    frame->onMouseMove(mouseAt(25, 20, 1, 0, 1, kLButton)); // +0.1
    // Only the modifier changes here. If the finer factor applied to the whole distance since the
    // press, the value would fall from 0.35 to 0.26; it has to apply to movement from this point
    // on.
    frame->onMouseMove(mouseAt(25, 20, 1, MODIFIER_SHIFT, 1, kLButton));
    frame->onMouseMove(mouseAt(25, 0, 1, MODIFIER_SHIFT, 1, kLButton)); // +0.01
    frame->onMouseUp(mouseAt(25, 0, 1, MODIFIER_SHIFT));
    EXPECT_NEAR(knob->getValue(), 0.25f + 0.1f + 0.01f, 1e-5f);
}

TEST_F(KnobTest, ResetGestures)
{
    struct Case {
        const char* name;
        int modifiers;
        int clicks;
    };
    for (const Case& c : {Case{"double click", 0, 2}, Case{"Ctrl-click", MODIFIER_CONTROL, 1},
                          Case{"Ctrl-click (host coding)", MODIFIER_COMMAND, 1}}) {
        knob->setValue(0.1f);
        listener.changes.clear();
        frame->onMouseDown(mouseAt(25, 40, 1, c.modifiers, c.clicks));
        // As a drag these 30 pixels would add 0.15 and a second change; one change in the list
        // shows that the press ended the gesture.
        frame->onMouseMove(mouseAt(25, 10, 1, c.modifiers, 1, kLButton)); // no drag after a reset
        frame->onMouseUp(mouseAt(25, 10, 1, c.modifiers));
        EXPECT_FLOAT_EQ(knob->getValue(), 100.0f / 127.0f) << c.name;
        ASSERT_EQ(listener.changes.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(listener.changes[0].second, 100.0f / 127.0f) << c.name;
    }
}

TEST_F(KnobTest, Wheel)
{
    frame->onWheel(mouseAt(25, 40, 1, 0, 1, 0), 2.0f);
    // getWheelInc is the value for one notch; with Shift a notch counts a tenth, so 2 up and 1
    // fine down leave 1.9.
    EXPECT_NEAR(knob->getValue(), 0.25f + 2 * knob->getWheelInc(), 1e-5f);
    frame->onWheel(mouseAt(25, 40, 1, MODIFIER_SHIFT, 1, 0), -1.0f);
    EXPECT_NEAR(knob->getValue(), 0.25f + 1.9f * knob->getWheelInc(), 1e-5f);
    ASSERT_EQ(listener.changes.size(), 2u);
    for (int i = 0; i < 100; ++i)
        frame->onWheel(mouseAt(25, 40, 1, 0, 1, 0), -1.0f);
    EXPECT_EQ(knob->getValue(), 0.0f);
}

// An editor that records the wheel and keys the views leave.
struct WheelEditor : AEffGUIEditor {
    WheelEditor() : AEffGUIEditor(nullptr) {}
    bool onWheel(float distance) override
    {
        wheel += distance;
        return true;
    }
    bool onKeyDown(const vst::VstKeyCode& key) override
    {
        keys.push_back(key.character);
        modifiers = key.modifier;
        return true;
    }
    float wheel = 0.0f;
    std::vector<int> keys;
    int modifiers = 0;
};

TEST(FrameInput, WheelAndKeysNoViewTakesReachTheEditor)
{
    // The frame reaches this editor through a plain pointer, so the frame has to be forgotten
    // before the editor leaves scope.
    WheelEditor editor;
    RecordingListener listener;
    auto* frame = new CFrame(CRect(0, 0, 380, 212), nullptr, &editor);
    CBitmap* strip = stripBitmap(30, 30, 29);
    auto* knob = new CAnimKnob(CRect(10, 24, 40, 54), &listener, 83, 29, 30, strip);
    frame->addView(knob);
    frame->onWheel(mouseAt(25, 40, 1, 0, 1, 0), 1.0f); // over the knob: the knob turns
    EXPECT_EQ(editor.wheel, 0.0f);
    frame->onWheel(mouseAt(200, 190, 1, 0, 1, 0), -1.0f); // elsewhere: the editor's wheel
    EXPECT_EQ(editor.wheel, -1.0f);
    EXPECT_TRUE(frame->onKeyDown(KeyEvent{'u', 0, MODIFIER_SHIFT}));
    ASSERT_EQ(editor.keys.size(), 1u);
    EXPECT_EQ(editor.keys[0], 'u');
    EXPECT_EQ(editor.modifiers, MODIFIER_SHIFT);
    frame->forget();
    strip->forget();
}

struct KickButtonTest : ::testing::Test {
    void SetUp() override
    {
        frame = makeFrame();
        bitmap = stripBitmap(14, 14, 2);
        // The button covers columns 328 to 341 and rows 172 to 185. Frame 0 of its bitmap is the
        // released picture and frame 1 the pressed one; 124 is the tag in the listener's records.
        button = new CKickButton(CRect(328, 172, 342, 186), &listener, 124, 14, bitmap);
        button->setTransparency(true);
        frame->addView(button);
        frame->idle();
    }
    void TearDown() override { bitmap->forget(); }
    std::uint32_t shown() const { return frame->getFrameBuffer().at(335, 179); }
    FramePtr frame;
    CBitmap* bitmap = nullptr;
    CKickButton* button = nullptr;
    RecordingListener listener;
};

TEST_F(KickButtonTest, PressAndReleaseInside)
{
    frame->onMouseDown(mouseAt(335, 179));
    frame->idle();
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_EQ(shown(), stripColor(1));
    frame->onMouseUp(mouseAt(336, 180));
    frame->idle();
    EXPECT_EQ(button->getValue(), 0.0f);
    EXPECT_EQ(shown(), stripColor(0));
    const std::vector<std::pair<int, float>> expected{{124, 1.0f}, {124, 0.0f}};
    EXPECT_EQ(listener.changes, expected);
}

TEST_F(KickButtonTest, ReleaseOutsideGoesBackToZero)
{
    frame->onMouseDown(mouseAt(335, 179));
    frame->onMouseMove(mouseAt(200, 100, 1, 0, 1, kLButton));
    frame->idle();
    EXPECT_EQ(shown(), stripColor(0)); // released picture while outside
    EXPECT_FALSE(button->isShownPressed());
    frame->onMouseMove(mouseAt(330, 175, 1, 0, 1, kLButton));
    // Leaving and entering with the button held changes just the picture. The listener sees one 1
    // and one 0 for the gesture, however often the cursor crosses the edge.
    EXPECT_TRUE(button->isShownPressed());
    frame->onMouseMove(mouseAt(200, 100, 1, 0, 1, kLButton));
    frame->onMouseUp(mouseAt(200, 100));
    frame->idle();
    EXPECT_EQ(button->getValue(), 0.0f);
    EXPECT_EQ(shown(), stripColor(0));
    const std::vector<std::pair<int, float>> expected{{124, 1.0f}, {124, 0.0f}};
    EXPECT_EQ(listener.changes, expected);
}

TEST_F(KickButtonTest, APressBesideTheButtonDoesNothing)
{
    // 327 is one pixel left of the button. The second press is inside it but with the right
    // button, which it ignores as well.
    frame->onMouseDown(mouseAt(327, 179));
    frame->onMouseUp(mouseAt(327, 179));
    frame->onMouseDown(mouseAt(335, 179, 1, 0, 1, kRButton));
    frame->onMouseUp(mouseAt(335, 179, 1, 0, 1, kRButton));
    EXPECT_TRUE(listener.changes.empty());
}

void tenths(float value, char* text)
{
    // Maps 0 to 1 onto -100 to 100, so 0.5 is the zero point. The buffer must hold kStringSize
    // characters, the limit given to snprintf.
    std::snprintf(text, CParamDisplay::kStringSize, "%2.1f", double((value - 0.5f) * 200.0f));
}

void withOffset(float value, char* text, void* data)
{
    // Adding a half before the cut to int rounds to the nearest step: 64 / 127 gives 64, and less
    // an offset of 64 that is 0. data has to point to an int.
    std::snprintf(text, CParamDisplay::kStringSize, "%d",
                  int(127.0f * value + 0.5f) - *static_cast<int*>(data));
}

TEST(ParamDisplay, StringConverters)
{
    CParamDisplay display(CRect(100, 57, 130, 71));
    char text[CParamDisplay::kStringSize];
    display.getDisplayString(0.25f, text);
    EXPECT_STREQ(text, "0.25");
    display.setStringConvert(tenths);
    display.getDisplayString(0.0f, text);
    EXPECT_STREQ(text, "-100.0");
    display.getDisplayString(0.5f, text);
    EXPECT_STREQ(text, "0.0");
    int offset = 64;
    display.setStringConvert(withOffset, &offset);
    display.getDisplayString(64.0f / 127.0f, text);
    EXPECT_STREQ(text, "0");
    display.getDisplayString(0.0f, text);
    EXPECT_STREQ(text, "-64");
    display.setStringConvert(tenths); // the converter with user data is dropped
    display.getDisplayString(1.0f, text);
    EXPECT_STREQ(text, "100.0");
}

TEST(VuMeter, LitAtOne)
{
    FramePtr frame = makeFrame();
    CBitmap* on = plainBitmap(8, 8, 0xffff2020u);
    CBitmap* off = plainBitmap(8, 8, 0xff301010u);
    auto* led = new CVuMeter(CRect(160, 124, 168, 132), on, off, 1, kVertical);
    frame->addView(led);
    on->forget(); // the meter keeps its own references
    off->forget();
    struct Case {
        float value;
        bool lit;
    };
    // With one LED the lit count is the value rounded down, so 0.99 is still dark and only 1
    // lights it. The last 0 shows that it goes dark again.
    for (const Case& c : {Case{0.0f, false}, Case{0.5f, false}, Case{0.99f, false},
                          Case{1.0f, true}, Case{0.0f, false}}) {
        led->setValue(c.value);
        frame->idle();
        EXPECT_EQ(frame->getFrameBuffer().at(164, 128), c.lit ? 0xffff2020u : 0xff301010u)
            << c.value;
    }
    // A ten-LED meter lights from the bottom.
    EXPECT_EQ(CVuMeter(CRect(0, 0, 8, 80), nullptr, nullptr, 10).litLeds(0.35f), 3);
}

TEST(Bitmap, ReferenceCountsAndMissingResources)
{
    CBitmap* bitmap = plainBitmap(4, 4, 0xff00ff00u);
    EXPECT_EQ(bitmap->getNbReference(), 1);
    {
        FramePtr frame = makeFrame();
        auto* view = new CView(CRect(0, 0, 4, 4));
        view->setBackground(bitmap);
        frame->addView(view);
        EXPECT_EQ(bitmap->getNbReference(), 2);
        frame->idle();
        EXPECT_EQ(frame->getFrameBuffer().at(1, 1), 0xff00ff00u);
    } // the frame forgets its views, the view its background
    EXPECT_EQ(bitmap->getNbReference(), 1);
    bitmap->forget();

    // No artwork has the id 999. The object exists all the same, with a width of 0, and can be
    // handed to a control.
    auto* missing = new CBitmap(999);
    EXPECT_EQ(missing->getWidth(), 0);
    EXPECT_FALSE(missing->isLoaded());
    FramePtr frame = makeFrame();
    auto* knob = new CAnimKnob(CRect(0, 0, 30, 30), nullptr, 1, 29, 30, missing);
    frame->addView(knob);
    frame->idle(); // draws the black frame and nothing of the missing bitmap
    EXPECT_EQ(frame->getFrameBuffer().at(15, 15), 0xff000000u);
    // The knob still holds its own reference here and lets go when the frame ends.
    missing->forget();

    auto* panel = new CBitmap(128);
    // Width and height stay in scale 1 pixels; picture() gives the bitmap of a certain scale,
    // twice as wide at 2.
    EXPECT_EQ(panel->getWidth(), 380);
    EXPECT_EQ(panel->getHeight(), 212);
    EXPECT_EQ(panel->picture(2).width, 760);
    EXPECT_EQ(panel->picture(2).scale, 2);
    panel->forget();
}

} // namespace
} // namespace kv9::test
