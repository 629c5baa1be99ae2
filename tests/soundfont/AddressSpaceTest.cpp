// A 32-bit host has two gigabytes of address space at most, much of it taken: a bank of nearly
// that size cannot be held. The slot refuses it with "Memory Empty Error", says the bank is too
// large for a 32-bit host, and goes on to load the next bank it is given. Runs in the 32-bit
// Windows build (under wine); a 64-bit process could hold the bank and skips.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FileSlotFakes.h"
#include "SoundFontBuilder.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontFileSlot.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// Just below the largest file a bank may be (2 GB - 1): its sample data alone take more address
// space than a 32-bit process has left.
constexpr std::uint32_t kFileSize = 2000u * 1024u * 1024u;

// A bank header declaring kFileSize bytes and a sample chunk filling them, the rest a hole.
bool writeSparseBank(const std::string& path)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::uint32_t riffSize = kFileSize - 8;
        const std::uint32_t listSize = kFileSize - 20;
        const std::uint32_t smplSize = kFileSize - 32;
        auto le = [](std::uint32_t v) {
            return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                               static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
        };
        const std::string header =
            "RIFF" + le(riffSize) + "sfbk" + "LIST" + le(listSize) + "sdta" + "smpl" + le(smplSize);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::resize_file(path, kFileSize, ec);
    return !ec;
}

TEST(AddressSpace, BankTooLargeForA32BitHostIsRefusedAndTheSlotGoesOn)
{
    if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit process can hold the bank";
    TempFolder folder;
    const std::string huge = folder.path("huge.sf2");
    ASSERT_TRUE(writeSparseBank(huge));

    ScriptedDialogs dialogs;
    FakeOwner owner;
    SoundFontFileSlot slot;
    slot.setOwner(&owner);
    PathBuffer path(huge);
    EXPECT_EQ(slot.open(path.data()), Result::blockAllocationFailed);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "Memory Empty Error\nhuge.sf2: the bank is too large for a 32-bit host");
    EXPECT_FALSE(slot.isLoaded());
    EXPECT_EQ(slot.findPreset(0, 0, 0, 0, nullptr), Result::nothingToActOn);

    // The same slot loads the next bank as if nothing had happened.
    const std::string small = folder.path("sine.sf2");
    writeFileBytes(small, SoundFontBuilder::sineBank().build());
    PathBuffer next(small);
    EXPECT_EQ(slot.open(next.data()), 0);
    EXPECT_EQ(slot.findPreset(0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

} // namespace
} // namespace kv9
