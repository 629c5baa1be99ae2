// The renderer and the frame's redraws: dirty rectangles, blending, text, and the 200 % scale.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "GuiTestSupport.h"
#include "gui/Artwork.h"

namespace kv9::test {
namespace {

// Pixels and presented rectangles are compared with results worked out by hand or taken from a
// second, fully drawn frame. The fixture paints a panel with four knobs once and empties the
// record of shown rectangles, so a test starts from a settled picture and sees just its own
// redraws. Changes mark areas dirty, idle() draws them into the frame buffer, and the headless
// window records what it was handed. The blending and alignment tests skip the frame and draw
// straight into a FrameBuffer through a CDrawContext. The scale tests follow the same path with
// two window pixels to a panel pixel, then let an editor choose the scale.
struct DirtyTest : ::testing::Test {
    void SetUp() override
    {
        frame = makeFrame();
        CBitmap* panel = new CBitmap(128);
        frame->setBackground(panel);
        // Gives up the creating reference; later redraws still paint the panel, so the frame has
        // to hold one of its own.
        panel->forget();
        // This reference is kept until TearDown, because a test may build further knobs from the
        // same strip.
        strip = new CBitmap(133);
        for (int i = 0; i < 4; ++i) {
            // Knob 1 gets (55, 24, 85, 54). The 15 pixel gaps keep the knobs' dirty rectangles
            // from joining.
            knobs[i] =
                new CAnimKnob(CRect(10 + 45 * i, 24, 40 + 45 * i, 54), &listener, i, 29, 30, strip);
            frame->addView(knobs[i]);
        }
        // The first idle paints the whole frame. Its rectangles are then dropped, or they would
        // show up in the lists the tests compare.
        frame->idle();
        headless(*frame).presented.clear();
    }
    void TearDown() override { strip->forget(); }
    FramePtr frame;
    CBitmap* strip = nullptr;
    CAnimKnob* knobs[4] = {};
    RecordingListener listener;
};

TEST_F(DirtyTest, OnlyTheDirtyAreaIsRedrawnAndShown)
{
    // A copy, while `after` below is a reference to the live buffer. With two references both
    // names would show the new picture and the difference would be 0.
    const FrameBuffer before = frame->getFrameBuffer();
    knobs[1]->setValue(1.0f);
    frame->idle();
    const FrameBuffer& after = frame->getFrameBuffer();
    EXPECT_GT(differingPixels(before, after), 20); // the pointer moved
    EXPECT_TRUE(sameOutside(before, after, knobs[1]->getViewSize()));
    const std::vector<CRect> expected{knobs[1]->getViewSize()};
    // One rectangle, (55, 24, 85, 54), and no other. At scale 1 panel and window coordinates are
    // the same.
    EXPECT_EQ(headless(*frame).presented, expected);
    // What the window shows is what a full redraw makes.
    FramePtr fresh = makeFrame();
    CBitmap* panel = new CBitmap(128);
    fresh->setBackground(panel);
    panel->forget();
    for (int i = 0; i < 4; ++i) {
        // Same place, strip and value as the original knob, but drawn in a single full pass. Stale
        // pixels left by the partial redraw would differ from it.
        auto* k = new CAnimKnob(knobs[i]->getViewSize(), nullptr, i, 29, 30, strip);
        k->setValue(knobs[i]->getValue());
        fresh->addView(k);
    }
    fresh->idle();
    // Compares the old frame's window, not its buffer, so a rectangle that was drawn but never
    // handed to the window is noticed too.
    EXPECT_EQ(differingPixels(headless(*frame).screen, fresh->getFrameBuffer()), 0);
}

TEST_F(DirtyTest, IdleWithNothingDirtyDrawsNothing)
{
    frame->idle();
    knobs[2]->setValue(knobs[2]->getValue()); // no change: not dirty
    frame->idle();
    EXPECT_TRUE(headless(*frame).presented.empty());
    EXPECT_FALSE(frame->needsRedraw());
}

TEST_F(DirtyTest, OverlappingRectanglesJoinAndManyBecomeOne)
{
    frame->invalidateRect(CRect(0, 0, 20, 20));
    frame->invalidateRect(CRect(10, 10, 30, 30));
    // The first two share the area from 10 to 20 and become their bounding box, (0, 0, 30, 30).
    // This one touches neither and stays separate.
    frame->invalidateRect(CRect(100, 100, 110, 110));
    const std::vector<CRect> joined{CRect(0, 0, 30, 30), CRect(100, 100, 110, 110)};
    EXPECT_EQ(frame->getDirtyRects(), joined);
    // Many small rectangles: the list stays short and still covers every one of them.
    std::vector<CRect> added;
    for (int i = 0; i < 2 * CFrame::kMaxDirtyRects; ++i) {
        // Five pixels wide with five between them, and shifted down by 0 to 2 rows, so no two
        // overlap. The list can then stay short only through its limit, not through ordinary
        // joining.
        added.emplace_back(10 * i, 150 + i % 3, 10 * i + 5, 155 + i % 3);
        frame->invalidateRect(added.back());
        ASSERT_LE(int(frame->getDirtyRects().size()), CFrame::kMaxDirtyRects);
    }
    for (const CRect& a : added) {
        bool covered = false;
        for (const CRect& d : frame->getDirtyRects())
            covered = covered || d.intersection(a) == a;
        EXPECT_TRUE(covered) << a.left;
    }
    frame->invalidateRect(CRect(-50, -50, 1000, 1000)); // limited to the frame
    // The limited rectangle is the full 380 x 212 panel, which takes in what was listed before and
    // so comes first.
    EXPECT_EQ(frame->getDirtyRects()[0], CRect(0, 0, 380, 212));
}

TEST_F(DirtyTest, PostUpdateFromAnotherThreadRedrawsDirtyViewsAtTheNextIdle)
{
    // Counts the calls of update() and reaches the base class's frame pointer. The fixture owns
    // the frame, so the pointer is lent by adopt() and taken back by release() before the editor
    // is destroyed.
    struct Editor : AEffGUIEditor {
        Editor() : AEffGUIEditor(nullptr) {}
        void update() override { ++updates; }
        void adopt(CFrame* f) { frame = f; }
        void release() { frame = nullptr; }
        int updates = 0;
    } editor;
    editor.adopt(frame.get());
    std::thread other([&] { editor.postUpdate(); });
    // Joining first guarantees that the request was made before idle() looks for it.
    other.join();
    editor.idle();
    EXPECT_EQ(editor.updates, 1);
    // The request was used up by the first idle, so the count stays at 1.
    editor.idle();
    EXPECT_EQ(editor.updates, 1);
    editor.release();
}

TEST(Blend, StraightAlphaOverOpaque)
{
    FrameBuffer target(4, 1, 0xff000000u);
    CDrawContext context(target, 1);
    // Over black, white at alpha 0x80 gives 255 * 128 / 255 = 128, or 0x80 in each channel, and
    // red at 0x40 gives 0x40. The second pixel is white with alpha 0 and must leave no trace,
    // which shows that colours are not premultiplied. The target's own alpha stays 0xff.
    CBitmap pixels(4, 1, {0x80ffffffu, 0x00ffffffu, 0xff123456u, 0x40ff0000u});
    context.drawBitmap(pixels, CRect(0, 0, 4, 1));
    EXPECT_EQ(target.at(0, 0), 0xff808080u);
    EXPECT_EQ(target.at(1, 0), 0xff000000u);
    EXPECT_EQ(target.at(2, 0), 0xff123456u);
    EXPECT_EQ(target.at(3, 0), 0xff400000u);
}

TEST(Blend, BitmapOffsetsAndClip)
{
    FrameBuffer target(10, 10, 0xff000000u);
    CDrawContext context(target, 1);
    // Three frames of 4 x 4, so 12 rows in all. From offset 8 just four rows are left, which fill
    // target rows 2 to 5 of the ten asked for.
    CBitmap* strip = stripBitmap(4, 4, 3);
    // Clip edges on the right and bottom are exclusive: row 4 is still drawn and row 5 is not,
    // until the clip is reset.
    context.setClipRect(CRect(0, 0, 10, 5));
    context.drawBitmap(*strip, CRect(2, 2, 6, 12), CPoint(0, 8)); // frame 2, then the strip ends
    EXPECT_EQ(target.at(2, 2), stripColor(2));
    EXPECT_EQ(target.at(5, 4), stripColor(2));
    EXPECT_EQ(target.at(5, 5), 0xff000000u); // clipped
    EXPECT_EQ(target.at(6, 2), 0xff000000u); // beside the destination
    context.resetClipRect();
    context.drawBitmap(*strip, CRect(2, 2, 6, 12), CPoint(0, 8));
    EXPECT_EQ(target.at(3, 5), stripColor(2));
    EXPECT_EQ(target.at(3, 6), 0xff000000u); // below the strip's last row
    strip->forget();

    context.setFrameColor(kWhiteCColor);
    // An outline one pixel wide, inside the rectangle: its right and bottom lines fall on column 9
    // and row 9, and (1, 1) is untouched.
    context.drawRect(CRect(0, 0, 10, 10));
    EXPECT_EQ(target.at(0, 5), 0xffffffffu);
    EXPECT_EQ(target.at(9, 9), 0xffffffffu);
    EXPECT_EQ(target.at(1, 1), 0xff000000u);
}

// The columns (x) holding ink of the given colour channel inside `rect`.
CRect inkBounds(const FrameBuffer& picture, const CRect& rect)
{
    // Starts inside out, so the first inked pixel sets all four sides. Without ink, left stays at
    // or beyond right, which the callers check before they use the bounds.
    CRect ink(rect.right, rect.bottom, rect.left, rect.top);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if ((picture.at(x, y) & 0xff) > 40) {
                // Ink is judged by the lowest byte, which is enough for white text on black; the
                // threshold of 40 leaves out faint antialiased edges. The right and bottom sides
                // get + 1 because they are exclusive.
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
    return ink;
}

TEST(Text, AlignmentInsideTheField)
{
    const CRect field(10, 10, 130, 24);
    CRect inks[3];
    for (CHoriTxtAlign align : {kLeftText, kCenterText, kRightText}) {
        // A fresh target for each alignment, with a 10 pixel margin round the field so that text
        // leaving it would be seen.
        FrameBuffer target(140, 34, 0xff000000u);
        CDrawContext context(target, 1);
        context.setFont(kNormalFontVerySmall);
        context.setFontColor(kWhiteCColor);
        context.drawString("EG + LFO", field, align);
        // The alignment serves as an index, so the three values must stay within 0 to 2.
        inks[align] = inkBounds(target, CRect(0, 0, 140, 34));
        ASSERT_LT(inks[align].left, inks[align].right) << "no ink for alignment " << align;
        EXPECT_GE(inks[align].top, field.top);
        EXPECT_LE(inks[align].bottom, field.bottom);
    }
    const int width = CDrawContext::stringWidth(kNormalFontVerySmall, 1, "EG + LFO");
    // Glyphs do not start exactly at the pen position, hence the tolerance of 2 pixels on top of
    // the inset.
    EXPECT_NEAR(inks[kLeftText].left, field.left + CDrawContext::kTextInset, 2);
    EXPECT_NEAR(inks[kRightText].right, field.right - CDrawContext::kTextInset, 2);
    const int centre = (inks[kCenterText].left + inks[kCenterText].right) / 2;
    EXPECT_NEAR(centre, (field.left + field.right) / 2, 2);
    EXPECT_EQ(inks[kLeftText].width(), inks[kCenterText].width());
    EXPECT_LE(inks[kLeftText].width(), width);
    // Vertically centred: as much room above the ink as below, within a pixel or two.
    const int above = inks[kCenterText].top - field.top;
    const int below = field.bottom - inks[kCenterText].bottom;
    EXPECT_LE(std::abs(above - below), 3);
}

TEST(Text, ClippedToTheView)
{
    FramePtr frame = makeFrame();
    auto* display = new CParamDisplay(CRect(100, 57, 130, 71));
    display->setFont(kNormalFontVerySmall);
    display->setStringConvert([](float, char* text) {
        std::snprintf(text, CParamDisplay::kStringSize, "a text far wider than the field");
    });
    // Background and outline are black, so the text is the display's sole source of ink.
    display->setBackColor(CColor{0, 0, 0, 255});
    display->setFrameColor(CColor{0, 0, 0, 255});
    frame->addView(display);
    frame->idle();
    const FrameBuffer& pixels = frame->getFrameBuffer();
    const CRect ink = inkBounds(pixels, CRect(0, 0, 380, 212));
    // Needed before the four checks below: without ink the bounds would be (380, 212, 0, 0), and
    // those would pass although nothing was drawn.
    ASSERT_LT(ink.left, ink.right);
    EXPECT_GE(ink.left, 100);
    EXPECT_LE(ink.right, 130);
    EXPECT_GE(ink.top, 57);
    EXPECT_LE(ink.bottom, 71);
    // A small font and a larger one.
    EXPECT_LT(CDrawContext::lineHeight(kNormalFontVerySmall, 1),
              CDrawContext::lineHeight(kNormalFontSmall, 1));
    EXPECT_LT(CDrawContext::stringWidth(kNormalFontVerySmall, 1, "Version"),
              CDrawContext::stringWidth(kNormalFontSmall, 1, "Version"));
}

TEST(Scale, TwoHundredPercent)
{
    FramePtr frame = makeFrame(2);
    EXPECT_EQ(frame->getFrameBuffer().width(), 760);
    EXPECT_EQ(frame->getFrameBuffer().height(), 424);
    RecordingListener listener;
    CBitmap* strip = stripBitmap(30, 30, 29);
    auto* knob = new CAnimKnob(CRect(10, 24, 40, 54), &listener, 83, 29, 30, strip);
    // With 29 frames, 0.5 selects frame 0.5 * 28 = 14.
    knob->setValue(0.5f);
    frame->addView(knob);
    frame->idle();
    // A picture without a 200 % version is drawn with each pixel doubled, at twice the place.
    EXPECT_EQ(frame->getFrameBuffer().at(20, 48), stripColor(14));
    EXPECT_EQ(frame->getFrameBuffer().at(79, 107), stripColor(14));
    EXPECT_EQ(frame->getFrameBuffer().at(80, 108), 0xff000000u);
    // Input from the window is divided by the scale: window pixel (79, 107) is on the knob.
    MouseEvent press;
    press.x = 79;
    press.y = 107;
    press.buttons = kLButton;
    press.clickCount = 2; // double click: reset to the default
    knob->setDefaultValue(0.75f);
    frame->onMouseDown(press);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.75f);
    MouseEvent outside = press;
    // Window (80, 108) is panel (40, 54), just past the exclusive right and bottom edges, so this
    // double click must not reset the value.
    outside.x = 80;
    outside.y = 108;
    knob->setValue(0.5f);
    frame->onMouseDown(outside);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
    // A drag of 100 window pixels is 50 panel pixels.
    press.clickCount = 1;
    frame->onMouseDown(press);
    MouseEvent moved = press;
    // Upwards is negative y and raises the value.
    moved.y -= 100;
    moved.buttons = kLButton;
    frame->onMouseMove(moved);
    frame->onMouseUp(moved);
    EXPECT_NEAR(knob->getValue(), 0.5f + 50.0f / CAnimKnob::kDragRange, 1e-5f);
    // Only the knob's rectangle at 200 % was shown again.
    headless(*frame).presented.clear();
    knob->setValue(0.0f);
    frame->idle();
    const std::vector<CRect> expected{CRect(20, 48, 80, 108)};
    EXPECT_EQ(headless(*frame).presented, expected);
    strip->forget();
}

TEST(Scale, ArtworkAndFontsAtTwoHundredPercent)
{
    FramePtr small = makeFrame(1);
    FramePtr large = makeFrame(2);
    for (CFrame* f : {small.get(), large.get()}) {
        CBitmap* panel = new CBitmap(128);
        f->setBackground(panel);
        panel->forget();
        f->idle();
    }
    // The 200 % panel is its own picture, not the 100 % one doubled.
    const ArtworkImage* art2 = findArtwork(128, 2);
    ASSERT_NE(art2, nullptr);
    // Pixels are stored row by row, 760 to a row. The alpha is forced to 0xff because the frame
    // buffer is opaque.
    EXPECT_EQ(large->getFrameBuffer().at(401, 233), art2->pixels[233 * 760 + 401] | 0xff000000u);
    EXPECT_GT(CDrawContext::stringWidth(kNormalFontSmall, 2, "Version"), 0);
    // Widths come back in panel pixels at both scales, so they differ by rounding and not by a
    // factor of two.
    EXPECT_NEAR(CDrawContext::stringWidth(kNormalFontSmall, 2, "Version"),
                CDrawContext::stringWidth(kNormalFontSmall, 1, "Version"), 3);
}

// A minimal editor: it states its size at 100 % and creates the frame in open(), where the frame
// takes the scale set earlier through setContentScale().
struct ScaleEditor : AEffGUIEditor {
    ScaleEditor() : AEffGUIEditor(nullptr)
    {
        rect.right = 380;
        rect.bottom = 212;
    }
    bool open(void* parent) override
    {
        AEffGUIEditor::open(parent);
        frame = new CFrame(CRect(0, 0, 380, 212), parent, this);
        return frame->hasWindow();
    }
};

TEST(Scale, ContentScaleFromTheHost)
{
    ScaleEditor editor;
    vst::ERect* r = nullptr;
    ASSERT_TRUE(editor.getRect(&r));
    EXPECT_EQ(r->right - r->left, 380);
    EXPECT_EQ(r->bottom - r->top, 212);
    // The host's factor becomes a whole scale: 1.25 falls to 1 and 1.5 rises to 2.
    editor.setContentScale(1.25f);
    EXPECT_EQ(editor.getScale(), 1);
    editor.setContentScale(1.5f);
    EXPECT_EQ(editor.getScale(), 2);
    // The size already doubles before open(), so a host can make its window large enough first.
    ASSERT_TRUE(editor.getRect(&r));
    EXPECT_EQ(r->right - r->left, 760);
    EXPECT_EQ(r->bottom - r->top, 424);
    ASSERT_TRUE(editor.open(nullptr));
    EXPECT_EQ(editor.getFrame()->getScale(), 2);
    EXPECT_EQ(editor.getFrame()->getFrameBuffer().width(), 760);
    editor.setContentScale(1.0f); // while open: the frame follows
    EXPECT_EQ(editor.getFrame()->getScale(), 1);
    EXPECT_EQ(headless(*editor.getFrame()).screen.width(), 380);
    editor.idle();
    editor.close();
    EXPECT_EQ(editor.getFrame(), nullptr);
}

} // namespace
} // namespace kv9::test
