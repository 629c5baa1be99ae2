/*
 * Moves bytes from a disk file, or from a caller's memory, to readers that address them by
 * position. The file layer keeps its position in step with a platform handle. The memory layer
 * uses it to fill one heap block, then gives the handle back and answers reads, seeks and sizes
 * from the block with a cursor of its own. Both layers override the same virtual methods, so calls
 * that must reach the file while a block is being loaded name FileStream explicitly. A block has
 * to be loaded or attached before it can be read.
 */
#include "soundfont/Streams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "soundfont/LoadProgress.h"
#include "soundfont/ResultCodes.h"

namespace kv9 {

namespace {

constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int32_t>::max();
// A file is read in pieces of this many bytes, between which a load may stop.
constexpr std::int32_t kReadPiece = 4 << 20;

// Offsets far beyond any block are cut so the cursor arithmetic cannot overflow; they are
// rejected all the same.
std::int64_t saturate(std::int64_t offset)
{
    // 2^40 is far above any 32-bit position, yet adding it to one stays well inside 64 bits.
    constexpr std::int64_t limit = std::int64_t{1} << 40;
    return std::clamp(offset, -limit, limit);
}

} // namespace

// ---- FilePath -------------------------------------------------------------------------------

void FilePath::assign(const char* name)
{
    // A borrowed pointer would win in c_str(), so it is dropped before the buffer is filled.
    borrowed_ = nullptr;
    std::size_t n = 0;
    if (name) {
        while (n < static_cast<std::size_t>(kPathLength - 1) && name[n] != 0)
            ++n;
        std::memcpy(buffer_, name, n);
    }
    buffer_[n] = 0;
}

void FilePath::fileNameOf(char* destination) const
{
    // The qualifier is needed: inside the class the one-argument member hides the free function.
    kv9::fileNameOf(c_str(), destination);
}

void fileNameOf(const char* path, char* destination)
{
    if (!destination) return;
    destination[0] = 0;
    if (!path) return;
    // A path stored by one OS may be read on the other: both separators end a folder.
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    // Only a path without any separator gets here with name unmoved. path[1] is read after path[0]
    // proved to be a letter, so an empty path is not read past its terminator.
    if (name == path &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':') {
        name = path + 2; // a drive prefix without a folder, "C:bank.sf2"
    }
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(kFileNameLength - 1) && name[n] != 0)
        ++n;
    std::memcpy(destination, name, n);
    destination[n] = 0;
}

// ---- FileStream -----------------------------------------------------------------------------

FileStream::~FileStream()
{
    closeHandle();
}

void FileStream::closeHandle()
{
    // The flag decides, so a repeated call closes nothing twice.
    if (openFlag_) platform::closeFile(handle_);
    handle_ = platform::kInvalidFile;
    openFlag_ = 0;
}

int FileStream::open(const char* name)
{
    // close() is virtual and an override may release only a block, as MemoryStream's does;
    // closeHandle() then gives back the file itself.
    close();
    closeHandle();
    platform::FileHandle file = platform::openFileForReading(name);
    if (file == platform::kInvalidFile) return Result::openFailed;
    std::int64_t length = platform::fileSize(file);
    if (length < 0 || length > kMaxPosition) {
        platform::closeFile(file);
        return Result::openFailed;
    }
    handle_ = file;
    openFlag_ = 1;
    size_ = static_cast<std::int32_t>(length);
    position_ = 0;
    // Qualified because a MemoryStream has no block yet at this point, and its own seek would
    // answer notOpen.
    FileStream::seek(0, 0);
    return Result::ok;
}

int FileStream::openCopy(const char* name)
{
    FilePath copy(name);
    return open(copy.c_str());
}

void FileStream::close()
{
    closeHandle();
}

int FileStream::probe(const char* name)
{
    return Result::ok;
}

int FileStream::probeCopy(const char* name)
{
    FilePath copy(name);
    return probe(copy.c_str());
}

std::int32_t FileStream::size() const
{
    return size_;
}

int FileStream::read(void* buffer, std::int32_t length)
{
    if (!openFlag_ || length < 0) return Result::readError;
    if (length == 0) return Result::ok;
    if (!buffer) return Result::invalidArgument;
    std::int64_t got = platform::readFile(handle_, buffer, length);
    if (got != length) {
        // Keep the handle in step with the position, which a failed read leaves unchanged.
        platform::seekFile(handle_, position_, platform::SeekFrom::start);
        if (got < 0) return Result::readError;
        return got == 0 ? Result::endOfFile : Result::readError;
    }
    position_ += length;
    return Result::ok;
}

int FileStream::seek(std::int64_t offset, int origin)
{
    if (!openFlag_) return Result::notOpen;
    offset = saturate(offset);
    std::int64_t to;
    switch (origin) {
    case 0:
        to = std::max<std::int64_t>(offset, 0);
        break;
    case 1:
        to = std::max<std::int64_t>(position_ + offset, 0);
        break;
    case 2:
        // With a size of 100, offset -30 lands at 70 and offset 5 at 100.
        to = std::max<std::int64_t>(size_ + std::min<std::int64_t>(offset, 0), 0);
        break;
    default:
        return Result::ok; // unknown origin: nothing moves
    }
    // Origins 0 and 1 are not compared with the file size; this cut only keeps the cast to 32 bits
    // in range.
    to = std::min(to, kMaxPosition);
    platform::seekFile(handle_, to, platform::SeekFrom::start);
    position_ = static_cast<std::int32_t>(to);
    return Result::ok;
}

