#include "GuiTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <png.h>

namespace kv9::test {

FramePtr makeFrame(int scale, int width, int height)
{
    return FramePtr(new CFrame(CRect(0, 0, width, height), nullptr, nullptr, scale));
}

HeadlessWindow& headless(CFrame& frame)
{
    return *static_cast<HeadlessWindow*>(frame.getNativeWindow());
}

std::uint32_t stripColor(int frame)
{
    return 0xff000000u | (std::uint32_t(frame * 8 + 10) << 16) | (std::uint32_t(200 - frame) << 8) |
           std::uint32_t(frame * 3);
}

CBitmap* stripBitmap(int width, int frameHeight, int frames)
{
    std::vector<std::uint32_t> pixels(std::size_t(width * frameHeight * frames));
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < width * frameHeight; ++i)
            pixels[std::size_t(f * width * frameHeight + i)] = stripColor(f);
    return new CBitmap(width, frameHeight * frames, std::move(pixels));
}

CBitmap* plainBitmap(int width, int height, std::uint32_t argb)
{
    return new CBitmap(width, height,
                       std::vector<std::uint32_t>(std::size_t(width * height), argb));
}

MouseEvent mouseAt(int x, int y, int scale, int modifiers, int clicks, int buttons)
{
    MouseEvent e;
    e.x = x * scale;
    e.y = y * scale;
    e.modifiers = modifiers;
    e.clickCount = clicks;
    e.buttons = buttons;
    return e;
}

int differingPixels(const FrameBuffer& a, const FrameBuffer& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

bool sameOutside(const FrameBuffer& a, const FrameBuffer& b, const CRect& area)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!area.pointInside(CPoint(x, y)) && a.at(x, y) != b.at(x, y)) return false;
    return true;
}

bool writePng(const std::string& path, const FrameBuffer& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width());
    image.height = png_uint_32(picture.height());
    image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB words are B, G, R, A bytes in memory
    return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels(), 0, nullptr) != 0;
}

bool readPng(const std::string& path, FrameBuffer& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    picture.resize(int(image.width), int(image.height), 0);
    if (!png_image_finish_read(&image, nullptr, picture.pixels(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

void expectGolden(const FrameBuffer& picture, const std::string& name)
{
    const std::string golden = std::string(KV9_TEST_DATA_DIR) + "/gui/" + name + ".png";
    const char* update = std::getenv("KV9_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(writePng(golden, picture)) << golden;
        return;
    }
    FrameBuffer expected;
    ASSERT_TRUE(readPng(golden, expected))
        << "no golden picture " << name << ".png; write it with KV9_UPDATE_GOLDEN=1";
    const int differing = differingPixels(picture, expected);
    if (differing) {
        const char* dir = std::getenv("TEST_TMPDIR");
        const std::string actual = std::string(dir ? dir : ".") + "/" + name + "-actual.png";
        writePng(actual, picture);
        ADD_FAILURE() << name << ": " << differing << " pixels differ from the golden picture; "
                      << "this run's picture is " << actual;
    }
}

} // namespace kv9::test
