// The editor's pictures on Windows come from the module's bitmap resources (kv9.rc: id at
// 100 %, id + 1000 at 200 %), found through the module handle DllMain recorded. Each is decoded
// once from its 32-bit BMP (a BITMAPV5 header with channel masks, rows bottom-up) into the
// toolkit's 0xAARRGGBB rows. A module without the resources (a test program that links the
// code directly) gets the pictures embedded in the code, as on Linux; the glyph fonts always
// come from there.
//
// The decoded pictures live as long as the module, like the embedded tables: they are taken
// once from the process heap (HeapAlloc, outside the C++ allocator, so no plug-in instance
// counts them as its own memory) and never given back before the process ends.
#include "gui/Artwork.h"
#include "gui/ArtworkData.h"
#include "gui/win32/ThisModule.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>


namespace kv9::gui {
namespace {

constexpr int kFirstId = 128;
constexpr int kLastId = 145;
constexpr int kScaledIdOffset = 1000;

struct Decoded {
    bool tried = false;
    ArtworkImage image{};
    std::uint32_t* pixels = nullptr;
};

std::mutex decodeLock;
std::array<std::array<Decoded, kLastId - kFirstId + 1>, 2> decoded;

// One channel of a pixel by its mask, as 8 bits; 255 for a channel without a mask (alpha).
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask, std::uint32_t missing)
{
    if (mask == 0) return missing;
    const int shift = std::countr_zero(mask);
    const std::uint32_t value = (pixel & mask) >> shift;
    const std::uint32_t top = mask >> shift;
    return top == 255 ? value : (value * 255 + top / 2) / top;
}

// The resource's picture, or false when the module has none or it is not a 32-bit bitmap.
bool decode(int resourceId, Decoded& out)
{
    const HMODULE module = win32::thisModule();
    HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(2))
                         : nullptr; // 2: RT_BITMAP
    if (found == nullptr) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
    const DWORD size = SizeofResource(module, found);
    if (bytes == nullptr || size < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPV5HEADER header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(&header, bytes, std::min<std::size_t>(size, sizeof header));
    const std::size_t headerSize = header.bV5Size;
    if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > size || header.bV5BitCount != 32 ||
        header.bV5Planes != 1 || header.bV5Width <= 0 || header.bV5Height == 0)
        return false;
    std::uint32_t red = 0x00ff0000u, green = 0x0000ff00u, blue = 0x000000ffu, alpha = 0;
    std::size_t offset = headerSize;
    if (header.bV5Compression == BI_BITFIELDS) {
        if (headerSize >= sizeof(BITMAPV4HEADER)) {
            red = header.bV5RedMask;
            green = header.bV5GreenMask;
            blue = header.bV5BlueMask;
            alpha = header.bV5AlphaMask;
        } else {
            // A plain info header: the three masks follow it.
            if (size < offset + 12) return false;
            std::memcpy(&red, bytes + offset, 4);
            std::memcpy(&green, bytes + offset + 4, 4);
            std::memcpy(&blue, bytes + offset + 8, 4);
            offset += 12;
        }
    } else if (header.bV5Compression != BI_RGB) {
        return false;
    }
    const int width = header.bV5Width;
    const bool bottomUp = header.bV5Height > 0;
    const int height = bottomUp ? header.bV5Height : -header.bV5Height;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (size < offset || (size - offset) / 4 < count) return false;
    out.pixels = static_cast<std::uint32_t*>(HeapAlloc(GetProcessHeap(), 0, count * 4));
    if (out.pixels == nullptr) return false;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = bytes + offset + std::size_t(bottomUp ? height - 1 - y : y) *
                                                        std::size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            std::uint32_t p;
            std::memcpy(&p, row + std::size_t(x) * 4, 4);
            out.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                channel(p, alpha, 255) << 24 | channel(p, red, 0) << 16 |
                channel(p, green, 0) << 8 | channel(p, blue, 0);
        }
    }
    out.image = ArtworkImage{0, 0, width, height, out.pixels};
    return true;
}

const ArtworkImage* embeddedArtwork(int id, int scale)
{
    const ArtworkImage* images = detail::artworkImages();
    for (int i = 0; i < detail::kArtworkImageCount; ++i)
        if (images[i].id == id && images[i].scale == scale) return &images[i];
    return nullptr;
}

} // namespace

const ArtworkImage* findArtwork(int id, int scale)
{
    if (id < kFirstId || id > kLastId || (scale != 1 && scale != 2)) return nullptr;
    const std::lock_guard<std::mutex> hold(decodeLock);
    Decoded& d = decoded[std::size_t(scale - 1)][std::size_t(id - kFirstId)];
    if (!d.tried) {
        d.tried = true;
        if (decode(scale == 2 ? id + kScaledIdOffset : id, d)) {
            d.image.id = id;
            d.image.scale = scale;
        }
    }
    return d.pixels != nullptr ? &d.image : embeddedArtwork(id, scale);
}

const ArtworkFont* findFont(FontId font, int scale)
{
    // Any scale other than 2 gets the 100 % font, so a caller always has glyphs to draw.
    const int index = 2 * (font == FontId::small ? 1 : 0) + (scale == 2 ? 1 : 0);
    return &detail::artworkFonts()[index];
}

} // namespace kv9::gui
