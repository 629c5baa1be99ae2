// Text as the toolkit shows it: names decoded as UTF-8 or Latin-1, Latin-1 glyphs drawn, and
// text too wide for its field cut at the end with an ellipsis (a file name keeping ".sf2").
#include "gui/Text.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kv9::test {
namespace {

TEST(Text, NamesAreUtf8WhenValidElseLatin1WithControlsAsSpaces)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Gr\xc3\xbc\xc3\x9f"
         "e caf\xc3\xa9",
         "Gr\xc3\xbc\xc3\x9f"
         "e caf\xc3\xa9"},
        {"Gr\xfc\xdf"
         "e caf\xe9",
         "Gr\xc3\xbc\xc3\x9f"
         "e caf\xc3\xa9"},
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},     // an overlong '/': not UTF-8
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0"}, // a surrogate: not UTF-8; the C1 control goes
        {"tab\there\r\nend", "tab here  end"},
        {"", "(no name)"},
        {"   ", "(no name)"},
        {"\x01\x02", "(no name)"},
        {"Pad  ", "Pad"},
        {"\xe2\x80\xa6 ok", "\xe2\x80\xa6 ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readableName(c.in), c.out) << c.in;
    EXPECT_EQ(readableName("", ""), "");
}

TEST(Text, TooWideTextIsCutAtTheEndAndAFileNameKeepsItsExtension)
{
    for (int scale : {1, 2}) {
        const CFont font = kNormalFontVerySmall;
        const std::string longName = "A very long preset name that runs on and on";
        const int room = 80;
        const std::string cut = CDrawContext::fitString(font, scale, longName.c_str(), room);
        EXPECT_LE(CDrawContext::stringWidth(font, scale, cut.c_str()), room);
        ASSERT_GE(cut.size(), 4u);
        EXPECT_EQ(cut.substr(cut.size() - 3), kEllipsis);
        EXPECT_EQ(longName.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0) << cut;

        const std::string file = "0: My Orchestral Collection Deluxe Edition.sf2";
        const std::string fileCut =
            CDrawContext::fitString(font, scale, file.c_str(), 110, TextCut::beforeExtension);
        EXPECT_LE(CDrawContext::stringWidth(font, scale, fileCut.c_str()), 110);
        EXPECT_EQ(fileCut.substr(0, 6), "0: My ");
        EXPECT_EQ(fileCut.substr(fileCut.size() - 7), std::string(kEllipsis) + ".sf2");

        EXPECT_EQ(CDrawContext::fitString(font, scale, "Pad", room), "Pad") << "fits: unchanged";
        // Cut between characters, never inside a UTF-8 sequence.
        const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                    "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
        const std::string accentsCut = CDrawContext::fitString(font, scale, accents.c_str(), 30);
        EXPECT_TRUE(isValidUtf8(accentsCut));
        EXPECT_LT(accentsCut.size(), accents.size());
    }
}

// The columns of `picture` that hold a pixel unlike the background `back`, first and last.
std::pair<int, int> inkColumns(const FrameBuffer& picture, std::uint32_t back)
{
    int first = -1, last = -1;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y)
            if ((picture.at(x, y) & 0xffffff) != (back & 0xffffff)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST(Text, ACentredTextTooWideForItsFieldStartsAtItsLeftInsetAndEndsInAnEllipsis)
{
    for (int scale : {1, 2}) {
        FrameBuffer picture(100 * scale, 14 * scale);
        CDrawContext context(picture, scale);
        context.setFillColor(kBlackCColor);
        context.fillRect(CRect(0, 0, 100, 14));
        context.setFontColor(kWhiteCColor);
        context.drawString("A name far too long for a field of a hundred pixels",
                           CRect(0, 0, 100, 14), kCenterText);
        const auto [first, last] = inkColumns(picture, kBlackCColor.argb());
        // Before, the text's centre sat on the field's: both ends were cut off mid-letter.
        EXPECT_GE(first, CDrawContext::kTextInset * scale);
        EXPECT_LE(first, (CDrawContext::kTextInset + 2) * scale);
        EXPECT_LT(last, (100 - CDrawContext::kTextInset) * scale);
    }
}

TEST(Text, Latin1LettersDrawTheirOwnGlyphsNotQuestionMarks)
{
    auto picture = [](const char* text) {
        FrameBuffer p(40, 14);
        CDrawContext context(p, 1);
        context.setFillColor(kBlackCColor);
        context.fillRect(CRect(0, 0, 40, 14));
        context.setFontColor(kWhiteCColor);
        context.drawString(text, CRect(0, 0, 40, 14), kLeftText);
        return p;
    };
    const FrameBuffer question = picture("?");
    for (const char* letter : {"\xc3\xbc", "\xc3\x9f", "\xc3\xa9", "\xc3\x85", "\xc2\xa9"})
        EXPECT_GT(differingPixels(picture(letter), question), 0) << letter;
    // A character beyond Latin-1 (one the fonts lack) is the question mark.
    EXPECT_EQ(differingPixels(picture("\xe2\x82\xac"), question), 0);
    EXPECT_EQ(CDrawContext::stringWidth(kNormalFontVerySmall, 1, "\xc3\xbc"),
              CDrawContext::stringWidth(kNormalFontVerySmall, 1, "u"))
        << "one glyph, not two bytes' worth";
}

} // namespace
} // namespace kv9::test
