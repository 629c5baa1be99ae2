// The embedded artwork: every bitmap at both scales with its exact size, the frame layouts the
// controls rely on, the panel's wells under the control rectangles, the embedded pixels equal to
// the kept PNG masters, and the glyph fonts' metrics.
#include "gui/Artwork.h"

#include "GoldenPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

using kv9::gui::ArtworkFont;
using kv9::gui::ArtworkImage;
using kv9::gui::findArtwork;
using kv9::gui::findFont;
using kv9::gui::FontId;

namespace {

// Sizes are in unscaled pixels. The tests multiply them by the scale, so bitmap 128 is expected as
// 380 x 212 at scale 1 and 760 x 424 at scale 2.
struct BitmapSize {
    int id, width, height;
};

// Strips stack their frames from top to bottom in one bitmap: 133 is 30 x 870, which makes 29 knob
// frames of 30 rows, and 134 to 139 are 14 x 28, two frames of 14 rows. There is no entry 132, and
// a test below expects the lookup to find nothing for it.
const BitmapSize kBitmaps[] = {
    {128, 380, 212}, {129, 380, 212}, {130, 380, 212}, {131, 60, 28}, {133, 30, 870},
    {134, 14, 28},   {135, 14, 28},   {136, 14, 28},   {137, 14, 28}, {138, 14, 28},
    {139, 14, 28},   {140, 190, 14},  {141, 135, 14},  {142, 60, 14}, {143, 30, 14},
    {144, 8, 8},     {145, 8, 8},
};

// Edges are in unscaled panel pixels, so each use has to multiply by the scale before it reads a
// pixel.
struct Rect {
    int left, top, right, bottom;
};

// Where the toolkit draws knobs and fields over the panel.
const Rect kKnobs[] = {{10, 24, 40, 54},    {55, 24, 85, 54},    {100, 24, 130, 54},
                       {195, 24, 225, 54},  {240, 24, 270, 54},  {285, 24, 315, 54},
                       {330, 24, 360, 54},  {195, 72, 225, 102}, {240, 72, 270, 102},
                       {285, 72, 315, 102}, {330, 72, 360, 102}};
const Rect kFields[] = {{10, 57, 40, 71},    {55, 57, 85, 71},     {100, 57, 130, 71},
                        {10, 153, 145, 167}, {183, 153, 373, 167}, {149, 153, 179, 167},
                        {10, 121, 145, 135}, {10, 89, 40, 103},    {55, 89, 85, 103},
                        {100, 89, 130, 103}, {183, 121, 243, 135}, {247, 121, 307, 135},
                        {312, 121, 372, 135}};

// Pixels are 0xAARRGGBB, so the unsigned shift leaves the alpha alone, 0 for clear to 255 for
// opaque.
int alphaOf(std::uint32_t p)
{
    return static_cast<int>(p >> 24);
}

// Perceived brightness 0..255 of a pixel (alpha ignored).
double luma(std::uint32_t p)
{
    return 0.299 * ((p >> 16) & 0xff) + 0.587 * ((p >> 8) & 0xff) + 0.114 * (p & 0xff);
}

// Rows run top down without padding, so pixel (x, y) is at y * width + x. Nothing checks the range
// here: callers keep x and y inside the picture. The cast makes the product a size_t before it can
// grow.
std::uint32_t pixelAt(const ArtworkImage& image, int x, int y)
{
    return image.pixels[static_cast<std::size_t>(y) * image.width + x];
}

// Averages full-width rows from top to top + height, which lets a caller measure one frame of a
// strip. The height must be above 0, since it is part of the divisor.
double meanLuma(const ArtworkImage& image, int top, int height)
{
    double sum = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = 0; x < image.width; ++x)
            sum += luma(pixelAt(image, x, y));
    return sum / (static_cast<double>(image.width) * height);
}

