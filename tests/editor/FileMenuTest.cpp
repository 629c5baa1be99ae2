// The File menu: its entries with and without recent files, "Open" through the open dialog
// (title, proposed path, a cancel that changes nothing, a chosen bank), "Close", a recent entry
// whose file is gone, the slot the menu acts on, a missing bank located from the menu, and a host
// that closes the window while the dialog is up.
#include "EditorRig.h"
#include "OpenFailure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace kv9::test {
namespace {

using Entries = std::vector<std::string>;

class FileMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        e.rig.start();
        ASSERT_TRUE(e.open());
        e.idle();
    }
    void TearDown() override
    {
        if (e.editor->isOpen()) e.close();
    }
    gui::COptionMenu* menu() { return e.editor->fileMenu(); }

    ScriptedDialogs dialogs;
    EditorRig e;
};

TEST_F(FileMenu, FourEntriesWithoutRecentFiles)
{
    // Each test has its own settings folder: the list starts empty unless a test loaded a bank.
    if (e.rig.plugin->recentFiles()->count() == 0) {
        EXPECT_EQ(EditorRig::entries(menu()), (Entries{"File", "-", "Open", "Close"}));
    }
    EXPECT_EQ(menu()->getCurrent(), 0);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), SoundFontEditor::kNoBankText);
}

// What the part does while the dialog is up, seen from inside the dialog.
struct WatchingDialogs : ScriptedDialogs {
    int openFile(const platform::OpenFileRequest& request, char* path,
                 std::size_t capacity) override
    {
        fileWhileUp = rig->get(kParamFile);
        levelWhileUp = rig->noteLevel();
        return ScriptedDialogs::openFile(request, path, capacity);
    }
    PluginRig* rig = nullptr;
    float fileWhileUp = -1.0f;
    double levelWhileUp = -1.0;
};

TEST(FileMenuCancel, OpenThenCancelChangesNothing)
{
    WatchingDialogs dialogs;
    EditorRig e;
    dialogs.rig = &e.rig;
    e.rig.start();
    ASSERT_TRUE(e.open());
    const std::string bank = programBankFile("file-menu-first.sf2");
    e.load(bank);
    e.idle(2);
    ASSERT_EQ(EditorRig::current(e.editor->fileField()), "0: file-menu-first.sf2");
    const double level = e.rig.noteLevel();
    ASSERT_GT(level, 0.001);
    e.rig.recorder.take();

    e.choose(e.editor->fileMenu(), kFileOpen);
    EXPECT_EQ(e.editor->fileMenu()->getCurrent(), 0);
    EXPECT_TRUE(dialogs.titles.empty()); // the dialog runs at the next idle
    e.idle();
    ASSERT_EQ(dialogs.titles, std::vector<std::string>{"kv-9: open soundfont 2 file ..."});
    // The bank plays on while the dialog is up, and after the cancel.
    EXPECT_EQ(dialogs.fileWhileUp, 1.0f);
    EXPECT_NEAR(dialogs.levelWhileUp, level, level * 1e-3);
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    EXPECT_EQ(std::string(e.rig.state().path(0)), bank);
    e.idle(2);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), "0: file-menu-first.sf2");
    EXPECT_EQ(e.editor->programEntryCount(), 3);
    EXPECT_NEAR(e.rig.noteLevel(), level, level * 1e-3);
    const std::vector<std::string> actions = e.rig.recorder.take();
    EXPECT_EQ(std::find(actions.begin(), actions.end(), "slot 0"), actions.end());
    EXPECT_STREQ(e.editor->proposedPath(), "");
    e.close();
}

TEST_F(FileMenu, OpenLoadsTheChosenBankAndProposesItNextTime)
{
    const std::string bank = programBankFile("file-menu-open.sf2");
    dialogs.choices.push_back(bank);
    e.choose(menu(), kFileOpen);
    e.idle();
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    EXPECT_EQ(std::string(e.rig.state().path(0)), bank);
    EXPECT_EQ(std::string(e.editor->proposedPath()), bank);
    e.rig.render(256);
    e.idle(2);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), "0: file-menu-open.sf2");
    EXPECT_EQ(EditorRig::entries(e.editor->programMenu()),
              (Entries{"0: Piano", "5: Bass", "7: Pad"}));
    // The load went into the recent files, which the menu now lists.
    const Entries entries = EditorRig::entries(menu());
    ASSERT_GE(entries.size(), 6u);
    EXPECT_EQ(entries[4], "-");
    EXPECT_EQ(entries[5], "file-menu-open.sf2");

    // The next Open proposes the last choice; a cancel leaves it.
    e.choose(menu(), kFileOpen);
    e.idle();
    EXPECT_EQ(std::string(e.editor->proposedPath()), bank);
}

