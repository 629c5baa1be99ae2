/*
 * Turns drawing calls given in panel coordinates into writes on the rows of a FrameBuffer. Each
 * public drawing call multiplies its rectangle by the scale and cuts it to clipPixels before
 * touching a row, so the loops need no bounds tests of their own. Rectangles, pictures and glyphs
 * share one integer blend, with solid pixels written directly where that gives the same result.
 * Text goes through one chain: decode a character, find its glyph, add up advances, shorten if too
 * wide, then blend coverage. The static measuring functions use the same helpers as drawString, so
 * measured and drawn text agree.
 */
#include "gui/CDrawContext.h"

#include <algorithm>

#include "gui/Artwork.h"
#include "gui/Text.h"

#include <string_view>
#include <vector>

namespace kv9::gui {

namespace {

// Blends `src` (0xAARRGGBB, straight alpha) with extra coverage `cover` (0 to 255) over `dst`.
inline std::uint32_t blend(std::uint32_t dst, std::uint32_t src, unsigned cover)
{
    // Adding 127 before the division rounds to the nearest value: alpha 128 with cover 128 gives
    // (16384 + 127) / 255 = 64.
    const unsigned a = ((src >> 24) * cover + 127) / 255;
    if (a == 0) return dst;
    if (a == 255) return src | 0xff000000u;
    const unsigned inv = 255 - a;
    auto mix = [&](int shift) {
        const unsigned s = (src >> shift) & 0xff;
        const unsigned d = (dst >> shift) & 0xff;
        return ((s * a + d * inv + 127) / 255) << shift;
    };
    const unsigned da = dst >> 24;
    // Over an opaque destination this gives a + inv = 255, so an opaque buffer stays opaque
    // whatever is drawn on it.
    const unsigned outA = a + (da * inv + 127) / 255;
    return (outA << 24) | mix(16) | mix(8) | mix(0);
}

// Full coverage leaves the source's own alpha unchanged in blend, so the two shortcuts for solid
// and empty pixels only save work.
inline std::uint32_t blendOpaque(std::uint32_t dst, std::uint32_t src)
{
    const unsigned a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    return blend(dst, src, 255);
}

} // namespace

// Any scale other than 2 becomes 1. The clip is set in the body because resetClipRect reads both
// target and scale.
CDrawContext::CDrawContext(FrameBuffer& buffer, int s) : target(buffer), scale(s == 2 ? 2 : 1)
{
    resetClipRect();
}

void CDrawContext::resetClipRect()
{
    clipPixels = CRect(0, 0, target.width(), target.height());
    // Rounded up so that a partly filled last panel pixel still counts: a target 101 pixels wide
    // at scale 2 gives 51 panel pixels.
    clipPanel =
        CRect(0, 0, (target.width() + scale - 1) / scale, (target.height() + scale - 1) / scale);
}

void CDrawContext::setClipRect(const CRect& panelRect)
{
    clipPanel = panelRect;
    // Drawing tests clipPixels, not clipPanel. Intersecting it with the target keeps every later
    // row write inside the buffer, even for a panel rectangle that reaches beyond it.
    clipPixels = panelRect.scaled(scale).intersection(CRect(0, 0, target.width(), target.height()));
}

void CDrawContext::fillPixels(const CRect& pixelRect, CColor color)
{
    const CRect r = pixelRect.intersection(clipPixels);
    if (r.isEmpty() || color.alpha == 0) return;
    const std::uint32_t c = color.argb();
    for (int y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = target.row(y);
        if (color.alpha == 255)
            std::fill(row + r.left, row + r.right, c);
        else
            for (int x = r.left; x < r.right; ++x)
                row[x] = blend(row[x], c, 255);
    }
}

void CDrawContext::fillRect(const CRect& rect)
{
    fillPixels(rect.scaled(scale), fillColor);
}

void CDrawContext::drawRect(const CRect& rect)
{
    const CRect p = rect.scaled(scale);
    if (p.isEmpty()) return;
    const int t = std::min({scale, p.width(), p.height()});
    fillPixels(CRect(p.left, p.top, p.right, p.top + t), frameColor);
    fillPixels(CRect(p.left, p.bottom - t, p.right, p.bottom), frameColor);
    // The side strips run between the top and bottom ones, so a translucent frame colour is not
    // blended twice in the corners.
    fillPixels(CRect(p.left, p.top + t, p.left + t, p.bottom - t), frameColor);
    fillPixels(CRect(p.right - t, p.top + t, p.right, p.bottom - t), frameColor);
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& offset)
{
    // The picture may come at another scale than the one asked for, so pic.scale is used for all
    // source positions below.
    const CBitmap::Picture pic = bitmap.picture(scale);
    if (!pic.pixels || pic.width <= 0 || pic.height <= 0) return;
    // Destination in pixels, limited to the part the bitmap covers from `offset` on.
    const CRect d = dest.scaled(scale);
    const int sx0 = offset.x * pic.scale; // source pixel of the destination's first column
    const int sy0 = offset.y * pic.scale;
    // Destination pixel d.left + k shows source column sx0 + k * pic.scale / scale (rounded
    // down); only columns and rows inside the picture are drawn.
    auto ceilDiv = [](int a, int b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
    // A negative offset leaves destination pixels blank before the picture starts. With a picture
    // at scale 1, a context at scale 2 and offset.x -3, the first 6 columns are skipped; with
    // offset.x 3 and width 10, 7 * 2 = 14 columns are covered.
    const CRect covered(d.left + (sx0 < 0 ? ceilDiv(-sx0 * scale, pic.scale) : 0),
                        d.top + (sy0 < 0 ? ceilDiv(-sy0 * scale, pic.scale) : 0),
                        d.left + ceilDiv((pic.width - sx0) * scale, pic.scale),
                        d.top + ceilDiv((pic.height - sy0) * scale, pic.scale));
    const CRect r = d.intersection(covered).intersection(clipPixels);
    if (r.isEmpty()) return;
    // At equal scales source and destination columns match one to one, so whole rows can be copied
    // or blended without a division per pixel.
    if (pic.scale == scale) {
        for (int y = r.top; y < r.bottom; ++y) {
            const std::uint32_t* src = pic.pixels +
                                       std::size_t(sy0 + y - d.top) * std::size_t(pic.width) +
                                       (sx0 + r.left - d.left);
            std::uint32_t* dst = target.row(y) + r.left;
            if (pic.opaque) {
                std::copy(src, src + r.width(), dst);
                continue;
            }
            for (int x = 0, n = r.width(); x < n; ++x)
                dst[x] = blendOpaque(dst[x], src[x]);
        }
        return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        // Multiply before dividing: with pic.scale 1 and scale 2, row 5 reads source row 5 * 1 / 2
        // = 2, whereas 1 / 2 taken first would be 0 for every row.
        const int sy = sy0 + (y - d.top) * pic.scale / scale;
        const std::uint32_t* srcRow = pic.pixels + std::size_t(sy) * std::size_t(pic.width);
        std::uint32_t* dst = target.row(y);
        for (int x = r.left; x < r.right; ++x)
            dst[x] = blendOpaque(dst[x], srcRow[sx0 + (x - d.left) * pic.scale / scale]);
    }
}

namespace {
// The glyph of code point `c`; '?' for one the font lacks. The fonts hold Latin-1 (32 to 255);
// the ellipsis sits in the slot of DEL, a control character no text draws.
const GlyphImage* glyphOf(const ArtworkFont& f, char32_t c)
{
    // The ellipsis is remapped first, and the else keeps it from being caught by the DEL test. A
    // real DEL in the text becomes '?' instead of showing an ellipsis.
    if (c == 0x2026)
        c = 0x7F;
    else if (c == 0x7F || (c >= 0x80 && c < 0xA0))
        c = '?';
    int index = int(c) - f.firstChar;
    if (c > 0xFF || index < 0 || index >= f.charCount) {
        // A font without '?' yields null, so callers must test the result.
        index = '?' - f.firstChar;
        if (index < 0 || index >= f.charCount) return nullptr;
    }
    return &f.glyphs[index];
}

const ArtworkFont& fontAt(CFont font, int scale)
{
    return *findFont(font == kNormalFontSmall ? FontId::small : FontId::verySmall, scale);
}

int pixelStringWidth(const ArtworkFont& f, std::string_view text)
{
    int w = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    // The loop ends because nextCharacter moves p forward, also when no glyph is found.
    while (p < end)
        if (const GlyphImage* g = glyphOf(f, nextCharacter(p, end))) w += g->advance;
    return w;
}

// Where each character of `text` starts (byte offsets), and the end.
std::vector<std::size_t> characterStarts(std::string_view text)
{
    // For "a" followed by a two-byte character the result is 0, 1, 3. Empty text gives just 0.
    std::vector<std::size_t> starts;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        starts.push_back(std::size_t(p - text.data()));
        nextCharacter(p, end);
    }
    starts.push_back(text.size());
    return starts;
}

// `text` cut to `width` pixels (see CDrawContext::fitString).
std::string fitPixels(const ArtworkFont& f, std::string_view text, int width, TextCut cut)
{
    if (pixelStringWidth(f, text) <= width) return std::string(text);
    std::string_view tail;
    if (cut == TextCut::beforeExtension) {
        const std::size_t dot = text.rfind('.');
        // A leading dot does not count as an extension. The limit of 6 bytes includes the dot, so
        // at most 5 bytes may follow it.
        if (dot != std::string_view::npos && dot > 0 && text.size() - dot <= 6)
            tail = text.substr(dot);
    }
    // This can be negative in a narrow field; the loop below then stops at the first character and
    // nothing of the head is kept.
    const int room = width - pixelStringWidth(f, kEllipsis) - pixelStringWidth(f, tail);
    const std::string_view head = text.substr(0, text.size() - tail.size());
    const std::vector<std::size_t> starts = characterStarts(head);
    // The longest start of the head that fits before the ellipsis.
    std::size_t keep = 0;
    int used = 0;
    // The last entry is the end of the head, not a character, hence i + 1. Cutting only at these
    // offsets never splits a UTF-8 sequence.
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const char* p = head.data() + starts[i];
        const GlyphImage* g = glyphOf(f, nextCharacter(p, head.data() + starts[i + 1]));
        const int advance = g ? g->advance : 0;
        if (used + advance > room) break;
        used += advance;
        keep = starts[i + 1];
    }
    // Spaces before the cut are dropped, so "Grand Piano" cut after "Grand " has its ellipsis
    // directly after the "d".
    while (keep > 0 && head[keep - 1] == ' ')
        --keep;
    return std::string(head.substr(0, keep)) + kEllipsis + std::string(tail);
}
} // namespace

