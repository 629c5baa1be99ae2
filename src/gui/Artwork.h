#pragma once
#include <cstdint>
namespace kv9::gui {
// One picture of the editor's artwork: straight (not premultiplied) alpha, pixels 0xAARRGGBB,
// rows top to bottom, width * height entries. Any thread (read-only data).
struct ArtworkImage {
    int id;
    int scale;
    int width;
    int height;
    const std::uint32_t* pixels;
};
// The picture with resource id `id` (128 to 145) at `scale` (1 or 2), or null when there is none.
// Any thread.
const ArtworkImage* findArtwork(int id, int scale);
// An anti-aliased bitmap font: one coverage byte (0 to 255) per pixel.
struct GlyphImage {
    std::int16_t advance, left, top, width, height;
    std::uint32_t offset;
};
//   left: pixels from the pen position to the glyph's first column; top: pixels from the baseline
//   up to the glyph's first row; offset: index of the glyph's first byte in `coverage`.
struct ArtworkFont {
    int ascent;
    int descent;
    int lineHeight;
    int firstChar;
    int charCount;
    const GlyphImage* glyphs;
    const std::uint8_t* coverage;
};
enum class FontId { verySmall = 0, small = 1 };
// The font at `scale` (1 or 2); never null. Any thread.
const ArtworkFont* findFont(FontId font, int scale);
} // namespace kv9::gui