TEST_F(FileMenu, CloseEmptiesTheSlot)
{
    e.load(programBankFile("file-menu-close.sf2"));
    e.idle();
    e.choose(menu(), kFileClose);
    EXPECT_EQ(e.rig.get(kParamFile), 0.0f);
    EXPECT_TRUE(dialogs.titles.empty());
    e.rig.render(256);
    e.idle();
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), SoundFontEditor::kNoBankText);
}

TEST_F(FileMenu, ARecentEntryLoadsAgainAndAMissingOneIsReported)
{
    const std::string first = programBankFile("file-menu-recent-a.sf2");
    const std::string second = programBankFile("file-menu-recent-b.sf2");
    e.load(first);
    e.load(second);
    e.idle();
    Entries entries = EditorRig::entries(menu());
    ASSERT_GE(entries.size(), 7u);
    EXPECT_EQ(entries[5], "file-menu-recent-b.sf2");
    EXPECT_EQ(entries[6], "file-menu-recent-a.sf2");

    e.choose(menu(), 6);
    e.idle();
    EXPECT_EQ(std::string(e.rig.state().path(0)), first);
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    EXPECT_TRUE(dialogs.titles.empty());

    // The file is gone: its path is stored, the load fails and the user is told.
    std::remove(second.c_str());
    e.idle();
    entries = EditorRig::entries(menu());
    ASSERT_EQ(entries[6], "file-menu-recent-b.sf2");
    e.choose(menu(), 6);
    e.idle();
    EXPECT_EQ(std::string(e.rig.state().path(0)), second);
    EXPECT_EQ(e.rig.get(kParamFile), 0.0f);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    expectOpenFailure(dialogs.messages[0], "file-menu-recent-b.sf2", "No such file or directory");
}

// A recent entry never empties the slot on its way to the new bank: whenever the host hears of
// the file parameter during the choice, a note still sounds, and the part's bank was never
// closed.
TEST(FileMenuRecent, TheBankPlaysUntilTheRecentOneReplacesIt)
{
    ScriptedDialogs dialogs;
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    const std::string older = sineBankFile("file-menu-keep-a.sf2", 441.0);
    const std::string newer = sineBankFile("file-menu-keep-b.sf2", 882.0);
    e.load(older);
    e.load(newer);
    e.idle();
    const Entries entries = EditorRig::entries(e.editor->fileMenu());
    ASSERT_GE(entries.size(), 7u);
    ASSERT_EQ(entries[6], "file-menu-keep-a.sf2");
    e.rig.recorder.take();

    // A block with a fresh note, rendered by a thread of its own (the editor's thread never
    // processes): its peak.
    auto noteBlock = [&] {
        float peak = 0.0f;
        std::thread audio([&] {
            e.rig.midi(0x90, 60, 100);
            for (const float x : e.rig.render(1024))
                peak = std::max(peak, std::fabs(x));
            e.rig.midi(0x80, 60, 0);
            e.rig.render(1024);
        });
        audio.join();
        return peak;
    };
    std::vector<float> peaks;
    rigHostReaction = [&](vst::int32 opcode, vst::int32 index) {
        if (opcode == vst::audioMasterAutomate && index == kParamFile) peaks.push_back(noteBlock());
    };
    e.choose(e.editor->fileMenu(), 6);
    e.idle();
    rigHostReaction = nullptr;

    EXPECT_EQ(std::string(e.rig.state().path(0)), older);
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    ASSERT_FALSE(peaks.empty()) << "the host hears of the file parameter";
    for (const float peak : peaks)
        EXPECT_GT(peak, 0.01f) << "a note sounds at every step of the choice";
    const std::vector<std::string> actions = e.rig.recorder.take();
    EXPECT_EQ(std::find(actions.begin(), actions.end(), "close 0"), actions.end());
    e.idle(2);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), "0: file-menu-keep-a.sf2");
    EXPECT_GT(noteBlock(), 0.01f);
    e.close();
}

// A restored state whose bank is not where it was opens no dialog: the file field shows the bank
// as missing and the File menu offers to locate it; the user's choice there loads it.
TEST_F(FileMenu, AMissingBankOfARestoreIsShownAndLocatedFromTheMenu)
{
    const std::string bank = programBankFile("file-menu-located.sf2");
    e.load(bank);
    e.idle();
    std::vector<std::uint8_t> state = e.rig.getChunk();
    const std::string gone = bank + ".moved-away.sf2";
    std::memset(state.data() + 152, 0, kPathLength);
    std::memcpy(state.data() + 152, gone.c_str(), gone.size());
    dialogs.messages.clear();

    EXPECT_EQ(e.rig.setChunk(state), 560);
    e.idle(2);
    EXPECT_TRUE(dialogs.titles.empty());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(EditorRig::current(e.editor->fileField()),
              "0: file-menu-located.sf2.moved-away.sf2 (missing)");
    Entries entries = EditorRig::entries(menu());
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2], "-");
    EXPECT_EQ(entries.back(), "Locate file-menu-located.sf2.moved-away.sf2 ...");

    dialogs.choices.push_back(bank);
    e.choose(menu(), static_cast<int>(entries.size()) - 1);
    e.idle(2);
    ASSERT_EQ(dialogs.titles,
              std::vector<std::string>{"kv-9: where is file-menu-located.sf2.moved-away.sf2 ?"});
    EXPECT_EQ(std::string(e.rig.state().path(0)), bank);
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), "0: file-menu-located.sf2");
    entries = EditorRig::entries(menu());
    EXPECT_NE(entries.back().rfind("Locate ", 0), 0u) << "nothing is missing any more";
}

