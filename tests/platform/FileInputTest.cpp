// The OS file input opens regular files only: a FIFO, a folder or a device named as a bank is
// refused at once, never waited on, and a regular file reads as before.
#include <gtest/gtest.h>

// POSIX only: FIFOs and devices of POSIX; the Win32 file input has tests of its own.
#if !defined(_WIN32)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

// Large reads make their pages present before the copy; what lands in the buffer, and what lies
// around it in the same pages, must be exactly as a plain read leaves it, for buffers at any
// offset within a page and for reads the end of the file cuts short.
TEST(FileInput, LargeReadsLandExactlyWhereAsked)
{
    const std::string path = scratch("large.sf2");
    std::vector<unsigned char> content(3 * 1048576 + 12345);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }
    struct Case {
        std::size_t offset; // of the read's destination in the buffer
        std::int64_t asked;
        std::int64_t delivered;
    };
    const auto whole = static_cast<std::int64_t>(content.size());
    const Case cases[] = {
        {0, whole, whole},   // from the start of the buffer
        {777, whole, whole}, // within a page, ending within a page
        {4096 - 1, whole - 1, whole - 1},
        {123, whole + 5000, whole},        // past the end of the file: cut short
        {9, (1 << 20) - 1, (1 << 20) - 1}, // just under the size that prefaults
    };
    constexpr unsigned char kUntouched = 0xA5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.asked);
        std::vector<unsigned char> buffer(content.size() + 16384, kUntouched);
        const platform::FileHandle file = platform::openFileForReading(path.c_str());
        ASSERT_NE(file, platform::kInvalidFile);
        EXPECT_EQ(platform::readFile(file, buffer.data() + c.offset, c.asked), c.delivered);
        platform::closeFile(file);
        const auto delivered = static_cast<std::size_t>(c.delivered);
        EXPECT_TRUE(std::equal(content.begin(), content.begin() + c.delivered,
                               buffer.begin() + static_cast<std::ptrdiff_t>(c.offset)));
        const auto untouched = [&](std::size_t from, std::size_t to) {
            return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from),
                               buffer.begin() + static_cast<std::ptrdiff_t>(to),
                               [](unsigned char b) { return b == kUntouched; });
        };
        EXPECT_TRUE(untouched(0, c.offset)) << "bytes before the destination changed";
        EXPECT_TRUE(untouched(c.offset + delivered, buffer.size()))
            << "bytes after the delivered ones changed";
    }
    ::unlink(path.c_str());
}

} // namespace
} // namespace kv9::test

#endif // !defined(_WIN32)
