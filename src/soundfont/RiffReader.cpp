#include "soundfont/RiffReader.h"

#include <cstring>

#include "Capacities.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/Streams.h"

namespace kv9 {

namespace {

// The casts come before the shifts because a byte of 0x80 or more, promoted to a 32-bit int and
// shifted by 24, would not fit. Bytes 04 01 00 00 give 260 on a host of either byte order.
std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint32_t kRiff = fourCC("RIFF");
constexpr std::uint32_t kList = fourCC("LIST");

} // namespace

int RiffReader::readRiff(FileStream* stream, void* user)
{
    stream_ = stream;
    if (!stream) return Result::invalidArgument;
    int result = stream->seek(0, 0);
    if (result != Result::ok) return result;
    std::uint8_t header[12];
    result = stream->read(header, sizeof header);
    if (result != Result::ok) return result;
    riffId_ = le32(header);
    result = checkRiffId(riffId_);
    if (result != Result::ok) return result;
    formType_ = le32(header + 8);
    result = checkFormType(formType_);
    if (result != Result::ok) return result;
    riffSize_ = le32(header + 4);
    // The size counts the form type; a smaller one cannot hold it.
    if (riffSize_ < 4) return Result::chunkOverrun;
    return walk(kRiff, static_cast<std::uint32_t>(stream->tell()), riffSize_ - 4, 0, user);
}

int RiffReader::onList(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, int, void*)
{
    return Result::ok;
}

int RiffReader::onChunk(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, int, void*)
{
    return Result::ok;
}

int RiffReader::walk(std::uint32_t listId, std::uint32_t start, std::uint32_t length, int depth,
                     void* user)
{
    if (!stream_) return Result::invalidArgument;
    int result = stream_->seek(start, 0);
    if (result != Result::ok) return result;
    if (length < 8) return Result::ok;
    for (;;) {
        std::uint8_t header[8];
        result = stream_->read(header, sizeof header);
        if (result != Result::ok) return result;
        length -= 8;
        const std::uint32_t id = le32(header);
        const std::uint32_t size = le32(header + 4);
        std::uint64_t consumed;
        if (id == kList) {
            if (size < 4 || length < 4) return Result::chunkOverrun;
            std::uint8_t type[4];
            result = stream_->read(type, sizeof type);
            if (result != Result::ok) return result;
            length -= 4;
            const std::uint32_t listType = le32(type);
            const auto pos = static_cast<std::uint32_t>(stream_->tell());
            result = onList(listId, listType, pos, size - 4, depth, user);
            if (result != Result::ok) return result;
            // Every level costs a 12-byte header; without a limit a small hostile file could
            // nest deep enough to exhaust the stack.
            if (depth + 1 < kMaxRiffDepth) {
                result = walk(listType, pos, size - 4, depth + 1, user);
                if (result != Result::ok) return result;
            }
            consumed = size - 4 + padAfter(std::uint64_t{pos} + size - 4, size, length + 4);
            result = skipTo(static_cast<std::uint64_t>(pos) + consumed);
            if (result != Result::ok) return result;
        } else {
            const auto pos = static_cast<std::uint32_t>(stream_->tell());
            result = onChunk(listId, id, pos, size, depth, user);
            if (result != Result::ok) return result;
            consumed = size + padAfter(std::uint64_t{pos} + size, size, length);
            result = skipTo(static_cast<std::uint64_t>(pos) + consumed);
            if (result != Result::ok) return result;
        }
        if (length < consumed) return Result::chunkOverrun;
        length -= static_cast<std::uint32_t>(consumed);
        if (length < 8) return Result::ok;
    }
}

std::uint32_t RiffReader::padAfter(std::uint64_t end, std::uint32_t size, std::uint64_t room)
{
    if ((size & 1u) == 0) return 0;
    // Some writers leave the pad byte out (banks in wide use do). A chunk that ends its parent
    // exactly has no room for one. Elsewhere a pad byte is zero; where the byte after the data
    // instead begins a chunk header that fits the parent, and the header one byte later does
    // not, the pad is missing.
    if (room <= size) return 0;
    const std::int64_t size64 = stream_->size();
    if (size64 > 0 && end + 9 > static_cast<std::uint64_t>(size64)) return 1;
    std::uint8_t next[9];
    if (stream_->seek(static_cast<std::int64_t>(end), 0) != Result::ok ||
        stream_->read(next, sizeof next) != Result::ok)
        return 1;
    if (next[0] == 0) return 1;
    auto plausible = [](const std::uint8_t* header, std::uint64_t left) {
        for (int i = 0; i < 4; ++i)
            if (header[i] < 0x20 || header[i] > 0x7E) return false;
        return left >= 8 && le32(header + 4) <= left - 8;
    };
    const std::uint64_t after = room - size;
    return plausible(next, after) && !plausible(next + 1, after - 1) ? 0 : 1;
}

int RiffReader::skipTo(std::uint64_t position)
{
    // The file is every chunk's outermost parent: a chunk that runs past its end (a cut file)
    // overruns like one that runs past its list. A stream of unstated size cannot tell.
    const std::int64_t size = stream_->size();
    if (size > 0 && position > static_cast<std::uint64_t>(size)) return Result::chunkOverrun;
    return stream_->seek(static_cast<std::int64_t>(position), 0);
}

int RiffReader::checkRiffId(std::uint32_t id)
{
    return id == kRiff ? Result::ok : Result::wrongRiff;
}

int RiffReader::checkFormType(std::uint32_t)
{
    return Result::wrongRiff;
}

} // namespace kv9
