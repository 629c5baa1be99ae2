#include "gui/Artwork.h"

namespace kv9::gui {

namespace {
// Until the generated glyphs are embedded every character is a blank of a fixed advance.
constexpr int kFirstChar = 32;
constexpr int kCharCount = 95;

struct BlankFont {
    GlyphImage glyphs[kCharCount];
    std::uint8_t coverage[1] = {0};
    ArtworkFont font;
    constexpr BlankFont(int ascent, int descent, int advance)
        : glyphs{}, font{ascent,     descent, ascent + descent, kFirstChar,
                         kCharCount, glyphs,  coverage}
    {
        for (auto& g : glyphs)
            g = GlyphImage{static_cast<std::int16_t>(advance), 0, 0, 0, 0, 0};
    }
};

const BlankFont kBlank[2][2] = {{BlankFont(9, 2, 5), BlankFont(18, 4, 10)},
                                {BlankFont(11, 3, 6), BlankFont(22, 6, 12)}};
} // namespace

const ArtworkImage* findArtwork(int, int)
{
    return nullptr;
}

const ArtworkFont* findFont(FontId font, int scale)
{
    const int f = font == FontId::small ? 1 : 0;
    const int s = scale == 2 ? 1 : 0;
    return &kBlank[f][s].font;
}

} // namespace kv9::gui
