// A picture the views draw: one of the editor's artwork pictures by resource id (at 100 % and,
// where drawn, at 200 %), or pixels of its own. Straight alpha, pixels 0xAARRGGBB. Reference
// counted: the creator holds one reference, every view that shows the bitmap another. GUI thread
// (construction may happen on the plug-in's construction thread before any window).
#pragma once

#include <cstdint>
#include <vector>

#include "gui/CReferenceCounter.h"

namespace kv9::gui {

class CBitmap : public CReferenceCounter {
public:
    // The artwork picture `resourceId`. A missing id gives a bitmap of width and height 0 that
    // draws nothing.
    explicit CBitmap(int resourceId);
    // A picture of its own: `width` x `height` panel pixels at 100 %; `pixels` holds width * height
    // entries (fewer are padded with transparent pixels). Drawn at 200 % by doubling each pixel.
    CBitmap(int width, int height, std::vector<std::uint32_t> pixels);

    // The size in panel pixels (the 100 % picture).
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    // The resource id, -1 for a bitmap of its own pixels.
    int getResourceId() const { return resourceId; }
    bool isLoaded() const { return width > 0 && height > 0; }

    // The pixels to draw at `scale`: the picture drawn for that scale where there is one, else
    // the 100 % picture (then `scale` in the answer is 1 and the renderer doubles each pixel).
    struct Picture {
        const std::uint32_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        int scale = 1;
        // Every pixel has alpha 255: drawn by copying rows.
        bool opaque = false;
    };
    Picture picture(int scale) const;

private:
    int resourceId = -1;
    int width = 0;
    int height = 0;
    Picture pictures[2];
    std::vector<std::uint32_t> ownPixels;
};

} // namespace kv9::gui
