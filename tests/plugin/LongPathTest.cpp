// A bank path longer than the program's 260 characters is refused whole, as a file that cannot
// be opened: its first 259 characters, which may well name another bank, are never loaded or
// stored. The refused path leaves the slot empty, as any failed load does. A restored state whose
// 260-byte path field has no terminator is refused the same way, as a missing file.
#include "PluginRig.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kv9::test {
namespace {

namespace fs = std::filesystem;

// A bank file whose path is exactly kPathLength - 1 characters long, in nested folders.
std::string bankAtTheLongestPath(const char* folderName)
{
    fs::path folder = fs::path(::testing::TempDir()) / folderName;
    fs::remove_all(folder);
    fs::path deep = folder;
    while (deep.string().size() < 200)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    const std::string base = (deep / "").string();
    const std::string cut = base + std::string(kPathLength - 1 - base.size(), 'b');
    fs::copy_file(sineBankFile(std::string(folderName) + ".sf2"), cut);
    return cut;
}

TEST(LongBankPath, IsRefusedNotCutIntoAnotherFilesName)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "kv9-long-path";
    const std::string cut = bankAtTheLongestPath("kv9-long-path");
    ASSERT_EQ(cut.size(), std::size_t(kPathLength - 1));
    const std::string bank = sineBankFile("long-path.sf2");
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

TEST(LongBankPath, AnUnterminatedPathInARestoredStateIsRefusedAsAMissingFile)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "kv9-unterminated-path";
    const std::string cut = bankAtTheLongestPath("kv9-unterminated-path");
    ASSERT_EQ(cut.size(), std::size_t(kPathLength - 1));
    ScriptedDialogs dialogs;
    PluginRig rig;
    rig.start();
    rig.state().setValue(kParamFile, 1.0f);
    std::vector<std::uint8_t> chunk = rig.getChunk();
    ASSERT_EQ(chunk.size(), 560u);
    // The field's 260 bytes: the bank's 259 characters and one more in place of the terminator.
    const std::size_t pathAt = 152;
    std::memcpy(chunk.data() + pathAt, cut.data(), cut.size());
    chunk[pathAt + kPathLength - 1] = 'x';
    EXPECT_EQ(rig.setChunk(chunk), 560);
    const SoundFontFile* playing = rig.plugin->file(0);
    EXPECT_TRUE(playing == nullptr || playing->isLoaded() == 0) << "the cut path was loaded";
    EXPECT_EQ(rig.plugin->hostBank() != nullptr ? rig.plugin->hostBank()->isLoaded() : 0, 0);
    EXPECT_EQ(rig.get(kParamFile), 0.0f);
    EXPECT_NE(std::string(rig.state().path(0)), cut);
    // As for any missing bank, the saved state still wants its file.
    const std::vector<std::uint8_t> saved = rig.getChunk();
    float file = 0.0f;
    std::memcpy(&file, saved.data() + 412, sizeof file);
    EXPECT_EQ(file, 1.0f);
    fs::remove_all(folder);
}

} // namespace
} // namespace kv9::test