// Throws for a missing bitmap because the ASSERT macros only work in functions returning void.
// GoogleTest reports the exception as a failure of the running test, and callers can use the
// reference without a null check.
const ArtworkImage& art(int id, int scale)
{
    const ArtworkImage* image = findArtwork(id, scale);
    if (!image) throw std::runtime_error("missing bitmap " + std::to_string(id));
    return *image;
}

// Direction of the knob's pointer in frame `frame`, in degrees clockwise from straight up,
// measured from the near-white pointer pixels around the frame's centre.
double pointerAngle(const ArtworkImage& strip, int frame)
{
    // Frames are square, so this is both the width and the row count of one frame; frame n begins
    // at row n * size.
    const int size = 30 * strip.scale;
    const double centre = size / 2.0;
    double sx = 0, sy = 0;
    int count = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint32_t p = pixelAt(strip, x, frame * size + y);
            if (alphaOf(p) == 255 && luma(p) > 200) {
                // Adds up the vectors from the frame's centre to the middle of each bright pixel.
                // Only the direction of the sum matters, so it needs no division by the count.
                sx += x + 0.5 - centre;
                sy += y + 0.5 - centre;
                ++count;
            }
        }
    // With no pointer pixels there is no angle. NAN makes EXPECT_NEAR fail, as no comparison with
    // it holds, whereas atan2(0, 0) would give 0 and pass for a pointer straight up.
    if (count == 0) return NAN;
    // Rows grow downward, hence the minus sign, and x comes first so that 0 is up and angles grow
    // clockwise. A sum of (-1, 1), to the lower left, gives atan2(-1, -1), which is -135 degrees.
    return std::atan2(sx, -sy) * 180.0 / std::numbers::pi;
}

} // namespace

// The parameter is the artwork scale; the suite is instantiated further down with 1 and 2, so each
// TEST_P here runs once for either.
class ArtworkAtScale : public testing::TestWithParam<int> {};

TEST_P(ArtworkAtScale, EveryBitmapExistsWithItsExactSize)
{
    const int scale = GetParam();
    for (const BitmapSize& b : kBitmaps) {
        const ArtworkImage* image = findArtwork(b.id, scale);
        // Has to be an ASSERT: the lines below dereference the pointer.
        ASSERT_NE(image, nullptr) << "bitmap " << b.id;
        EXPECT_EQ(image->id, b.id);
        EXPECT_EQ(image->scale, scale);
        EXPECT_EQ(image->width, b.width * scale) << "bitmap " << b.id;
        EXPECT_EQ(image->height, b.height * scale) << "bitmap " << b.id;
        EXPECT_NE(image->pixels, nullptr);
    }
}

TEST(Artwork, UnknownIdsAndScalesHaveNoPicture)
{
    // These include the neighbours of the valid range, 127 and 146, and the gap at 132.
    for (int id : {0, 127, 132, 146, 1128})
        EXPECT_EQ(findArtwork(id, 1), nullptr) << id;
    for (int scale : {0, 3, -1})
        EXPECT_EQ(findArtwork(128, scale), nullptr) << scale;
}

TEST_P(ArtworkAtScale, FullWindowPicturesAreOpaque)
{
    for (int id : {128, 129, 130}) {
        const ArtworkImage& image = art(id, GetParam());
        int transparent = 0;
        for (int i = 0; i < image.width * image.height; ++i)
            transparent += alphaOf(image.pixels[i]) != 255;
        EXPECT_EQ(transparent, 0) << "bitmap " << id;
    }
}

TEST_P(ArtworkAtScale, KnobPointerSweepsFromLowerLeftThroughUpToLowerRight)
{
    const ArtworkImage& strip = art(133, GetParam());
    // The ends and the middle of the 29 frames: frame 14 is at -135 + 270 * 14 / 28 = 0 degrees.
    // Neighbouring frames are about 9.6 degrees apart, so the tolerance of 8 is less than one
    // step.
    EXPECT_NEAR(pointerAngle(strip, 0), -135.0, 8.0);
    EXPECT_NEAR(pointerAngle(strip, 14), 0.0, 8.0);
    EXPECT_NEAR(pointerAngle(strip, 28), 135.0, 8.0);
    // Every frame turns the pointer by its share of the 270 degree sweep, no frame repeats.
    for (int frame = 0; frame < 29; ++frame)
        EXPECT_NEAR(pointerAngle(strip, frame), -135.0 + 270.0 * frame / 28, 8.0)
            << "frame " << frame;
}

