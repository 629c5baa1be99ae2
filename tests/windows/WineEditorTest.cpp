// The Windows editor as a user sees it: scripts/wine-editor-test.sh opens kv9.dll's editor
// under wine in a small host window, drags the attack knob up with the mouse, chooses "Light
// Performance" from the Setup menu with the keyboard and takes the screen's picture. Here the
// same steps are played on the Linux build's editor, headless: the screen's picture must equal
// the frame's picture pixel for pixel, and the two plug-ins' states must be the same bytes.
//
// KV9_WINE_EDITOR_DIR names the folder the script filled (make test-windows sets it).
#include "../editor/EditorRig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <png.h>

namespace kv9::test {
namespace {

namespace fs = std::filesystem;

// The screen's picture as 0xRRGGBB words (the display has no alpha).
bool readScreen(const fs::path& path, int& width, int& height, std::vector<std::uint32_t>& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    width = int(image.width);
    height = int(image.height);
    out.assign(std::size_t(width) * std::size_t(height), 0);
    return png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
}

TEST(WineEditor, TheWindowsEditorShowsWhatTheLinuxFrameDraws)
{
    const char* folder = std::getenv("KV9_WINE_EDITOR_DIR");
    if (folder == nullptr || folder[0] == 0) GTEST_SKIP() << "KV9_WINE_EDITOR_DIR is not set";
    const fs::path dir(folder);

    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle(3);
    // The script's drag: press on the attack knob's centre, up in steps of 2, release.
    e.press(255, 39);
    for (int y = 38; y >= 10; y -= 2) {
        gui::MouseEvent move = EditorRig::at(255, y);
        e.frame()->onMouseMove(move);
    }
    e.release(255, 10);
    e.idle();
    // Setup: the title, a separator, "Full Performance", "Light Performance".
    e.choose(e.editor->setupMenu(), kSetupLightPerformance);
    e.idle(3);
    // The script takes its picture well after the drag: the knob's value has gone back to its
    // label by then.
    editorNow = editorNow + SoundFontEditor::kReadoutHoldMilliseconds + 1;
    e.idle();
    EXPECT_NE(e.rig.get(kParamAttack), 0.5f) << "the drag did not move the knob";
    EXPECT_EQ(e.rig.get(kParamOscillatorMode), 0.0f);
    const gui::FrameBuffer& frame = e.picture();

    int width = 0, height = 0;
    std::vector<std::uint32_t> screen;
    ASSERT_TRUE(readScreen(dir / "shot.png", width, height, screen)) << dir / "shot.png";
    ASSERT_EQ(width, frame.width());
    ASSERT_EQ(height, frame.height());
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            differing +=
                ((screen[std::size_t(y) * std::size_t(width) + std::size_t(x)] ^ frame.at(x, y)) &
                 0xffffffu) != 0;
    EXPECT_EQ(differing, 0) << "pixels of the wine window differ from the Linux frame";

    // Same parameters: the state chunks agree byte for byte.
    void* chunk = nullptr;
    const vst::intptr bytes = e.rig.dispatch(vst::effGetChunk, 1, 0, &chunk);
    ASSERT_GT(bytes, 0);
    std::ifstream in(dir / "state.fxs", std::ios::binary);
    const std::string windows((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(windows, std::string(static_cast<const char*>(chunk), std::size_t(bytes)));
    e.close();
}

} // namespace
} // namespace kv9::test
