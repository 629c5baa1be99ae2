/*
 * Stores a framebuffer as a PNG, loads one back and counts differing pixels, using libpng's
 * simplified interface. expectGolden ties these together: it either writes the reference picture
 * and stops, or reads it, checks the size, compares and, on a difference, saves the current
 * picture before reporting the failure.
 */
#include "GoldenPicture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kv9::test {

namespace fs = std::filesystem;

bool writePng(const std::string& path, const gui::FrameBuffer& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width());
    image.height = png_uint_32(picture.height());
    image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB words are B, G, R, A bytes in memory
    return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels(), 0, nullptr) != 0;
}

bool readPng(const std::string& path, gui::FrameBuffer& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    // The size is known only once the header is read, and the pixels are decoded straight into the
    // buffer, so this has to come between the two libpng calls. The stride of 0 below means rows
    // without gaps.
    picture.resize(int(image.width), int(image.height), 0);
    if (!png_image_finish_read(&image, nullptr, picture.pixels(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

int differingPixels(const gui::FrameBuffer& a, const gui::FrameBuffer& b)
{
    // Checked before the loop, where x and y could otherwise lie outside `b`. A 10x10 picture
    // against a 20x5 one gives 100.
    if (a.width() != b.width() || a.height() != b.height())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

void expectGolden(const gui::FrameBuffer& picture, const std::string& folder,
                  const std::string& name)
{
    const fs::path golden = fs::path(KV9_TEST_DATA_DIR) / folder / (name + ".png");
    const char* update = std::getenv("KV9_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        ASSERT_TRUE(writePng(golden.string(), picture)) << golden;
        return;
    }
    gui::FrameBuffer expected;
    ASSERT_TRUE(readPng(golden.string(), expected))
        << "no golden picture " << golden << "; write it with KV9_UPDATE_GOLDEN=1";
    // ASSERT returns from this function only, so the calling test goes on.
    ASSERT_EQ(expected.width(), picture.width()) << golden;
    ASSERT_EQ(expected.height(), picture.height()) << golden;
    const int differing = differingPixels(picture, expected);
    if (differing != 0) {
        const char* scratch = std::getenv("TEST_TMPDIR");
        // The string from TempDir() lives until the end of this statement, long enough for
        // fs::path to copy it.
        const fs::path actual =
            fs::path(scratch != nullptr ? scratch : ::testing::TempDir().c_str()) /
            (name + "-actual.png");
        writePng(actual.string(), picture);
        ADD_FAILURE() << name << ": " << differing << " pixels differ from " << golden
                      << "; this run's picture is " << actual;
    }
}

} // namespace kv9::test
