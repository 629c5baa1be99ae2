// A bank path longer than the program's 260 characters is refused whole, as a file that cannot
// be opened: its first 259 characters, which may well name another bank, are never loaded or
// stored. The refused path leaves the slot empty, as any failed load does.
#include "PluginRig.h"

#include <filesystem>
#include <fstream>

namespace kv9::test {
namespace {

namespace fs = std::filesystem;

TEST(LongBankPath, IsRefusedNotCutIntoAnotherFilesName)
{
    // Nested folders so that the path's first kPathLength - 1 characters are a bank file.
    fs::path folder = fs::path(::testing::TempDir()) / "kv9-long-path";
    fs::remove_all(folder);
    fs::path deep = folder;
    while (deep.string().size() < 200)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    const std::string base = (deep / "").string();
    const std::string cut = base + std::string(kPathLength - 1 - base.size(), 'b');
    ASSERT_EQ(cut.size(), std::size_t(kPathLength - 1));
    const std::string bank = sineBankFile("long-path.sf2");
    fs::copy_file(bank, cut);
    const std::string longPath = cut + ".sf2"; // names no file; cut short it names the bank

    ScriptedDialogs dialogs;
    PluginRig rig;
    rig.start();
    ASSERT_EQ(rig.plugin->loadSoundFont(bank.c_str(), 0), 0);
    EXPECT_EQ(rig.plugin->loadSoundFont(longPath.c_str(), 0), 1);
    EXPECT_EQ(rig.get(kParamFile), 0.0f);
    EXPECT_NE(std::string(rig.plugin->programState->path(0)), cut);
    // The bank that fits still loads.
    EXPECT_EQ(rig.plugin->loadSoundFont(cut.c_str(), 0), 0);
    EXPECT_EQ(rig.get(kParamFile), 1.0f);
    fs::remove_all(folder);
}

} // namespace
} // namespace kv9::test