std::string CDrawContext::fitString(CFont font, int s, const char* text, int width, TextCut cut)
{
    if (!text) return {};
    return fitPixels(fontAt(font, s), text, width * s, cut);
}

int CDrawContext::stringWidth(CFont f, int s, const char* text)
{
    // Rounded up to whole panel pixels: 7 font pixels at scale 2 give (7 + 1) / 2 = 4.
    return text ? (pixelStringWidth(fontAt(f, s), text) + s - 1) / s : 0;
}

int CDrawContext::lineHeight(CFont f, int s)
{
    const ArtworkFont& af = fontAt(f, s);
    return (af.ascent + af.descent + s - 1) / s;
}

int CDrawContext::getStringWidth(const char* text) const
{
    return stringWidth(currentFont, scale, text);
}

void CDrawContext::drawString(const char* text, const CRect& rect, CHoriTxtAlign align, TextCut cut)
{
    if (!text || !*text || fontColor.alpha == 0) return;
    const CRect box = rect.scaled(scale);
    // Glyphs are held to both the text's own box and the clip rectangle, since a glyph's image may
    // extend past its advance.
    const CRect clip = box.intersection(clipPixels);
    if (clip.isEmpty()) return;
    const ArtworkFont& f = fontAt(currentFont, scale);
    const int inset = kTextInset * scale;
    // Text wider than the room between the insets is cut at its end with an ellipsis, never
    // clipped at both sides.
    const std::string fitted = fitPixels(f, text, std::max(0, box.width() - 2 * inset), cut);
    // Measured again after the cut, because right and centred alignment depend on the text
    // actually drawn.
    const int width = pixelStringWidth(f, fitted);
    int penX;
    switch (align) {
    case kLeftText:
        penX = box.left + inset;
        break;
    case kRightText:
        penX = box.right - inset - width;
        break;
    default:
        penX = box.left + (box.width() - width) / 2;
        break;
    }
    // Centres the line by the font's ascent and descent, not by the glyphs present, so different
    // texts share a baseline. Height 20, ascent 9 and descent 3 give 4 + 9 = 13 below the top.
    const int baseline = box.top + (box.height() - (f.ascent + f.descent)) / 2 + f.ascent;
    const std::uint32_t color = fontColor.argb();
    const char* end = fitted.data() + fitted.size();
    for (const char* p = fitted.data(); p < end;) {
        const GlyphImage* g = glyphOf(f, nextCharacter(p, end));
        if (!g) continue;
        const int gx = penX + g->left;
        const int gy = baseline - g->top;
        const CRect r = CRect(gx, gy, gx + g->width, gy + g->height).intersection(clip);
        for (int y = r.top; y < r.bottom; ++y) {
            // Coverage holds one byte per pixel in rows of g->width. Subtracting gy and gx, the
            // unclipped corner, keeps the right part of the glyph visible when its top or left is
            // clipped away.
            const std::uint8_t* cov =
                f.coverage + g->offset + std::size_t(y - gy) * std::size_t(g->width);
            std::uint32_t* dst = target.row(y);
            for (int x = r.left; x < r.right; ++x)
                if (const unsigned c = cov[x - gx]) dst[x] = blend(dst[x], color, c);
        }
        // The pen advances even when the glyph was clipped away entirely, so later characters keep
        // their places.
        penX += g->advance;
    }
}

} // namespace kv9::gui
