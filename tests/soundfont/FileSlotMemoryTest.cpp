// A bank whose whole content cannot be held in memory: the slot answers 13 and tells the user
// "Memory Empty Error". The shortage is real, not simulated: a child process lowers its own
// address-space limit below the size of a (sparse) file that passes the probe, so the stream's
// one allocation of the whole file fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "FileSlotFakes.h"
#include "soundfont/SoundFontFileSlot.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV9_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KV9_SANITIZED 1
#endif
#endif

#ifdef KV9_SANITIZED
// The sanitizers' allocators end the process when memory runs out unless told to hand back
// null as the standard allocator does; the child below relies on that. The runtime looks the
// hooks up by name, so they must be visible outside the program.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace kv9 {
namespace {

using namespace kv9::test;

constexpr std::int64_t kFileSize = std::int64_t{1} << 30;   // 1 GiB, nearly all of it a hole
constexpr std::int64_t kHeadroom = std::int64_t{256} << 20; // room for everything else

// Bytes of address space the process uses now.
std::int64_t addressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0;
    statm >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

// A file of kFileSize bytes that begins like a bank; only its first page takes disk space.
bool writeSparseBank(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::uint8_t header[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 's', 'f', 'b', 'k'};
    const std::uint32_t riffSize = static_cast<std::uint32_t>(kFileSize - 8);
    std::memcpy(header + 4, &riffSize, 4);
    const bool ok = ::ftruncate(fd, kFileSize) == 0 &&
                    ::pwrite(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    return ok;
}

// Runs in the child: the slot's result and the messages it showed, on stderr, and exit code 0
// when they are what a user must see.
[[noreturn]] void openUnderLimit(const std::string& path)
{
    ScriptedDialogs dialogs;
    FakeOwner owner;
    SoundFontFileSlot slot;
    slot.setOwner(&owner);
    PathBuffer buffer(path);

    const rlimit limit{static_cast<rlim_t>(addressSpaceInUse() + kHeadroom), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::fprintf(stderr, "setrlimit failed\n");
        std::_Exit(2);
    }
    const int result = slot.open(buffer.data());
    std::string texts;
    for (const auto& m : dialogs.messages)
        texts += "[" + m.text + "]";
    std::fprintf(stderr, "result %d messages %s loaded %d\n", result, texts.c_str(),
                 slot.isLoaded());
    const bool expected = result == 13 && texts == "[Memory Empty Error]" && !slot.isLoaded() &&
                          slot.findPreset(0, 0, 0, 0, nullptr) == -1;
    std::_Exit(expected ? 0 : 1);
}

TEST(FileSlotMemoryDeathTest, BankTooLargeToHoldTellsMemoryEmpty)
{
    TempFolder folder;
    const std::string path = folder.path("huge.sf2");
    ASSERT_TRUE(writeSparseBank(path));
    EXPECT_EXIT(openUnderLimit(path), ::testing::ExitedWithCode(0),
                "result 13 messages \\[Memory Empty Error\\] loaded 0");
}

} // namespace
} // namespace kv9
