// Walks a RIFF file held in a stream and reports every chunk to callbacks, without copying any
// chunk data. A derived reader accepts its own form type and records what it needs.
// Thread: the thread that loads a bank.
#pragma once

#include <cstdint>

namespace kv9 {

class FileStream;

// A chunk id or form type: the four bytes of the file read as one little-endian number.
constexpr std::uint32_t fourCC(const char (&id)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(id[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(id[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}

class RiffReader {
public:
    RiffReader() = default;
    RiffReader(const RiffReader&) = delete;
    RiffReader& operator=(const RiffReader&) = delete;
    virtual ~RiffReader() = default;

    // Reads the 12-byte header, checks id and form type, and walks the RIFF chunk's contents.
    // Stream errors (5, 6, 8, 9) and callback results are returned unchanged; 10 when a chunk
    // runs past its parent; 11 for a wrong id or form type. What the callbacks recorded before
    // a failure stays recorded.
    virtual int readRiff(FileStream* stream, void* user);
    // Called for each LIST chunk (start: after its list type; length: its size minus 4).
    virtual int onList(std::uint32_t parentId, std::uint32_t listType, std::uint32_t start,
                       std::uint32_t length, int depth, void* user);
    // Called for each other chunk (start: just after its 8-byte header).
    virtual int onChunk(std::uint32_t parentId, std::uint32_t chunkId, std::uint32_t start,
                        std::uint32_t length, int depth, void* user);
    // Walks the chunks of length bytes from start. Lists nested deeper than kMaxRiffDepth are
    // reported but not entered.
    virtual int walk(std::uint32_t listId, std::uint32_t start, std::uint32_t length, int depth,
                     void* user);
    // Result::ok for "RIFF", else Result::wrongRiff.
    virtual int checkRiffId(std::uint32_t id);
    // Result::wrongRiff for every type: a plain reader accepts no file.
    virtual int checkFormType(std::uint32_t type);

    std::uint32_t riffId() const { return riffId_; }
    std::uint32_t riffSize() const { return riffSize_; }
    std::uint32_t formType() const { return formType_; }

protected:
    // Moves to the chunk after the one just reported: 10 when that lies past the end of the
    // stream, else the seek's code.
    int skipTo(std::uint64_t position);
    // The pad byte after a chunk of size data bytes ending at end, with room bytes of its
    // parent left from the chunk's data on: 1, or 0 when the writer left it out.
    std::uint32_t padAfter(std::uint64_t end, std::uint32_t size, std::uint64_t room);

    std::uint32_t riffId_ = 0;
    std::uint32_t riffSize_ = 0;
    std::uint32_t formType_ = 0;
    FileStream* stream_ = nullptr; // not owned
};

} // namespace kv9
