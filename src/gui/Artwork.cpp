#include "gui/Artwork.h"

#include "gui/ArtworkData.h"

namespace kv9::gui {

const ArtworkImage* findArtwork(int id, int scale)
{
    const ArtworkImage* images = detail::artworkImages();
    for (int i = 0; i < detail::kArtworkImageCount; ++i)
        if (images[i].id == id && images[i].scale == scale) return &images[i];
    return nullptr;
}

const ArtworkFont* findFont(FontId font, int scale)
{
    // Any scale other than 2 gets the 100 % font, so a caller always has glyphs to draw.
    const int index = 2 * (font == FontId::small ? 1 : 0) + (scale == 2 ? 1 : 0);
    return &detail::artworkFonts()[index];
}

} // namespace kv9::gui
