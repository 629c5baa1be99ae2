// The Windows platform layer: file input opens only files on disk, shares them with other
// readers and reads, seeks and sizes them as the streams expect; names that cannot name a
// file are refused; the settings store lives in %APPDATA%\kv-9 and is replaced whole.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileInput.h"
#include "platform/UserSettings.h"

namespace kv9 {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// Gives each test a new folder holding one ten-byte file. Every byte is the digit of its own
// offset, so a single byte read back tells where the read began.
class Win32Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) / "kv9-win32-files";
        // The folder name is fixed, so leftovers of a run that stopped before its TearDown go
        // first; a folder that is not there is no error.
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = (folder / "ten.bin").string();
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before a test opens the file.
        std::ofstream(file, std::ios::binary) << "0123456789";
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    std::string file;
};

TEST_F(Win32Files, ReadsSeeksAndSizesAFile)
{
    const FileHandle f = openFileForReading(file.c_str());
    ASSERT_NE(f, kInvalidFile);
    EXPECT_EQ(fileSize(f), 10);
    char buffer[16] = {};
    EXPECT_EQ(readFile(f, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    struct Seek {
        std::int64_t offset;
        SeekFrom from;
        std::int64_t at;
        char next;
    };
    // Each step starts where the one before stopped, so the relative seek must come first: four
    // bytes are read, 4 + 2 = 6, and '6' follows. From the end it is 10 - 3 = 7.
    for (const Seek& s : {Seek{2, SeekFrom::current, 6, '6'}, Seek{1, SeekFrom::start, 1, '1'},
                          Seek{-3, SeekFrom::end, 7, '7'}}) {
        EXPECT_EQ(seekFile(f, s.offset, s.from), s.at);
        ASSERT_EQ(readFile(f, buffer, 1), 1);
        EXPECT_EQ(buffer[0], s.next);
    }
    // Up to the end, then nothing more.
    EXPECT_EQ(seekFile(f, 8, SeekFrom::start), 8);
    // Eight bytes are asked for with 10 - 8 = 2 left: a short count, not a failure.
    EXPECT_EQ(readFile(f, buffer, 8), 2);
    EXPECT_EQ(readFile(f, buffer, 8), 0);
    closeFile(f);
}

TEST_F(Win32Files, OtherReadersShareTheFile)
{
    const FileHandle first = openFileForReading(file.c_str());
    // Opened while the first handle is still held; closing that one earlier would test no sharing.
    const FileHandle second = openFileForReading(file.c_str());
    EXPECT_NE(first, kInvalidFile);
    EXPECT_NE(second, kInvalidFile);
    closeFile(first);
    closeFile(second);
}

TEST_F(Win32Files, OnlyFilesOnDiskOpen)
{
    const std::string missing = (folder / "missing.sf2").string();
    // Both patterns match ten.bin, so an open that expanded them would find a file.
    const std::string wildcard = (folder / "t?n.bin").string();
    const std::string star = (folder / "*.bin").string();
    const std::string dir = folder.string();
    const char* names[] = {missing.c_str(),
                           wildcard.c_str(),
                           star.c_str(),
                           dir.c_str(),
                           "NUL",
                           "CON",
                           "\\\\.\\pipe\\kv9-no-such-pipe",
                           "",
                           nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name ? name : "(null)");
        const FileHandle f = openFileForReading(name);
        EXPECT_EQ(f, kInvalidFile);
        // The handle is invalid here when the check above holds, so closing must accept that
        // value.
        closeFile(f);
        // Why, in one line of the system's words, without the full stop and line break.
        const std::string reason = lastOpenFailure();
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
        EXPECT_NE(reason.back(), '.') << reason;
    }
    const FileHandle good = openFileForReading(file.c_str());
    EXPECT_NE(good, kInvalidFile);
    // The loop's last refusal left a reason behind, which makes the empty text here meaningful.
    EXPECT_STREQ(lastOpenFailure(), "") << "an open that succeeds clears the reason";
    closeFile(good);
}

TEST(Win32Settings, TheStoreIsReplacedWholeInTheApplicationDataFolder)
{
    const char* appData = std::getenv("APPDATA");
    ASSERT_NE(appData, nullptr);
    std::string path;
    ASSERT_TRUE(settingsFilePath("kv9-test.txt", path));
    EXPECT_EQ(path, std::string(appData) + "\\kv-9\\kv9-test.txt");

    // The longer text goes first: writing "second" over it in place would leave its tail after the
    // sixth character.
    ASSERT_TRUE(writeSettingsFile("kv9-test.txt", "first version, longer than the second"));
    ASSERT_TRUE(writeSettingsFile("kv9-test.txt", "second"));
    std::string read;
    ASSERT_TRUE(readSettingsFile("kv9-test.txt", read, 1024));
    EXPECT_EQ(read, "second");
    // No temporary file stays behind.
    int files = 0;
    // Counts by prefix, so a leftover named after the store with something appended would make it
    // two.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        if (entry.path().filename().string().rfind("kv9-test.txt", 0) == 0) ++files;
    EXPECT_EQ(files, 1);
    // Longer than the reader allows: nothing.
    EXPECT_FALSE(readSettingsFile("kv9-test.txt", read, 3));
    // The string still held "second" from the read above, so a refused read must empty it.
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(readSettingsFile("kv9-no-such-file.txt", read, 1024));
    EXPECT_FALSE(writeSettingsFile("", "x"));
    fs::remove(path);
}

} // namespace
} // namespace kv9

#endif
