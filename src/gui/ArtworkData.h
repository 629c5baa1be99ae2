#pragma once
// The embedded artwork tables. Written at build time from the kept artwork (resources/embed.py);
// only Artwork.cpp reads them.
#include "gui/Artwork.h"

#include <cstddef>

namespace kv9::gui::detail {

// Every picture: each id at scale 1 and 2. Any thread.
extern const int kArtworkImageCount;
const ArtworkImage* artworkImages();
// The fonts in FontId order, each at scale 1 then 2: index 2 * font + (scale - 1). Any thread.
const ArtworkFont* artworkFonts();

} // namespace kv9::gui::detail
