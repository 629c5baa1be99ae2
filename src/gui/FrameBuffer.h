// An in-memory 32-bit picture: pixels 0xAARRGGBB, rows top to bottom, no padding between rows.
// The frame draws into one, a pop-up menu into another; a window backend shows them. Owned and
// used by one thread at a time (the GUI thread).
#pragma once

#include <cstdint>
#include <vector>

namespace kv9::gui {

class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(int width, int height, std::uint32_t fill = 0xff000000u)
    {
        resize(width, height, fill);
    }

    // Sets the size and fills every pixel with `fill`. Negative sizes count as 0.
    void resize(int width, int height, std::uint32_t fill = 0xff000000u)
    {
        w = width > 0 ? width : 0;
        h = height > 0 ? height : 0;
        data.assign(std::size_t(w) * std::size_t(h), fill);
    }

    int width() const { return w; }
    int height() const { return h; }
    // Pixels from one row to the next (always the width).
    int stride() const { return w; }
    std::uint32_t* pixels() { return data.data(); }
    const std::uint32_t* pixels() const { return data.data(); }
    std::uint32_t* row(int y) { return data.data() + std::size_t(y) * std::size_t(w); }
    const std::uint32_t* row(int y) const { return data.data() + std::size_t(y) * std::size_t(w); }
    // The pixel at (x, y); the caller keeps x and y inside the picture.
    std::uint32_t at(int x, int y) const
    {
        return data[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    }

private:
    int w = 0;
    int h = 0;
    std::vector<std::uint32_t> data;
};

} // namespace kv9::gui