TEST_P(ArtworkAtScale, TwoFrameBitmapsShowDifferentPressedFrames)
{
    for (int id : {131, 134, 135, 136, 137, 138, 139}) {
        const ArtworkImage& image = art(id, GetParam());
        // Pixels in one frame. As the frames are stacked, i and half + i are the same spot in the
        // released and the pressed frame. A 14 x 28 bitmap has 196 per frame, and more than 19 of
        // them must differ.
        const std::size_t half = static_cast<std::size_t>(image.width) * image.height / 2;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < half; ++i)
            differing += image.pixels[i] != image.pixels[half + i];
        EXPECT_GT(differing, half / 10) << "bitmap " << id;
        // The released frame stands out more than the pressed one: the button is lit from above.
        EXPECT_GT(meanLuma(image, 0, image.height / 2),
                  meanLuma(image, image.height / 2, image.height / 2))
            << "bitmap " << id;
    }
}

TEST_P(ArtworkAtScale, SmallButtonsCarryDifferentSigns)
{
    const int scale = GetParam();
    // Starting b at a + 1 compares each pair of the six bitmaps once. All six have the same size,
    // which lets one byte count serve both sides of the memcmp.
    for (int a = 134; a <= 139; ++a)
        for (int b = a + 1; b <= 139; ++b)
            EXPECT_NE(std::memcmp(art(a, scale).pixels, art(b, scale).pixels,
                                  sizeof(std::uint32_t) * 14 * 28 * scale * scale),
                      0)
                << a << " and " << b;
}

TEST_P(ArtworkAtScale, LitLedIsBrighterThanDarkLed)
{
    const int scale = GetParam();
    EXPECT_GT(meanLuma(art(144, scale), 0, 8 * scale),
              meanLuma(art(145, scale), 0, 8 * scale) + 30);
}

TEST_P(ArtworkAtScale, StandbyIsTheDarkenedPanel)
{
    const int scale = GetParam();
    const double panel = meanLuma(art(128, scale), 0, 212 * scale);
    const double standby = meanLuma(art(130, scale), 0, 212 * scale);
    EXPECT_LT(standby, panel * 0.6);
}

TEST_P(ArtworkAtScale, PanelHasDarkWellsUnderKnobsAndFields)
{
    const int scale = GetParam();
    const ArtworkImage& panel = art(128, scale);
    // The limits below are fractions of the panel's own mean brightness, not fixed values, so they
    // follow the artwork if its overall tone changes.
    const double background = meanLuma(panel, 0, 212 * scale);
    auto centreLuma = [&](const Rect& r) {
        // Scales the sum of the edges before halving it. The knob at 10..40, 24..54 is sampled at
        // (25, 39) at scale 1 and at (50, 78) at scale 2.
        return luma(pixelAt(panel, (r.left + r.right) * scale / 2, (r.top + r.bottom) * scale / 2));
    };
    for (const Rect& r : kKnobs)
        EXPECT_LT(centreLuma(r), background * 0.6) << "knob at " << r.left << "," << r.top;
    for (const Rect& r : kFields)
        EXPECT_LT(centreLuma(r), background / 2) << "field at " << r.left << "," << r.top;
    // Just outside a knob's well, left of its rectangle, the panel is its own colour again.
    for (const Rect& r : kKnobs)
        EXPECT_GT(luma(pixelAt(panel, (r.left - 3) * scale, (r.top + r.bottom) * scale / 2)),
                  background / 2);
}

