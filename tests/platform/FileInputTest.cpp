// The OS file input opens regular files only: a FIFO, a folder or a device named as a bank is
// refused at once, never waited on, and a regular file reads as before.
#include <gtest/gtest.h>

// POSIX only: FIFOs and devices of POSIX; the Win32 file input has tests of its own.
#if !defined(_WIN32)

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BlockingGuard.h"
#include "platform/FileInput.h"

namespace kv9::test {
namespace {

using namespace std::chrono_literals;

std::string scratch(const std::string& name)
{
    return ::testing::TempDir() + "kv9-file-input-" + std::to_string(::getpid()) + "-" + name;
}

TEST(FileInput, OnlyRegularFilesOpen)
{
    const std::string fifo = scratch("fifo.sf2");
    ASSERT_TRUE(makeFifo(fifo));
    const std::string folder = scratch("folder.sf2");
    std::filesystem::create_directories(folder);
    const std::string regular = scratch("regular.sf2");
    {
        std::ofstream out(regular, std::ios::binary);
        out << "RIFF1234sfbk";
    }
    struct Case {
        const char* what;
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {"a FIFO", fifo, false},
        {"a folder", folder, false},
        {"a character device", "/dev/null", false},
        {"a missing file", scratch("missing.sf2"), false},
        {"a regular file", regular, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::FileHandle file = platform::kInvalidFile;
        EXPECT_TRUE(returnsWithin(
            5000ms, [&] { file = platform::openFileForReading(c.path.c_str()); },
            [&] { releaseFifoReader(c.path); }))
            << "open() waited for a writer";
        EXPECT_EQ(file != platform::kInvalidFile, c.opens);
        if (file == platform::kInvalidFile) continue;
        // The descriptor reads blocking again, and the whole file comes in one call.
        EXPECT_EQ(::fcntl(static_cast<int>(file), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(static_cast<int>(file), F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(platform::fileSize(file), 12);
        char bytes[16] = {};
        EXPECT_EQ(platform::readFile(file, bytes, 16), 12);
        EXPECT_EQ(std::string(bytes, 12), "RIFF1234sfbk");
        platform::closeFile(file);
    }
    ::unlink(fifo.c_str());
    ::unlink(regular.c_str());
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kv9::test

#endif // !defined(_WIN32)
