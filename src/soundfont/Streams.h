// Byte streams under the SoundFont reader: FileStream reads a disk file through the platform
// layer; MemoryStream loads a whole file into one block (or serves a block its caller owns) and
// is what every later reader walks, so a bank is read from disk once and then parsed in place.
//
// Every operation returns a result code of soundfont/ResultCodes.h (Result); nothing throws.
// Thread: a stream belongs to its owner and is used by one thread at a time (the thread that
// loads a bank: the host's thread for parameters and chunks).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Capacities.h"
#include "platform/FileInput.h"

namespace kv9 {

// A path of at most kPathLength - 1 characters held in its own buffer, or a borrowed pointer
// to a caller's string.
class FilePath {
public:
    FilePath() { buffer_[0] = 0; }
    // Copies name, cutting it after kPathLength - 1 characters. A null name is the empty path.
    explicit FilePath(const char* name) { assign(name); }

    void assign(const char* name);
    // Refers to the caller's string without copying it; the string must outlive the FilePath.
    void borrow(const char* name) { borrowed_ = name; }

    const char* c_str() const { return borrowed_ ? borrowed_ : buffer_; }

    // Writes the file name and extension (the last part after '/' or '\\', without a drive
    // prefix such as "C:") into destination, which holds kFileNameLength bytes; longer names
    // are cut and always terminated.
    void fileNameOf(char* destination) const;

private:
    char buffer_[kPathLength];
    const char* borrowed_ = nullptr;
};

// The file-name part of a path, as FilePath::fileNameOf.
void fileNameOf(const char* path, char* destination);

class FileStream {
public:
    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    virtual ~FileStream();

    // Opens name for reading (closing what was open first). 0, or 1 when the file cannot be
    // opened (also when it is larger than 2 GB - 1, which a 32-bit size cannot describe).
    virtual int open(const char* name);
    // open with a copy of name cut to kPathLength - 1 characters.
    virtual int openCopy(const char* name);
    virtual void close();
    // Checks a file before it is opened; a plain stream accepts everything (0).
    virtual int probe(const char* name);
    virtual int probeCopy(const char* name);
    // Byte length of the file taken at open.
    virtual std::int32_t size() const;
    // Reads exactly length bytes: 0; not open: 5; failed or short read: 5, or 6 when no byte
    // arrived (end of file). A failed read leaves the position where it was.
    virtual int read(void* buffer, std::int32_t length);
    // origin 0: from the start (negative offsets land at 0); 1: from the current position
    // (never before 0); 2: from the end (positive offsets land at the end). Not open: 9,
    // otherwise 0. An unknown origin leaves the position.
    virtual int seek(std::int64_t offset, int origin);
    // Current position; 0 when closed.
    virtual std::int64_t tell() const;

    bool isOpen() const { return openFlag_ != 0; }
    int loaded() const { return loaded_; }

protected:
    // Gives the handle back and clears the open flag (the non-virtual part of close).
    void closeHandle();

    platform::FileHandle handle_ = platform::kInvalidFile;
    std::int32_t openFlag_ = 0;
    std::int32_t size_ = 0;
    std::int32_t position_ = 0;
    // Set by the SoundFont classes once a bank has been parsed; the streams never set it.
    std::int32_t loaded_ = 0;
};

class MemoryStream : public FileStream {
public:
    MemoryStream() = default;
    ~MemoryStream() override;

    // Loads the whole file into an owned block (one read), then serves the block. The file
    // handle is given back in every case. Codes of FileStream::open and read, 13 when the
    // block cannot be allocated.
    int open(const char* name) override;
    void close() override;
    std::int32_t size() const override;
    // No block: 9. Outside the block (or a cursor before its start): 5, cursor unchanged.
    int read(void* buffer, std::int32_t length) override;
    // No block: 9. A cursor before the start or past the end of the block: 8, and the cursor
    // stays at the rejected place, so the next read fails until a good seek. Seeking exactly
    // to the end is allowed.
    int seek(std::int64_t offset, int origin) override;
    std::int64_t tell() const override;

    // Serves the caller's block without copying it; the block must outlive the stream's use
    // of it. Null block (or negative length): 22. Length 0 stands for a block of unstated
    // length: reads are not compared with an end and the caller guarantees the data is there.
    virtual int attach(const void* block, std::int32_t length);
    // Checks a block before it is attached; a plain stream accepts everything (0).
    virtual int probeMemory(const void* block, std::int32_t length);
    virtual const std::uint8_t* data() const;
    // Replaces the block by a new owned block of length bytes: 0, or 13 when allocation fails.
    virtual int allocate(std::int32_t length);
    // Gives the block up (freed when owned). 0.
    virtual int release();

protected:
    // True when reads are checked against length_ (every block except one attached with
    // length 0).
    bool bounded() const { return bounded_; }
    // Lets a reader that has learned the true length of an unstated block bound it.
    void boundBlock(std::int32_t length)
    {
        length_ = length;
        bounded_ = true;
    }

private:
    std::uint8_t* owned_ = nullptr;
    const std::uint8_t* block_ = nullptr;
    std::int32_t length_ = 0;
    std::int32_t ownsBlock_ = 0;
    bool bounded_ = true;
    // Offset of the next byte to read from the block's start (may be outside after a
    // rejected seek).
    std::int64_t cursor_ = 0;
};

} // namespace kv9