TEST_P(ArtworkAtScale, AboutPictureLeavesTheVersionLineBlack)
{
    const int scale = GetParam();
    const ArtworkImage& about = art(129, scale);
    // An ASSERT, so the first bright pixel ends the test instead of reporting thousands of them.
    for (int y = 36 * scale; y < 51 * scale; ++y)
        for (int x = 13 * scale; x < 233 * scale; ++x)
            ASSERT_LT(luma(pixelAt(about, x, y)), 8.0) << x << "," << y;
}

TEST_P(ArtworkAtScale, EmbeddedPixelsEqualTheKeptMasters)
{
    const int scale = GetParam();
    for (const BitmapSize& b : kBitmaps) {
        const std::string path = std::string(KV9_ARTWORK_DIR) + "/bitmap-" + std::to_string(b.id) +
                                 (scale == 2 ? "@2x" : "") + ".png";
        kv9::gui::FrameBuffer master;
        ASSERT_TRUE(kv9::test::readPng(path, master)) << path;
        const ArtworkImage& image = art(b.id, scale);
        // Both sizes must match before the memcmp, which takes its length from the master and
        // would otherwise read past the embedded pixels.
        ASSERT_EQ(master.width(), image.width);
        ASSERT_EQ(master.height(), image.height);
        EXPECT_EQ(std::memcmp(master.pixels(), image.pixels,
                              std::size_t(master.width()) * std::size_t(master.height()) * 4),
                  0)
            << path;
    }
}

namespace {

// Reads four bytes, lowest first; the caller makes sure that at + 3 is inside the vector. The top
// byte is widened to unsigned before the shift because a value of 128 or more would not fit a
// signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

} // namespace

// The Windows resources: each BMP is a 32-bit BITMAPV5 picture with an alpha mask, rows bottom
// up, holding exactly the embedded pixels.
TEST_P(ArtworkAtScale, WindowsBitmapsHoldTheEmbeddedPixels)
{
    const int scale = GetParam();
    for (const BitmapSize& b : kBitmaps) {
        const std::string path = std::string(KV9_ARTWORK_BMP_DIR) + "/bitmap-" +
                                 std::to_string(b.id) + (scale == 2 ? "@2x" : "") + ".bmp";
        SCOPED_TRACE(path);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        // 138 is the 14-byte file header plus the 124-byte BITMAPV5HEADER. Beyond that length
        // every fixed header offset read below, the last being 66, is inside the file.
        ASSERT_GT(bytes.size(), 138u);
        ASSERT_EQ(bytes[0], 'B');
        ASSERT_EQ(bytes[1], 'M');
        const ArtworkImage& image = art(b.id, scale);
        // The file header's own statement of where the pixels start.
        const std::uint32_t offset = le32(bytes, 10);
        EXPECT_EQ(le32(bytes, 14), 124u);                           // BITMAPV5HEADER
        EXPECT_EQ(static_cast<int>(le32(bytes, 18)), image.width);  // width
        EXPECT_EQ(static_cast<int>(le32(bytes, 22)), image.height); // positive: bottom up
        EXPECT_EQ(bytes[28] | bytes[29] << 8, 32);                  // bits per pixel
        EXPECT_EQ(le32(bytes, 30), 3u);                             // BI_BITFIELDS
        EXPECT_EQ(le32(bytes, 54), 0x00ff0000u);                    // red mask
        EXPECT_EQ(le32(bytes, 66), 0xff000000u);                    // alpha mask
        const std::size_t rowBytes = 4 * static_cast<std::size_t>(image.width);
        // Four-byte pixels fill BMP rows to a multiple of four without padding, so the size is
        // exact. It must hold before the row loop, whose reads rely on it to stay inside the
        // vector.
        ASSERT_EQ(bytes.size(), offset + rowBytes * image.height);
        // Counting bad rows gives one failure per file. Picture row y is file row height - 1 - y,
        // so row 0 is compared with the last one stored.
        int wrongRows = 0;
        for (int y = 0; y < image.height; ++y)
            wrongRows += std::memcmp(bytes.data() + offset + rowBytes * (image.height - 1 - y),
                                     image.pixels + static_cast<std::size_t>(y) * image.width,
                                     rowBytes) != 0;
        EXPECT_EQ(wrongRows, 0);
    }
}