TEST_F(FileMenu, ARecentChoiceLoadsTheFileShownWhileBanksLoadElsewhere)
{
    const std::string first = programBankFile("file-menu-shown-a.sf2");
    const std::string second = programBankFile("file-menu-shown-b.sf2");
    e.load(first);
    e.load(second);
    e.idle();
    const Entries entries = EditorRig::entries(menu());
    ASSERT_GE(entries.size(), 7u);
    ASSERT_EQ(entries[5], "file-menu-shown-b.sf2");
    ASSERT_EQ(entries[6], "file-menu-shown-a.sf2");

    // A host thread loads a third bank; the menu is rebuilt only at the next idle, so the user
    // still sees the list above and picks its second entry.
    std::thread host([&] { e.load(programBankFile("file-menu-shown-c.sf2")); });
    host.join();
    e.choose(menu(), 6);
    e.idle();
    EXPECT_EQ(std::string(e.rig.state().path(0)), first);
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
}

TEST_F(FileMenu, ABankLsbBeyondTheSlotsActsOnSlotZero)
{
    const std::string bank = programBankFile("file-menu-slot.sf2");
    e.rig.set(kParamBankLsb, 5.0f / 127.0f);
    dialogs.choices.push_back(bank);
    e.choose(menu(), kFileOpen);
    e.idle();
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    EXPECT_EQ(std::string(e.rig.state().path(0)), bank);
    e.choose(menu(), kFileClose);
    EXPECT_EQ(e.rig.get(kParamFile), 0.0f);
}

TEST_F(FileMenu, TheFileFieldChoiceSetsTheSlotAndSendsTheProgramAgain)
{
    e.load(programBankFile("file-menu-field.sf2"));
    e.rig.set(kParamProgram, 5.0f / 127.0f);
    e.rig.render(256);
    e.rig.recorder.take();
    e.choose(e.editor->fileField(), 0);
    EXPECT_EQ(e.rig.get(kParamBankLsb), 0.0f);
    e.rig.render(256);
    const std::vector<std::string> actions = e.rig.recorder.take();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "prg 5"), actions.end());
    // From a bank LSB that names no slot back to slot 0.
    e.rig.set(kParamBankLsb, 5.0f / 127.0f);
    e.rig.render(256);
    e.idle();
    e.rig.recorder.take();
    e.choose(e.editor->fileField(), 0);
    e.rig.render(256);
    const std::vector<std::string> again = e.rig.recorder.take();
    EXPECT_NE(std::find(again.begin(), again.end(), "slot 0"), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "prg 5"), again.end());
}

// A host that closes the editor while the open dialog is up (a Windows dialog runs the host's
// message loop): the choice is still loaded and nothing of the closed window is touched.
struct ClosingDialogs : ScriptedDialogs {
    int openFile(const platform::OpenFileRequest& request, char* path,
                 std::size_t capacity) override
    {
        if (rig != nullptr) rig->close();
        return ScriptedDialogs::openFile(request, path, capacity);
    }
    EditorRig* rig = nullptr;
};

TEST(FileMenuClosing, TheWindowClosedWhileTheDialogIsUp)
{
    EditorRig e;
    ClosingDialogs dialogs;
    dialogs.rig = &e;
    e.rig.start();
    const std::string bank = programBankFile("file-menu-closing.sf2");
    dialogs.choices.push_back(bank);
    ASSERT_TRUE(e.open());
    e.idle();
    e.choose(e.editor->fileMenu(), kFileOpen);
    e.idle();
    EXPECT_FALSE(e.editor->isOpen());
    EXPECT_EQ(e.frame(), nullptr);
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    e.idle(); // closed: nothing happens
    ASSERT_TRUE(e.open());
    e.idle(2);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), "0: file-menu-closing.sf2");
    EXPECT_GT(e.rig.noteLevel(), 0.001);
    e.close();
}

TEST(FileMenuClosing, AChoiceRecordedBeforeCloseIsDropped)
{
    ScriptedDialogs dialogs;
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.choose(e.editor->fileMenu(), kFileOpen);
    e.close();
    ASSERT_TRUE(e.open());
    e.idle();
    EXPECT_TRUE(dialogs.titles.empty());
    e.close();
}

} // namespace
} // namespace kv9::test
