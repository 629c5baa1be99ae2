// Golden pictures of the editor, compared pixel for pixel: the panel with the real General MIDI
// bank loaded (the program list showing its preset names), the about page and the standby page.
//
// To rewrite them on purpose (after a change of the artwork, the fonts or the layout), run
//   KV9_UPDATE_GOLDEN=1 build/tests/test_editor --gtest_filter='EditorGolden.*'
// and look at the new files in tests/data/editor before committing them. A picture that
// differs is written as <name>-actual.png into the test's scratch folder.
#include "EditorRig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <png.h>

namespace kv9::test {
namespace {

namespace fs = std::filesystem;

fs::path goldenPath(const std::string& name)
{
    return fs::path(KV9_TEST_DATA_DIR) / "editor" / (name + ".png");
}

bool writePicture(const fs::path& path, const gui::FrameBuffer& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width());
    image.height = png_uint_32(picture.height());
    image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB words, little-endian
    return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels(), 0, nullptr) != 0;
}

bool readPicture(const fs::path& path, gui::FrameBuffer& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    picture.resize(int(image.width), int(image.height));
    return png_image_finish_read(&image, nullptr, picture.pixels(), 0, nullptr) != 0;
}

void expectGolden(const gui::FrameBuffer& picture, const std::string& name)
{
    const fs::path golden = goldenPath(name);
    const char* update = std::getenv("KV9_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        ASSERT_TRUE(writePicture(golden, picture)) << golden;
        return;
    }
    gui::FrameBuffer expected;
    ASSERT_TRUE(readPicture(golden, expected)) << "missing golden picture " << golden;
    ASSERT_EQ(expected.width(), picture.width());
    ASSERT_EQ(expected.height(), picture.height());
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            differing += expected.at(x, y) != picture.at(x, y);
    if (differing != 0) {
        const char* scratch = std::getenv("TEST_TMPDIR");
        const fs::path actual =
            fs::path(scratch != nullptr ? scratch : ::testing::TempDir().c_str()) /
            (name + "-actual.png");
        writePicture(actual, picture);
        ADD_FAILURE() << differing << " pixels differ from " << golden << "; see " << actual;
    }
}

std::string generalMidiBank()
{
    const char* bank = std::getenv("KV9_TEST_BANK");
    return bank != nullptr && fs::exists(bank) ? bank : std::string();
}

TEST(EditorGolden, PanelWithTheGeneralMidiBank)
{
    const std::string bank = generalMidiBank();
    if (bank.empty()) GTEST_SKIP() << "KV9_TEST_BANK names no bank";
    EditorRig e;
    e.rig.start();
    // The picture shows the file's name; the bank is loaded from a copy of a fixed name.
    const fs::path copy = fs::path(::testing::TempDir()) / "TimGM6mb.sf2";
    fs::copy_file(bank, copy, fs::copy_options::overwrite_existing);
    e.load(copy.string());
    e.rig.set(kParamProgram, 4.0f / 127.0f);
    ASSERT_TRUE(e.open());
    e.idle(3);
    ASSERT_GE(e.editor->programEntryCount(), 100);
    const std::string shown = EditorRig::current(e.editor->programMenu());
    EXPECT_EQ(shown.rfind("4: ", 0), 0u) << shown;
    EXPECT_GT(shown.size(), 3u); // a preset name follows the number
    expectGolden(e.picture(), "panel");
    // The same panel at 200 %.
    e.rig.dispatch(vst::effVendorSpecific, vst::fourCC('P', 'r', 'e', 'S'),
                   vst::fourCC('A', 'e', 'C', 's'), nullptr, 2.0f);
    e.idle();
    expectGolden(e.picture(), "panel-200");
    e.close();
}

TEST(EditorGolden, AboutPage)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    e.choose(e.editor->helpMenu(), kHelpAbout);
    e.idle();
    expectGolden(e.picture(), "about");
    e.close();
}

TEST(EditorGolden, StandbyPage)
{
    EditorRig e;
    ASSERT_TRUE(e.open()); // suspended
    e.idle();
    expectGolden(e.picture(), "standby");
    e.close();
}

} // namespace
} // namespace kv9::test