std::int64_t FileStream::tell() const
{
    return openFlag_ ? position_ : 0;
}

// ---- MemoryStream ---------------------------------------------------------------------------

MemoryStream::~MemoryStream()
{
    MemoryStream::release();
}

int MemoryStream::open(const char* name)
{
    close();
    int result = FileStream::open(name);
    if (result != Result::ok) return result;
    // FileStream::size() is the file's length; the unqualified size() would give the block's,
    // still 0 here.
    result = allocate(FileStream::size());
    if (result == Result::ok) {
        // The whole file, read in pieces so that a load told to stop ends soon and its
        // progress moves; everything later parses this block in place.
        const std::int32_t total = FileStream::size();
        std::int32_t done = 0;
        while (result == Result::ok && done < total) {
            if (LoadProgress::stopRequested()) {
                result = Result::cancelled;
                break;
            }
            // A 10 MiB file arrives as pieces of 4, 4 and 2 MiB; an empty one skips the loop and
            // still succeeds.
            const std::int32_t piece = std::min(total - done, kReadPiece);
            result = FileStream::read(owned_ + done, piece);
            done += piece;
            LoadProgress::reportCurrent(0, LoadProgress::kReadShare,
                                        static_cast<std::uint64_t>(done),
                                        static_cast<std::uint64_t>(total));
        }
        if (result == Result::ok) MemoryStream::seek(0, 0);
    }
    // Reached by success, failure and cancellation alike. From here isOpen() is false even though
    // the block is being served.
    closeHandle();
    return result;
}

void MemoryStream::close()
{
    release();
}

std::int32_t MemoryStream::size() const
{
    return length_;
}

int MemoryStream::read(void* buffer, std::int32_t length)
{
    if (!block_) return Result::notOpen;
    if (length < 0 || cursor_ < 0) return Result::readError;
    // The sum is 64-bit. In a block of 100 bytes with the cursor at 90, 10 bytes pass and 11 fail.
    // This precedes the zero-length test, so even an empty read fails while the cursor is past the
    // end.
    if (bounded_ && cursor_ + length > length_) return Result::readError;
    if (length == 0) return Result::ok;
    if (!buffer) return Result::invalidArgument;
    std::memcpy(buffer, block_ + cursor_, static_cast<std::size_t>(length));
    cursor_ += length;
    return Result::ok;
}

int MemoryStream::seek(std::int64_t offset, int origin)
{
    if (!block_) return Result::notOpen;
    offset = saturate(offset);
    switch (origin) {
    case 0:
        cursor_ = offset;
        break;
    case 1:
        // A rejected cursor is kept, so repeated relative seeks could add up; cutting the sum as
        // well stops that.
        cursor_ = saturate(cursor_ + offset);
        break;
    case 2:
        // Unlike the file version, a positive offset is not pulled back to the end: 100 + 5 gives
        // 105, which is rejected below when the block is bounded.
        cursor_ = length_ + offset;
        break;
    default:
        break;
    }
    if (cursor_ < 0 || (bounded_ && cursor_ > length_)) return Result::seekOutside;
    return Result::ok;
}

std::int64_t MemoryStream::tell() const
{
    return block_ ? cursor_ : 0;
}

int MemoryStream::attach(const void* block, std::int32_t length)
{
    // The old block goes before the arguments are checked, so a refused attach leaves nothing
    // attached. For the same reason block must not point into memory this stream owns.
    close();
    release();
    if (!block || length < 0) return Result::invalidArgument;
    block_ = static_cast<const std::uint8_t*>(block);
    length_ = length;
    bounded_ = length != 0;
    ownsBlock_ = 0;
    cursor_ = 0;
    return Result::ok;
}

int MemoryStream::probeMemory(const void* block, std::int32_t length)
{
    return Result::ok;
}

const std::uint8_t* MemoryStream::data() const
{
    return block_;
}

int MemoryStream::allocate(std::int32_t length)
{
    // Releasing first means the old and new blocks never exist together, and a failed allocation
    // leaves the stream without a block. The new bytes are not initialised; the caller fills them.
    release();
    if (length < 0) return Result::blockAllocationFailed;
    // An empty file still gets a (bounded, empty) block, so that reads of it fail cleanly.
    owned_ = new (std::nothrow) std::uint8_t[length > 0 ? static_cast<std::size_t>(length) : 1];
    if (!owned_) return Result::blockAllocationFailed;
    block_ = owned_;
    length_ = length;
    bounded_ = true;
    ownsBlock_ = 1;
    cursor_ = 0;
    return Result::ok;
}

int MemoryStream::release()
{
    // An attached block is only forgotten, never freed. Clearing the pointers makes a second call
    // harmless, which matters because open, attach and allocate can each release more than once.
    // Pointers taken from data() to an owned block are invalid afterwards.
    if (ownsBlock_ && owned_) delete[] owned_;
    owned_ = nullptr;
    block_ = nullptr;
    length_ = 0;
    ownsBlock_ = 0;
    bounded_ = true;
    cursor_ = 0;
    return Result::ok;
}

} // namespace kv9
