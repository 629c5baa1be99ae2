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
        const char* reason; // what lastOpenFailure() says afterwards
    };
    const Case cases[] = {
        {"a FIFO", fifo, false, "not a regular file"},
        {"a folder", folder, false, "not a regular file"},
        {"a character device", "/dev/null", false, "not a regular file"},
        {"a missing file", scratch("missing.sf2"), false, "No such file or directory"},
        {"a file under a missing folder", scratch("none/bank.sf2"), false,
         "No such file or directory"},
        {"a file under a file", regular + "/bank.sf2", false, "Not a directory"},
        {"no name", "", false, "no file name"},
        {"a regular file", regular, true, ""}, // after a failure: the reason is cleared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::FileHandle file = platform::kInvalidFile;
        std::string reason = "(not asked)";
        EXPECT_TRUE(returnsWithin(
            5000ms,
            [&] {
                // The reason belongs to the thread that opened.
                file = platform::openFileForReading(c.path.c_str());
                reason = platform::lastOpenFailure();
            },
            [&] { releaseFifoReader(c.path); }))
            << "open() waited for a writer";
        EXPECT_EQ(file != platform::kInvalidFile, c.opens);
        EXPECT_EQ(reason, c.reason);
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
