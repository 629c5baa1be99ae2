// File > Open with the desktop's dialog program: a stand-in named zenity, first on PATH, that
// stays up until the test answers for the user. The dialog runs beside the editor: idle returns
// at once and the panel keeps showing changes; the bank plays on until a file is chosen; a
// second Open starts nothing; closing the editor or the plug-in ends the program and reaps it;
// a child the program leaves holding its output never delays the answer.
#include "EditorRig.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "gui/CParamDisplay.h"

namespace kv9::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each start appends the program's process id to "started" (and its arguments to "arguments");
// with KV9_DIALOG_STRAY set it first leaves a child that holds its standard output for 30 s
// (its id in "stray"). It then waits for the file "answer", prints it and exits with the code
// in "exit" (0 when there is none).
constexpr const char* kStandIn = R"(#!/bin/sh
d="$KV9_DIALOG_DIR"
echo $$ >> "$d/started"
for a in "$@"; do printf '%s\n' "$a"; done >> "$d/arguments"
if [ -n "$KV9_DIALOG_STRAY" ]; then
  sleep 30 &
  echo $! > "$d/stray"
fi
while [ ! -e "$d/answer" ]; do sleep 0.02; done
cat "$d/answer"
code=0
if [ -e "$d/exit" ]; then code=$(cat "$d/exit"); fi
exit "$code"
)";

class FileDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path().empty());
        const fs::path program = folder.path() / "zenity";
        std::ofstream(program) << kStandIn;
        chmod(program.c_str(), 0755);
        e.rig.start();
        bank = programBankFile("file-dialog-first.sf2");
        other = programBankFile("file-dialog-chosen.sf2");
        e.load(bank);
        ASSERT_TRUE(e.open());
        e.idle(2);
        level = e.rig.noteLevel();
        ASSERT_GT(level, 0.001);
    }
    void TearDown() override
    {
        for (const pid_t pid : ids("stray"))
            kill(pid, SIGKILL);
        if (e.editor != nullptr && e.rig.plugin && e.editor->isOpen()) e.close();
    }

    // The user's answer: a path (chosen) or nothing with a failing exit (cancelled).
    void answer(const std::string& text, int exitCode = 0)
    {
        std::ofstream(folder.path() / "exit") << exitCode;
        std::ofstream(folder.path() / "answer.part") << text << "\n";
        fs::rename(folder.path() / "answer.part", folder.path() / "answer");
    }
    std::vector<pid_t> ids(const char* file) const
    {
        std::vector<pid_t> out;
        std::ifstream in(folder.path() / file);
        for (pid_t pid; in >> pid;)
            out.push_back(pid);
        return out;
    }
    // Calls idle as a host does, about every 10 ms, until `done` or 10 s passed.
    template <typename Done> bool idleUntil(Done done)
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (Clock::now() > end) return false;
            e.idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Chooses File > Open and runs the idle that starts the dialog; answers how long it took.
    Clock::duration chooseOpen()
    {
        e.choose(e.editor->fileMenu(), kFileOpen);
        const auto start = Clock::now();
        e.idle();
        return Clock::now() - start;
    }
    static bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

    TempFolder folder;
    ScopedEnvironment display{"DISPLAY", ":0"};
    ScopedEnvironment path{"PATH", (folder.path().string() + ":" + std::getenv("PATH")).c_str()};
    ScopedEnvironment directory{"KV9_DIALOG_DIR", folder.path().c_str()};
    EditorRig e;
    std::string bank;
    std::string other;
    double level = 0;
};

TEST_F(FileDialog, TheEditorAndThePartCarryOnWhileTheDialogIsUp)
{
    EXPECT_LT(chooseOpen(), std::chrono::seconds(1));
    ASSERT_TRUE(idleUntil([&] { return ids("started").size() == 1; }));
    ASSERT_TRUE(e.editor->fileDialogUp());

    // The bank plays on, and the panel shows the host's changes.
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    EXPECT_NEAR(e.rig.noteLevel(), level, level * 1e-3);
    e.rig.set(kParamVolume, 1.0f);
    const auto start = Clock::now();
    e.idle();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(EditorRig::shown(e.editor->display(kParamVolume)), "127");

    // A second Open while the dialog is up starts nothing new.
    chooseOpen();
    e.idle(3);
    EXPECT_EQ(ids("started").size(), 1u);

    // Cancel: nothing changes.
    answer("", 1);
    ASSERT_TRUE(idleUntil([&] { return !e.editor->fileDialogUp(); }));
    EXPECT_TRUE(gone(ids("started").at(0)));
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    EXPECT_EQ(std::string(e.rig.state().path(0)), bank);
    EXPECT_GT(e.rig.noteLevel(), level); // the louder volume set above
    e.idle(2);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), "0: file-dialog-first.sf2");

    // Open again and choose: the chosen bank replaces the one playing.
    fs::remove(folder.path() / "answer");
    chooseOpen();
    ASSERT_TRUE(idleUntil([&] { return ids("started").size() == 2; }));
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    answer(other);
    ASSERT_TRUE(idleUntil([&] { return std::string(e.rig.state().path(0)) == other; }));
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    EXPECT_EQ(std::string(e.editor->proposedPath()), other);
    e.rig.render(256);
    e.idle(2);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), "0: file-dialog-chosen.sf2");
}

TEST_F(FileDialog, ClosingTheEditorOrThePluginEndsTheDialog)
{
    struct Case {
        const char* what;
        bool plugin; // the plug-in goes, else only its editor
    };
    for (const Case c : {Case{"the editor closes", false}, Case{"the plug-in closes", true}}) {
        SCOPED_TRACE(c.what);
        fs::remove(folder.path() / "started");
        chooseOpen();
        ASSERT_TRUE(idleUntil([&] { return ids("started").size() == 1; }));
        ASSERT_TRUE(e.editor->fileDialogUp());
        const pid_t dialog = ids("started").at(0);
        EXPECT_FALSE(gone(dialog));
        if (c.plugin) {
            e.rig.plugin.reset();
            e.editor = nullptr;
        } else {
            e.close();
        }
        // Ended and reaped: not even a zombie is left.
        EXPECT_TRUE(gone(dialog));
        if (c.plugin) break;
        // Nothing of the ended dialog is loaded; the next Open starts a new one.
        EXPECT_FALSE(e.editor->fileDialogUp());
        EXPECT_EQ(std::string(e.rig.state().path(0)), bank);
        EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
        ASSERT_TRUE(e.open());
        e.idle();
    }
}

// A dialog program that leaves a child holding its output: the answer counts when the program
// ends, whatever the child still holds.
TEST_F(FileDialog, AChildLeftHoldingTheOutputDelaysNothing)
{
    ScopedEnvironment stray("KV9_DIALOG_STRAY", "1");
    answer(other);
    chooseOpen();
    const auto start = Clock::now();
    ASSERT_TRUE(idleUntil([&] { return std::string(e.rig.state().path(0)) == other; }));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(e.rig.get(kParamFile), 1.0f);
    ASSERT_EQ(ids("stray").size(), 1u);
    EXPECT_FALSE(gone(ids("stray").at(0))) << "the child should still hold the output";
    EXPECT_TRUE(gone(ids("started").at(0)));
}

} // namespace
} // namespace kv9::test
