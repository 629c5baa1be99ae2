// File and memory streams: result codes, positions after failures, path handling.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "soundfont/ResultCodes.h"
#include "soundfont/Streams.h"

namespace kv9 {
namespace {

// The unnamed namespace gives this helper internal linkage, so it does not clash with a helper of
// the same name in another test source. The output stream closes on return, before a test opens
// the path.
std::string writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The byte at offset i has the value i + 1, so a value read back tells where the cursor stood.
// Values wrap at 256: in a block of 300, the byte at offset 299 is 300 - 256 = 44.
std::vector<std::uint8_t> counting(int n)
{
    std::vector<std::uint8_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i + 1);
    return v;
}

TEST(FileStream, ClosedStreamRefusesEverything)
{
    FileStream s;
    std::uint8_t b[4];
    // Reading while closed is a readError, but seeking is notOpen; the two calls do not share a
    // code.
    EXPECT_EQ(s.read(b, 4), Result::readError);
    EXPECT_EQ(s.seek(0, 0), Result::notOpen);
    EXPECT_EQ(s.tell(), 0);
    // The same object goes through several failed opens, each of which has to leave it closed.
    EXPECT_EQ(s.open((::testing::TempDir() + "kv9-no-such-file.sf2").c_str()), Result::openFailed);
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.open(::testing::TempDir().c_str()), Result::openFailed) << "a folder is no file";
    EXPECT_EQ(s.open(nullptr), Result::openFailed);
}

TEST(FileStream, ReadsToTheEndThenReportsEndOfFile)
{
    const std::string path = writeBytes("kv9-stream-10.bin", counting(10));
    FileStream s;
    ASSERT_EQ(s.open(path.c_str()), Result::ok);
    EXPECT_EQ(s.size(), 10);
    std::uint8_t b[16] = {};
    ASSERT_EQ(s.read(b, 6), Result::ok);
    EXPECT_EQ(s.tell(), 6);
    // Asking for more than is left: a short read, position unchanged, and the handle still
    // in step (the next read delivers bytes 7..10).
    EXPECT_EQ(s.read(b, 8), Result::readError);
    EXPECT_EQ(s.tell(), 6);
    // Taking exactly the four bytes left succeeds. The end is not reported until a read starts
    // there.
    ASSERT_EQ(s.read(b, 4), Result::ok);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[3], 10);
    EXPECT_EQ(s.tell(), 10);
    // endOfFile means no byte was left, while readError above means some were left but fewer than
    // asked for.
    EXPECT_EQ(s.read(b, 1), Result::endOfFile);
    EXPECT_EQ(s.tell(), 10);
    s.close();
    EXPECT_EQ(s.tell(), 0);
}

TEST(FileStream, SeekOrigins)
{
    const std::string path = writeBytes("kv9-stream-seek.bin", counting(20));
    // Every case starts at before in a 20-byte file. From the end, -2 gives 20 - 2 = 18, where the
    // byte is 19. From the current position, 5 - 9 = -4 is raised to 0.
    struct Case {
        std::int64_t before, offset;
        int origin;
        std::int64_t after;
        int firstByte; // byte read at the new position, 0 = end of file
    } cases[] = {
        {5, 3, 0, 3, 4},    {5, -7, 0, 0, 1}, // from the start; negative lands at 0
        {5, 4, 1, 9, 10},   {5, -9, 1, 0, 1}, // from here; never before the start
        {5, -2, 2, 18, 19}, {5, 6, 2, 20, 0}, // from the end; positive lands at the end
        {5, 11, 7, 5, 6},                     // unknown origin: nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin << " offset " << c.offset);
        FileStream s;
        ASSERT_EQ(s.open(path.c_str()), Result::ok);
        ASSERT_EQ(s.seek(c.before, 0), Result::ok);
        // A seek that had to be clamped, or that had an unknown origin, still returns ok, so tell
        // is the way to learn where it landed.
        EXPECT_EQ(s.seek(c.offset, c.origin), Result::ok);
        EXPECT_EQ(s.tell(), c.after);
        std::uint8_t b = 0;
        // 0 can stand for the end of the file because counting(20) yields only the values 1 to 20.
        if (c.firstByte) {
            ASSERT_EQ(s.read(&b, 1), Result::ok);
            EXPECT_EQ(b, c.firstByte);
        } else {
            EXPECT_EQ(s.read(&b, 1), Result::endOfFile);
        }
    }
}

