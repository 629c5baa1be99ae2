/*
 * Gathers up to two pictures of one image, for 100 % and 200 %, and picks between them when
 * drawing. Opacity is worked out once at construction, so drawing need not scan the pixels.
 */
#include "gui/CBitmap.h"

#include "gui/Artwork.h"

#include <algorithm>

namespace kv9::gui {

namespace {
bool allOpaque(const std::uint32_t* pixels, int width, int height)
{
    return std::all_of(pixels, pixels + std::size_t(width) * std::size_t(height),
                       [](std::uint32_t p) { return (p >> 24) == 0xff; });
}
} // namespace

CBitmap::CBitmap(int id) : resourceId(id)
{
    for (int s = 1; s <= 2; ++s) {
        const ArtworkImage* image = findArtwork(id, s);
        if (image && image->pixels && image->width > 0 && image->height > 0)
            pictures[s - 1] = Picture{image->pixels, image->width, image->height, s,
                                      allOpaque(image->pixels, image->width, image->height)};
    }
    if (pictures[0].pixels) {
        width = pictures[0].width;
        height = pictures[0].height;
    } else if (pictures[1].pixels) {
        // With only a 200 % picture, the panel size is half its pixels, rounded down: 101 becomes
        // 50.
        width = pictures[1].width / 2;
        height = pictures[1].height / 2;
    }
}

CBitmap::CBitmap(int w, int h, std::vector<std::uint32_t> pixels) : ownPixels(std::move(pixels))
{
    if (w <= 0 || h <= 0) return;
    width = w;
    height = h;
    // Must come before data() is taken, because resizing can move the storage. Surplus entries are
    // dropped.
    ownPixels.resize(std::size_t(w) * std::size_t(h), 0);
    pictures[0] = Picture{ownPixels.data(), w, h, 1, allOpaque(ownPixels.data(), w, h)};
}

CBitmap::Picture CBitmap::picture(int scale) const
{
    if (scale == 2 && pictures[1].pixels) return pictures[1];
    if (pictures[0].pixels) return pictures[0];
    // Either the 200 % picture as a last resort or an empty one with null pixels, which callers
    // must check.
    return pictures[1];
}

} // namespace kv9::gui