namespace {

// Takes plain ASCII from firstChar up. Where char is signed, codes over 127 turn negative, which
// is why the Latin-1 loop below indexes the glyphs by int instead.
const kv9::gui::GlyphImage& glyph(const ArtworkFont& font, char c)
{
    return font.glyphs[c - font.firstChar];
}

// Rows of a glyph that carry ink (coverage over 96): the height a reader sees.
int inkedRows(const ArtworkFont& font, char c)
{
    const kv9::gui::GlyphImage& g = glyph(font, c);
    int rows = 0;
    for (int y = 0; y < g.height; ++y) {
        bool inked = false;
        for (int x = 0; x < g.width; ++x)
            inked = inked || font.coverage[g.offset + y * g.width + x] > 96;
        rows += inked;
    }
    return rows;
}

} // namespace

TEST_P(ArtworkAtScale, FontsCoverLatin1WithSaneMetrics)
{
    const int scale = GetParam();
    for (FontId id : {FontId::verySmall, FontId::small}) {
        const ArtworkFont* font = findFont(id, scale);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->firstChar, 32);
        EXPECT_EQ(font->charCount, 224); // 32 to 255
        EXPECT_GE(font->lineHeight, font->ascent);
        const kv9::gui::GlyphImage& space = glyph(*font, ' ');
        EXPECT_GT(space.advance, 0);
        // An empty box: the space moves the pen by its advance but draws nothing.
        EXPECT_EQ(space.width * space.height, 0);
        // Printable ASCII, the ellipsis (in DEL's slot) and Latin-1's letters and signs (but
        // the no-break space and the soft hyphen, which may draw nothing).
        std::vector<int> drawn;
        for (int c = 33; c <= 127; ++c)
            drawn.push_back(c);
        for (int c = 0xA1; c <= 0xFF; ++c)
            if (c != 0xAD) drawn.push_back(c);
        for (int c : drawn) {
            const kv9::gui::GlyphImage& g = font->glyphs[c - 32];
            SCOPED_TRACE("glyph " + std::to_string(c));
            EXPECT_GT(g.advance, 0);
            EXPECT_LE(g.advance, font->lineHeight + 2 * scale);
            EXPECT_GT(g.width, 0);
            EXPECT_GT(g.height, 0);
            // The glyph's box stays within the line and near its advance.
            EXPECT_LE(g.top, font->ascent + 1);
            // The top is measured up from the baseline, so height - top is the part below it: a
            // glyph 9 high with top 7 reaches 2 rows down.
            EXPECT_LE(g.height - g.top, font->descent + 1);
            EXPECT_GE(g.left, -2 * scale);
            EXPECT_LE(g.left + g.width, g.advance + 2 * scale);
            // Coverage grows with ink, so the largest value belongs to the most solid pixel.
            int darkest = 0;
            for (int i = 0; i < g.width * g.height; ++i)
                darkest = std::max<int>(darkest, font->coverage[g.offset + i]);
            // Every mark is visible; letters and digits have at least one solid pixel.
            EXPECT_GT(darkest, c < 128 && std::isalnum(c) ? 160 : 64) << "glyph too faint";
        }
        // Digits share one advance, so numbers in the value displays do not jitter.
        for (char c = '1'; c <= '9'; ++c)
            EXPECT_EQ(glyph(*font, c).advance, glyph(*font, '0').advance);
    }
}

TEST_P(ArtworkAtScale, VerySmallFontFitsAFourteenPixelField)
{
    const int scale = GetParam();
    const ArtworkFont& font = *findFont(FontId::verySmall, scale);
    EXPECT_LE(font.ascent + font.descent, 13 * scale);
    // H has strokes over its whole height, so its inked rows give the height of the capitals.
    const int cap = inkedRows(font, 'H');
    EXPECT_GE(cap, 6 * scale);
    EXPECT_LE(cap, 8 * scale);
    const ArtworkFont& small = *findFont(FontId::small, scale);
    EXPECT_GT(inkedRows(small, 'H'), cap);
    EXPECT_LE(small.ascent + small.descent, 15 * scale);
}