TEST(FileStream, OpenCopyCutsLongNames)
{
    // A name of more than 259 characters: the copy keeps the first 259, and that is the file
    // that opens.
    namespace fs = std::filesystem;
    // The folder adds 9 + 120 + 1 = 130 characters to the temp path and the file name 204 more,
    // which makes the whole at least 334. Splitting the length over two components keeps each
    // below the usual limit of 255 for a single name.
    const std::string folder = ::testing::TempDir() + "kv9-long-" + std::string(120, 'd') + "/";
    fs::create_directories(folder);
    const std::string full = folder + std::string(200, 'f') + ".sf2";
    ASSERT_GT(full.size(), 260u);
    // One place of kPathLength goes to the terminator, so the copy holds kPathLength - 1
    // characters.
    const std::string cut = full.substr(0, kPathLength - 1);
    // With a very long temp path the cut would land in the folder part and name no file that could
    // be created, so the test stops here.
    ASSERT_GT(cut.size(), folder.size()) << "the cut must fall inside the file name";
    {
        // The temporary stream closes at the end of the statement. Only the shortened name exists
        // on disk, so opening the full one must fail and a size of 3 proves which file was opened.
        std::ofstream(cut, std::ios::binary) << "abc";
    }
    {
        FileStream s;
        EXPECT_EQ(s.open(full.c_str()), Result::openFailed);
        ASSERT_EQ(s.openCopy(full.c_str()), Result::ok);
        EXPECT_EQ(s.size(), 3);
        EXPECT_EQ(s.probeCopy(full.c_str()), Result::ok);
    }
    // Closed first: Windows removes no file that is still open.
    fs::remove_all(folder);
}

TEST(MemoryStream, NoBlock)
{
    MemoryStream s;
    std::uint8_t b[2];
    // A memory stream without a block answers notOpen to a read, where a closed FileStream answers
    // readError.
    EXPECT_EQ(s.read(b, 1), Result::notOpen);
    EXPECT_EQ(s.seek(0, 0), Result::notOpen);
    EXPECT_EQ(s.attach(nullptr, 4), Result::invalidArgument);
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_EQ(s.tell(), 0);
}

TEST(MemoryStream, ReadsAndSeeksInsideTheBlock)
{
    const std::vector<std::uint8_t> block = counting(16);
    MemoryStream s;
    ASSERT_EQ(s.attach(block.data(), 16), Result::ok);
    EXPECT_EQ(s.data(), block.data()) << "attach serves the caller's block, no copy";
    EXPECT_EQ(s.size(), 16);
    std::uint8_t b[32] = {};
    ASSERT_EQ(s.seek(12, 0), Result::ok);
    // Crossing the end fails and leaves the cursor.
    EXPECT_EQ(s.read(b, 5), Result::readError);
    EXPECT_EQ(s.tell(), 12);
    ASSERT_EQ(s.read(b, 4), Result::ok);
    EXPECT_EQ(b[0], 13);
    EXPECT_EQ(s.tell(), 16);
    // At the end of a block the answer is readError, not the endOfFile that a FileStream gives.
    EXPECT_EQ(s.read(b, 1), Result::readError);

    // Unlike a FileStream, a seek outside the block is not clamped to its ends: -17 from the end
    // gives 16 - 17 = -1, and the cursor stays there. Very large targets are capped, so 2 to the
    // power 50 is stored as 2 to the power 40. No case seeks from the current position, so none
    // depends on the one before it.
    struct Case {
        std::int64_t offset;
        int origin;
        int result;
        std::int64_t tell;
    } seeks[] = {
        {16, 0, Result::ok, 16},          // exactly the end is allowed
        {17, 0, Result::seekOutside, 17}, // one further is not; the cursor stays there
        {-1, 0, Result::seekOutside, -1},
        {0, 2, Result::ok, 16},
        {-16, 2, Result::ok, 0},
        {-17, 2, Result::seekOutside, -1},
        {std::int64_t{1} << 50, 0, Result::seekOutside, std::int64_t{1} << 40},
    };
    for (const Case& c : seeks) {
        SCOPED_TRACE(testing::Message() << "seek " << c.offset << " from " << c.origin);
        EXPECT_EQ(s.seek(c.offset, c.origin), c.result);
        EXPECT_EQ(s.tell(), c.tell);
        if (c.result != Result::ok) {
            EXPECT_EQ(s.read(b, 1), Result::readError) << "a rejected seek blocks reads";
        }
    }
    // A valid absolute seek makes the stream readable again after the rejected ones. 3 + 2 = 5,
    // where the byte is 6, and the read moves the cursor to 6.
    ASSERT_EQ(s.seek(3, 0), Result::ok);
    ASSERT_EQ(s.seek(2, 1), Result::ok);
    ASSERT_EQ(s.read(b, 1), Result::ok);
    EXPECT_EQ(b[0], 6);
    EXPECT_EQ(s.seek(100, 9), Result::ok) << "unknown origin leaves the cursor";
    EXPECT_EQ(s.tell(), 6);
}

