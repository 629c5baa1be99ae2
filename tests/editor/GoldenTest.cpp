// Golden pictures of the editor, compared pixel for pixel: the panel with the real General MIDI
// bank loaded (the program list showing its preset names), the about page and the standby page.
//
// To rewrite them on purpose (after a change of the artwork, the fonts or the layout), run
//   KV9_UPDATE_GOLDEN=1 build/tests/test_editor --gtest_filter='EditorGolden.*'
// and look at the new files in tests/data/editor before committing them. A picture that
// differs is written as <name>-actual.png into the test's scratch folder.
#include "EditorRig.h"
#include "GoldenPicture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kv9::test {
namespace {

namespace fs = std::filesystem;

std::string generalMidiBank()
{
    const char* bank = std::getenv("KV9_TEST_BANK");
    return bank != nullptr && fs::exists(bank) ? bank : std::string();
}

// Starts the rig, loads `bank` from a copy of a fixed name (the pictures show the file's name),
// chooses program 4 and opens the editor.
bool openOnProgramFour(EditorRig& e, const std::string& bank)
{
    e.rig.start();
    const fs::path copy = fs::path(::testing::TempDir()) / "TimGM6mb.sf2";
    fs::copy_file(bank, copy, fs::copy_options::overwrite_existing);
    e.load(copy.string());
    e.rig.set(kParamProgram, 4.0f / 127.0f);
    if (!e.open()) return false;
    e.idle(3);
    return true;
}

TEST(EditorGolden, PanelWithTheGeneralMidiBank)
{
    const std::string bank = generalMidiBank();
    if (bank.empty()) GTEST_SKIP() << "KV9_TEST_BANK names no bank";
    EditorRig e;
    ASSERT_TRUE(openOnProgramFour(e, bank));
    ASSERT_GE(e.editor->programEntryCount(), 100);
    const std::string shown = EditorRig::current(e.editor->programMenu());
    EXPECT_EQ(shown.rfind("4: ", 0), 0u) << shown;
    EXPECT_GT(shown.size(), 3u); // a preset name follows the number
    expectGolden(e.picture(), "editor", "panel");
    // The same panel at 200 %.
    e.rig.dispatch(vst::effVendorSpecific, vst::fourCC('P', 'r', 'e', 'S'),
                   vst::fourCC('A', 'e', 'C', 's'), nullptr, 2.0f);
    e.idle();
    expectGolden(e.picture(), "editor", "panel-200");
    e.close();
}

// The panel with its preset browser open below the program field, as the screen shows both (the
// README's picture): TimGM6mb's presets, the part's marked and in view.
TEST(EditorGolden, PresetBrowserOverThePanel)
{
    const std::string bank = generalMidiBank();
    if (bank.empty()) GTEST_SKIP() << "KV9_TEST_BANK names no bank";
    EditorRig e;
    ASSERT_TRUE(openOnProgramFour(e, bank));
    e.clickAt(kProgramRect);
    gui::PopupMenu* popup = e.frame()->getOpenPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isBrowser());
    EXPECT_EQ(popup->itemText(popup->getHighlight()).rfind("0:4 ", 0), 0u);
    e.idle();
    const gui::FrameBuffer& panel = e.picture();
    const gui::FrameBuffer& list = popup->getFrameBuffer();
    // Both in the headless window's screen coordinates.
    const gui::CPoint origin = e.frame()->getNativeWindow()->screenPosition();
    const gui::CRect area = popup->getScreenArea();
    const int left = std::min(origin.x, area.left);
    const int top = std::min(origin.y, area.top);
    const int right = std::max(origin.x + panel.width(), area.right);
    const int bottom = std::max(origin.y + panel.height(), area.bottom);
    gui::FrameBuffer both(right - left, bottom - top);
    for (int y = 0; y < both.height(); ++y)
        for (int x = 0; x < both.width(); ++x)
            both.row(y)[x] = 0xff101114u;
    auto paste = [&](const gui::FrameBuffer& from, int atX, int atY) {
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x)
                both.row(atY - top + y)[atX - left + x] = from.at(x, y) | 0xff000000u;
    };
    paste(panel, origin.x, origin.y);
    paste(list, area.left, area.top);
    expectGolden(both, "editor", "browser");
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
    expectGolden(e.picture(), "editor", "about");
    e.close();
}

TEST(EditorGolden, StandbyPage)
{
    EditorRig e;
    ASSERT_TRUE(e.open()); // suspended
    e.idle();
    expectGolden(e.picture(), "editor", "standby");
    e.close();
}

} // namespace
} // namespace kv9::test

namespace kv9::test {
namespace {

// The about page with a bank that names itself: its name, copyright and comment as written.
TEST(EditorGolden, AboutPageShowsTheBanksNameCopyrightAndComment)
{
    SoundFontBuilder b = SoundFontBuilder::sineBank();
    b.bankName("Gr\xc3\xbc\xc3\x9f"
               "e Orchestra"); // UTF-8
    auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    b.addRawChunk({"INFO", "ICOP", bytes(std::string("\xa9 2026 Caf\xe9 Sounds", 19) + '\0')});
    b.addRawChunk({"INFO", "ICMT", bytes(std::string("Free for any use.\r\nSecond line\0", 32))});
    EditorRig e;
    e.rig.start();
    e.load(b.writeTemp("about-bank.sf2"));
    ASSERT_TRUE(e.open());
    e.idle();
    e.choose(e.editor->helpMenu(), kHelpAbout);
    e.idle();
    BankInfoView* info = e.editor->aboutPage()->getBankInfoView();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->line(0), "Bank: Gr\xc3\xbc\xc3\x9f"
                             "e Orchestra");
    EXPECT_EQ(info->line(1), "\xc2\xa9 2026 Caf\xc3\xa9 Sounds") << "Latin-1 read as such";
    EXPECT_EQ(info->line(2), "Free for any use.") << "the comment's first line";
    expectGolden(e.picture(), "editor", "about-bank");

    // OK, the bank closed, then the page again: nothing of a bank that is gone.
    e.clickAt(panel::kOkButtonRect);
    e.idle();
    e.rig.set(kParamFile, 0.0f);
    e.rig.settle(); // a host's file change is carried out on the loader thread
    e.idle(3);
    e.choose(e.editor->helpMenu(), kHelpAbout);
    e.idle();
    EXPECT_FALSE(info->isShown());
    e.close();
}

} // namespace
} // namespace kv9::test
