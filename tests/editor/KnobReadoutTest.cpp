// Knob values with their units: shown over the knob's label while it is dragged, wheeled or
// hovered, the label back afterwards; and the texts themselves, as the part applies the values.
#include "editor/KnobReadout.h"
#include "EditorRig.h"
#include "GoldenPicture.h"
#include "gui/CAnimKnob.h"

#include <gtest/gtest.h>

namespace kv9::test {
namespace {

using panel::kKnobs;

// Whether the two pictures agree everywhere outside `area` (panel pixels, scale 1).
bool sameOutside(const gui::FrameBuffer& a, const gui::FrameBuffer& b, const gui::CRect& area)
{
    // The loops run over the size of `a` alone, so `b` has to be at least as large. Pixels inside
    // `area` are skipped without being compared, and the first difference outside it decides the
    // answer.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!area.pointInside(gui::CPoint(x, y)) && a.at(x, y) != b.at(x, y)) return false;
    return true;
}

TEST(KnobReadoutText, EveryKnobShowsItsValueWithItsUnit)
{
    // The expected texts pin each scale. Volume follows 40 times the decimal logarithm of the
    // value: 100/127 gives -4.15, shown as -4.2, and 0 needs its own text. Pan counts in steps of
    // 127 around 64: 0.5 is 63.5, rounded to 64, hence C, with 64 steps to the left and 63 to the
    // right. The uneven resonance ends, -101 and +99, fit the same off-centre middle.
    struct Case {
        int parameter;
        float value;
        const char* text;
    } cases[] = {
        {kParamVolume, 1.0f, "0.0 dB"},
        {kParamVolume, 100.0f / 127.0f, "-4.2 dB"},
        {kParamVolume, 0.0f, "-inf dB"},
        {kParamPan, 0.0f, "L64"},
        {kParamPan, 0.5f, "C"},
        {kParamPan, 1.0f, "R63"},
        {kParamTune, 0.5f, "+0.0 ct"},
        {kParamTune, 0.25f, "-50.0 ct"},
        {kParamTune, 1.0f, "+100.0 ct"},
        {kParamCutoff, 0.5f, "+0.0 st"},
        {kParamCutoff, 76.0f / 127.0f, "+12.3 st"},
        {kParamResonance, 1.0f, "+99 %"},
        {kParamResonance, 0.0f, "-101 %"},
        {kParamAttack, 0.5f, "x1.00"},
        {kParamDecay, 73.0f / 127.0f, "x2.06"},
        {kParamRelease, 55.0f / 127.0f, "x0.485"},
        {kParamVibratoRate, 74.0f / 127.0f, "+0.99 Hz"},
        {kParamVibratoDepth, 0.5f, "+0 %"},
        {kParamVibratoDelay, 96.0f / 127.0f, "+50 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KnobReadout::valueText(c.parameter, c.value), c.text)
            << c.parameter << " at " << c.value;
}

class KnobReadouts : public ::testing::Test {
protected:
    // A failed open ends the test here, before a test body can use the editor. The idle calls let
    // the work requested by opening finish before a test takes its reference picture.
    void SetUp() override
    {
        e.rig.start();
        ASSERT_TRUE(e.open());
        e.idle(2);
    }
    void TearDown() override { e.close(); }
    // The event carries no button, so it is a hover as it stands; a drag has to set `buttons`
    // itself.
    static gui::MouseEvent moveTo(int x, int y)
    {
        gui::MouseEvent m;
        m.x = x;
        m.y = y;
        return m;
    }
    static gui::CPoint centreOf(const panel::Rect& r)
    {
        return gui::CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Which readouts show, as their parameters.
    std::vector<int> shown()
    {
        // The order is that of `kKnobs`. Comparing the whole list with a single parameter
        // therefore also proves that no other readout is showing.
        std::vector<int> out;
        for (const panel::KnobLayout& k : kKnobs)
            if (e.editor->readout(k.parameter)->isShown()) out.push_back(k.parameter);
        return out;
    }

    EditorRig e;
};

TEST_F(KnobReadouts, HoveringShowsTheValueOverTheLabelAndLeavingBringsTheLabelBack)
{
    const gui::FrameBuffer before = e.picture();
    // The knob is picked by its place in the table, so the assertion below stops the test if the
    // table is reordered; the texts expected later hold for the cutoff only.
    const panel::KnobLayout& cutoff = kKnobs[3];
    ASSERT_EQ(cutoff.parameter, kParamCutoff);
    const gui::CPoint c = centreOf(cutoff.rect);
    e.frame()->onMouseMove(moveTo(c.x, c.y));
    EXPECT_EQ(shown(), (std::vector<int>{kParamCutoff}));
    KnobReadout* readout = e.editor->readout(kParamCutoff);
    EXPECT_EQ(readout->getText(), "+0.0 st");
    const gui::FrameBuffer hovered = e.picture();
    const gui::CRect area = readout->getViewSize();
    EXPECT_GT(differingPixels(before, hovered), 20) << "the value is drawn";
    EXPECT_TRUE(sameOutside(before, hovered, area)) << "nothing else moves";
    expectGolden(hovered, "editor", "readout");
    // The readout lies over the printed label, under the knob.
    EXPECT_GE(area.top, cutoff.rect.bottom);
    // With the cutoff knob ending at 54 and its readout spanning 57 to 68, both bounds hold: 57 is
    // not above 54, and 68 is within 54 + 16 = 70.
    EXPECT_LE(area.bottom, cutoff.rect.bottom + 16);

    // Automation while hovered shows at once.
    e.rig.set(kParamCutoff, 1.0f);
    // No mouse event follows the change, so the idle call alone has to refresh the text of the
    // open readout.
    e.idle();
    EXPECT_EQ(readout->getText(), "+64.4 st");

    // Away from every knob: the label again, pixel for pixel.
    e.rig.set(kParamCutoff, 0.5f);
    // The value goes back to 0.5 before the pointer leaves; otherwise the turned knob itself would
    // differ from `before` and the exact comparison below would fail.
    e.idle();
    e.frame()->onMouseMove(moveTo(150, 200));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(differingPixels(before, e.picture()), 0);
    // Out of the window (the backend's leave) ends the hover too.
    e.frame()->onMouseMove(moveTo(c.x, c.y));
    e.frame()->onMouseMove(moveTo(-1, -1));
    EXPECT_TRUE(shown().empty());
}

TEST_F(KnobReadouts, ADragShowsTheValueUntilAMomentAfterTheRelease)
{
    const panel::KnobLayout& attack = kKnobs[4];
    ASSERT_EQ(attack.parameter, kParamAttack);
    const gui::CPoint c = centreOf(attack.rect);
    // The test drives the editor's time through `editorNow`. It stands still from the press to the
    // release, so the hold is counted from 5000.
    editorNow = 5000;
    e.press(c.x, c.y);
    gui::MouseEvent drag = moveTo(c.x, c.y - 20);
    drag.buttons = gui::kLButton;
    e.frame()->onMouseMove(drag);
    EXPECT_EQ(shown(), (std::vector<int>{kParamAttack}));
    const std::string during = e.editor->readout(kParamAttack)->getText();
    EXPECT_NE(during, "x1.00") << "the dragged value, not the old one";
    // The distance a drag of 20 pixels turns the knob is not fixed here; the text only has to
    // match the value that the plug-in received.
    EXPECT_EQ(during, KnobReadout::valueText(kParamAttack, e.rig.get(kParamAttack)));
    // Released away from the knob: the value stays for a moment, then the label returns.
    e.release(150, 200);
    // This move ends the hover as well, so that nothing but the hold after the release can keep
    // the readout visible.
    e.frame()->onMouseMove(moveTo(150, 200));
    e.idle();
    EXPECT_EQ(shown(), (std::vector<int>{kParamAttack}));
    editorNow = 5000 + SoundFontEditor::kReadoutHoldMilliseconds + 10;
    e.idle();
    EXPECT_TRUE(shown().empty());
}

TEST_F(KnobReadouts, TheWheelOverAKnobShowsItsValueForAMoment)
{
    const panel::KnobLayout& rate = kKnobs[8];
    ASSERT_EQ(rate.parameter, kParamVibratoRate);
    const gui::CPoint c = centreOf(rate.rect);
    editorNow = 9000;
    // The pointer was never moved over the knob, so the readout has to come from the wheel event
    // itself and not from a hover.
    e.frame()->onWheel(moveTo(c.x, c.y), 1.0f);
    EXPECT_EQ(shown(), (std::vector<int>{kParamVibratoRate}));
    EXPECT_EQ(
        e.editor->readout(kParamVibratoRate)->getText(),
        KnobReadout::valueText(kParamVibratoRate, e.rig.get(kParamVibratoRate)));
    // Ten milliseconds past the hold avoids testing the exact boundary. The readout goes at the
    // next idle call, not when the clock is set.
    editorNow = 9000 + SoundFontEditor::kReadoutHoldMilliseconds + 10;
    e.idle();
    EXPECT_TRUE(shown().empty());
}

} // namespace
} // namespace kv9::test