TEST(MemoryStream, OpenLoadsTheWholeFileAndGivesTheHandleBack)
{
    const std::vector<std::uint8_t> bytes = counting(300);
    const std::string path = writeBytes("kv9-memory-300.bin", bytes);
    MemoryStream s;
    ASSERT_EQ(s.open(path.c_str()), Result::ok);
    EXPECT_FALSE(s.isOpen()) << "the file is not held once loaded";
    ASSERT_EQ(s.size(), 300);
    EXPECT_EQ(std::memcmp(s.data(), bytes.data(), 300), 0);
    EXPECT_EQ(s.tell(), 0);
    std::filesystem::remove(path); // the block stays readable without the file
    std::uint8_t b[2];
    ASSERT_EQ(s.seek(298, 0), Result::ok);
    ASSERT_EQ(s.read(b, 2), Result::ok);
    EXPECT_EQ(b[1], bytes[299]);
    s.close();
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_EQ(s.read(b, 1), Result::notOpen);
    // Opening goes back to the disk, and the file was removed above, so nothing is served from the
    // earlier load.
    EXPECT_EQ(s.open(path.c_str()), Result::openFailed);
}

TEST(MemoryStream, AnEmptyFileGivesAnEmptyBoundedBlock)
{
    const std::string path = writeBytes("kv9-memory-empty.bin", {});
    MemoryStream s;
    ASSERT_EQ(s.open(path.c_str()), Result::ok);
    // Size 0 from an opened file is a real bound, so reads and forward seeks fail. A length of 0
    // passed to attach means the opposite, a block with no known end.
    EXPECT_EQ(s.size(), 0);
    std::uint8_t b[4];
    EXPECT_EQ(s.read(b, 1), Result::readError);
    EXPECT_EQ(s.seek(1, 0), Result::seekOutside);
}

TEST(MemoryStream, BlockOfUnstatedLength)
{
    // Length 0: the caller vouches for the data; reads are not compared with an end.
    const std::vector<std::uint8_t> block = counting(8);
    MemoryStream s;
    ASSERT_EQ(s.attach(block.data(), 0), Result::ok);
    std::uint8_t b[8];
    ASSERT_EQ(s.read(b, 8), Result::ok);
    EXPECT_EQ(b[7], 8);
    // The cursor goes from 8 to 7. The next seek would reach 7 - 9 = -2, before the start, which
    // is refused even without a known end.
    EXPECT_EQ(s.seek(-1, 1), Result::ok);
    EXPECT_EQ(s.seek(-9, 1), Result::seekOutside) << "the start is still known";
}

TEST(FilePath, FileNameOfTakesBothSeparators)
{
    // A slash, a backslash and a drive colon each end the folder part, and the last of them in the
    // path counts. The extension stays in the name, and a path ending in a separator gives an
    // empty name.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Banks\\General\\gm.sf2", "gm.sf2"}, // stored by a Windows host
        {"/usr/share/sounds/sf2/TimGM6mb.sf2", "TimGM6mb.sf2"},
        {"D:\\mixed/folders\\bank.SF2", "bank.SF2"},
        {"C:bank.sf2", "bank.sf2"},
        {"bank", "bank"},
        {"folder\\", ""},
        {"", ""},
        {"\\\\server\\share\\x.y.sf2", "x.y.sf2"},
    };
    for (const Case& c : cases) {
        char out[kFileNameLength];
        FilePath(c.path).fileNameOf(out);
        EXPECT_STREQ(out, c.name) << c.path;
    }
    // Long names are cut to what the destination holds, terminated.
    const std::string longName = "C:\\x\\" + std::string(300, 'n');
    // The 8 spare bytes, filled with a marker, lie past the kFileNameLength characters that may be
    // written. The first of them must keep its marker after the cut name and its terminator are
    // stored.
    char out[kFileNameLength + 8];
    std::memset(out, 'z', sizeof out);
    fileNameOf(longName.c_str(), out);
    EXPECT_EQ(std::strlen(out), static_cast<std::size_t>(kFileNameLength - 1));
    EXPECT_EQ(out[kFileNameLength], 'z') << "nothing written past the destination";

    FilePath borrowed;
    const char* stored = "/home/u/b.sf2";
    borrowed.borrow(stored);
    // borrow keeps the caller's pointer, so the text must live as long as the path uses it. The
    // constructor below stores a shortened copy instead.
    EXPECT_EQ(borrowed.c_str(), stored);
    const std::string tooLong(400, 'p');
    // The temporary FilePath lives until the end of the full expression, so its text is still
    // valid while strlen reads it.
    EXPECT_EQ(std::strlen(FilePath(tooLong.c_str()).c_str()),
              static_cast<std::size_t>(kPathLength - 1));
}

} // namespace
} // namespace kv9
