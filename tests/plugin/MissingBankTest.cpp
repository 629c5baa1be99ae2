// A project opened while its bank cannot be found (a moved drive, another machine) and saved
// again still names the bank as wanted, so it plays once the file is back at its path; a bank
// the user switched off stays off.
#include "PluginRig.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>

#include "TempFolder.h"
#endif

namespace kv9::test {
namespace {

constexpr int kFileOffset = 412; // the file parameter's place in the saved state

float fileField(const std::vector<std::uint8_t>& chunk)
{
    float value = -1.0f;
    if (chunk.size() == 560) std::memcpy(&value, chunk.data() + kFileOffset, sizeof value);
    return value;
}

// The state of an instance that plays the bank at `path`.
std::vector<std::uint8_t> stateNaming(const std::string& path)
{
    PluginRig rig(false);
    EXPECT_EQ(rig.plugin->loadSoundFont(path.c_str(), 0), 0);
    return rig.getChunk();
}

TEST(MissingBank, AStateSavedWhileItsBankIsMissingPlaysOnceTheFileIsBack)
{
    ScriptedDialogs dialogs; // a restore shows nothing; a dialog would be recorded here
    const std::string bank = sineBankFile("wandering.sf2");
    const std::string away = bank + ".away";
    const std::string notABank = bank + ".not-a-bank.sf2";
    {
        std::ofstream out(notABank, std::ios::binary);
        out << "this is no SoundFont bank at all";
    }
    const std::vector<std::uint8_t> saved = stateNaming(bank);
    ASSERT_EQ(fileField(saved), 1.0f);
    std::vector<std::uint8_t> savedNotABank = saved;
    std::memset(savedNotABank.data() + 152, 0, kPathLength);
    std::memcpy(savedNotABank.data() + 152, notABank.c_str(), notABank.size());

    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* state;
        bool missing; // the bank's file is away while the state is restored and saved again
        std::function<void(PluginRig&)> user;
        float savedFile; // the file value of the state saved again
        bool playsLater; // restoring that state once the file is back plays the bank
    };
    const Case cases[] = {
        {"restored while the bank is missing", &saved, true, [](PluginRig&) {}, 1.0f, true},
        {"restored while missing, then played and stopped", &saved, true,
         [](PluginRig& rig) {
             rig.start();
             rig.noteLevel();
             rig.stop();
         },
         1.0f, true},
        {"restored while missing, then switched off by the user", &saved, true,
         [](PluginRig& rig) { rig.hostSet(kParamFile, 0.0f); }, 0.0f, false},
        {"switched off by the user", &saved, false,
         [](PluginRig& rig) { rig.hostSet(kParamFile, 0.0f); }, 0.0f, false},
        {"a file that is there but is no bank", &savedNotABank, false, [](PluginRig&) {}, 0.0f,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.missing) std::filesystem::rename(bank, away);
        std::vector<std::uint8_t> again;
        {
            PluginRig rig(false);
            EXPECT_EQ(rig.setChunk(*c.state), 560);
            if (c.missing) {
                EXPECT_EQ(rig.get(kParamFile), 0.0f) << "the slot is empty while the file is away";
            }
            c.user(rig);
            again = rig.getChunk();
        }
        if (c.missing) std::filesystem::rename(away, bank);
        EXPECT_EQ(fileField(again), c.savedFile);
        PluginRig later(false);
        EXPECT_EQ(later.setChunk(again), 560);
        later.start();
        EXPECT_EQ(later.noteLevel() > 0.01, c.playsLater);
        EXPECT_EQ(later.get(kParamFile), c.playsLater ? 1.0f : 0.0f);
        // And saved once more, the state is the same.
        EXPECT_EQ(later.getChunk(), again);
    }
}

#if !defined(_WIN32)
// A restore that names a missing bank, in a session with a display and the desktop's dialog
// programs present (stand-ins that note every start on a log): the host's thread gets its answer
// at once and no dialog or message box is opened, with the editor closed or never made.
TEST(MissingBank, ARestoreOpensNoDialogEvenWithADisplayAndDialogPrograms)
{
    TempFolder folder;
    const std::filesystem::path bin = folder.path() / "bin";
    const std::filesystem::path log = folder.path() / "started";
    std::filesystem::create_directories(bin);
    for (const char* name : {"zenity", "kdialog"}) {
        const std::filesystem::path program = bin / name;
        // Writes its name, then waits as a dialog waits for its user.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" >> \"$KV9_FAKE_LOG\"\n"
                                  "sleep 5\n";
        chmod(program.c_str(), 0755);
    }
    ScopedEnvironment display("DISPLAY", ":0");
    ScopedEnvironment path("PATH", (bin.string() + ":/bin:/usr/bin").c_str());
    ScopedEnvironment logTo("KV9_FAKE_LOG", log.c_str());

    const std::string bank = sineBankFile("missing-on-restore.sf2");
    const std::vector<std::uint8_t> saved = stateNaming(bank);
    std::vector<std::uint8_t> moved = saved;
    const std::string gone = bank + ".gone.sf2";
    std::memset(moved.data() + 152, 0, kPathLength);
    std::memcpy(moved.data() + 152, gone.c_str(), gone.size());

    for (const bool processing : {false, true}) {
        SCOPED_TRACE(processing ? "while processing" : "suspended");
        PluginRig rig(false); // with the plug-in's own editor, its window closed
        ASSERT_NE(rig.plugin->getEditor(), nullptr);
        if (processing) rig.start();
        EXPECT_EQ(rig.setChunk(moved), 560);
        EXPECT_FALSE(std::filesystem::exists(log)) << "a dialog program was started";
        EXPECT_EQ(fileField(rig.getChunk()), 1.0f) << "the state still wants its bank";
        EXPECT_TRUE(rig.plugin->missingFile(0, nullptr));
        // A load asked for from the host's side after it: no message either.
        rig.hostSet(kParamFile, 0.0f);
        rig.hostSet(kParamFile, 1.0f);
        EXPECT_FALSE(std::filesystem::exists(log)) << "a message box was opened";
    }
}
#endif

} // namespace
} // namespace kv9::test