TEST(Artwork, FontOfAnyOtherScaleFallsBackToTheNormalSize)
{
    // Compares addresses: the fallback must return the very same font object, not an equal copy.
    EXPECT_EQ(findFont(FontId::small, 3), findFont(FontId::small, 1));
    EXPECT_EQ(findFont(FontId::verySmall, 0), findFont(FontId::verySmall, 1));
    EXPECT_NE(findFont(FontId::verySmall, 2), findFont(FontId::verySmall, 1));
}

INSTANTIATE_TEST_SUITE_P(Scales, ArtworkAtScale, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             // Names the runs x1 and x2; GoogleTest allows only letters, digits
                             // and underscores in such a suffix.
                             return "x" + std::to_string(info.param);
                         });

namespace {

// Relative luminance of a 0xAARRGGBB pixel (sRGB).
double luminance(std::uint32_t p)
{
    // Undoes the sRGB curve, as luminance is a weighted sum of linear light. The weights add up to
    // 1, so black gives 0 and white 1.
    auto channel = [](unsigned v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((p >> 16) & 0xff) + 0.7152 * channel((p >> 8) & 0xff) +
           0.0722 * channel(p & 0xff);
}

TEST(ArtworkLabels, PrintedLabelsAtFullSizeReachAContrastOfFourAndAHalf)
{
    // Every printed label's box on the panel picture (left, top, right, bottom).
    struct Label {
        const char* name;
        int left, top, right, bottom;
    } labels[] = {
        {"volume", 10, 73, 40, 85},
        {"pan", 55, 73, 85, 85},
        {"tune", 100, 73, 130, 85},
        {"cutoff", 195, 56, 225, 68},
        {"attack", 240, 56, 270, 68},
        {"resonance", 190, 104, 230, 116},
        {"vib depth", 282, 104, 318, 116},
        {"poly", 10, 104, 40, 116},
        {"soundfont file", 10, 168, 145, 180},
        {"bank", 149, 168, 179, 180},
        {"program", 183, 168, 260, 180},
        {"midi", 150, 134, 175, 145},
        {"oscillator", 183, 136, 243, 148},
    };
    const ArtworkImage* panel = findArtwork(128, 1);
    ASSERT_NE(panel, nullptr);
    for (const Label& l : labels) {
        std::vector<double> lum;
        for (int y = l.top; y < l.bottom; ++y)
            for (int x = l.left; x < l.right; ++x)
                lum.push_back(luminance(panel->pixels[y * panel->width + x]));
        std::vector<double> sorted = lum;
        std::sort(sorted.begin(), sorted.end());
        // The median, which is the panel's colour as long as the strokes cover less than half of
        // the box.
        const double back = sorted[sorted.size() / 2]; // most of the box is the panel
        int ink = 0, readable = 0;
        for (double v : lum) {
            // Ink counts only when lighter than the panel; darker pixels give less than 1. With a
            // background of 0.05, a pixel counts as ink from 0.10 and as readable from 0.40, as
            // 0.45 / 0.10 = 4.5.
            const double contrast = (v + 0.05) / (back + 0.05);
            if (contrast >= 1.5) ++ink;
            if (contrast >= 4.5) ++readable;
        }
        // Without this a blank box would pass the next check, because 0 readable pixels are enough
        // for 0 of ink. That check asks for a third: 90 pixels of ink need 30 readable ones.
        ASSERT_GT(ink, 20) << l.name << ": no label there";
        // Thin grey strokes reached 4.5:1 only in a pixel here and there; the strokes of a
        // readable label do over a good part of their length.
        EXPECT_GE(readable * 3, ink) << l.name << ": " << readable << " of " << ink;
    }
}

} // namespace
