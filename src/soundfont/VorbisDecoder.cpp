#include "soundfont/VorbisDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace kv9::vorbis {

namespace {

// An open decoder working in a workspace, closed on every way out.
class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size, Workspace& workspace)
    {
        if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return;
        // A setup that does not fit is tried again in a workspace four times the size.
        for (std::size_t want = Workspace::kInitialSize;; want *= 4) {
            if (!workspace.reserve(want)) {
                error_ = VORBIS_outofmem;
                return;
            }
            stb_vorbis_alloc arena{workspace.data(), static_cast<int>(workspace.size())};
            handle_ = stb_vorbis_open_memory(data, static_cast<int>(size), &error_, &arena);
            if (handle_ || error_ != VORBIS_outofmem || workspace.size() >= Workspace::kMaxSize)
                return;
            want = std::max(want, workspace.size());
        }
    }
    ~Decoder()
    {
        if (handle_) stb_vorbis_close(handle_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    stb_vorbis* get() const { return handle_; }
    Status failure() const
    {
        return error_ == VORBIS_outofmem ? Status::outOfMemory : Status::damaged;
    }

private:
    stb_vorbis* handle_ = nullptr;
    int error_ = VORBIS__no_error;
};

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int16_t toPoint(float x)
{
    const long v = std::lrint(x * 32768.0f);
    return static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767));
}

// One Ogg page inside a stream: where it starts, its segment table and its body.
struct Page {
    std::size_t segments = 0, body = 0, end = 0;
};

bool readPage(const std::uint8_t* data, std::size_t size, std::size_t at, Page& page)
{
    if (at + 27 > size || std::memcmp(data + at, "OggS", 4) != 0 || data[at + 4] != 0) return false;
    const std::size_t count = data[at + 26];
    page.segments = at + 27;
    page.body = page.segments + count;
    if (page.body > size) return false;
    std::size_t length = 0;
    for (std::size_t k = 0; k < count; ++k)
        length += data[page.segments + k];
    page.end = page.body + length;
    return page.end <= size;
}

// Writes packets as Ogg pages (lacing, continuation flags, granule 0, no checksum, which the
// decoder does not read) after the bytes already in out.
void writeHeaderPages(const std::vector<std::vector<std::uint8_t>>& packets,
                      const std::uint8_t* serial, std::vector<std::uint8_t>& out)
{
    std::vector<std::uint8_t> lacing, body;
    for (const auto& packet : packets) {
        // Runs of 255 and one shorter value (0 when the size is a multiple of 255).
        for (std::size_t left = packet.size();; left -= 255) {
            const std::size_t n = std::min<std::size_t>(left, 255);
            lacing.push_back(static_cast<std::uint8_t>(n));
            if (n < 255) break;
        }
        body.insert(body.end(), packet.begin(), packet.end());
    }
    std::uint32_t sequence = 1;
    bool continued = false;
    for (std::size_t first = 0, bodyAt = 0; first < lacing.size(); ++sequence) {
        const std::size_t count = std::min<std::size_t>(lacing.size() - first, 255);
        // "OggS", version 0, flags, granule 0, serial, sequence, checksum 0, segment count.
        std::uint8_t header[27] = {'O', 'g', 'g', 'S'};
        header[5] = continued ? 1 : 0;
        std::memcpy(header + 14, serial, 4);
        header[18] = static_cast<std::uint8_t>(sequence);
        header[19] = static_cast<std::uint8_t>(sequence >> 8);
        header[26] = static_cast<std::uint8_t>(count);
        out.insert(out.end(), header, header + 27);
        std::size_t length = 0;
        for (std::size_t k = first; k < first + count; ++k)
            length += lacing[k];
        out.insert(out.end(), lacing.begin() + static_cast<std::ptrdiff_t>(first),
                   lacing.begin() + static_cast<std::ptrdiff_t>(first + count));
        out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(bodyAt),
                   body.begin() + static_cast<std::ptrdiff_t>(bodyAt + length));
        continued = lacing[first + count - 1] == 255;
        first += count;
        bodyAt += length;
    }
}

// The stream with its comment header replaced by an empty one, in out; false when its header
// pages are not laid out as a Vorbis stream lays them out. The decoder's reading of comments
// trusts the lengths they state; nothing here needs the comments, so it never sees them.
bool withPlainComments(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
    // The identification header fills the first page alone; the comment and setup headers
    // follow, ending a page of their own before the first audio packet.
    Page page;
    if (!readPage(data, size, 0, page) || page.body != page.segments + 1 ||
        data[page.segments] == 255)
        return false;
    const std::size_t firstPageEnd = page.end;
    std::vector<std::vector<std::uint8_t>> packets(2);
    std::size_t done = 0, at = page.end;
    while (done < 2) {
        if (!readPage(data, size, at, page)) return false;
        const std::size_t count = page.body - page.segments;
        std::size_t from = page.body;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t lace = data[page.segments + k];
            if (done >= 2) return false; // an audio packet shares the setup's page
            packets[done].insert(packets[done].end(), data + from, data + from + lace);
            from += lace;
            if (lace < 255) ++done;
        }
        at = page.end;
    }
    // A comment header naming no vendor and no comment, with its framing bit.
    packets[0] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    out.clear();
    out.insert(out.end(), data, data + firstPageEnd);
    writeHeaderPages(packets, data + 14, out);
    out.insert(out.end(), data + at, data + size);
    return true;
}

} // namespace

Codec identify(const std::uint8_t* data, std::size_t size)
{
    if (size >= 4 && std::memcmp(data, "fLaC", 4) == 0) return Codec::flac;
    // An Ogg page: "OggS", version, flags, position, serial, sequence, checksum, then the
    // segment count and table; the first packet names the codec.
    if (size < 27 || std::memcmp(data, "OggS", 4) != 0) return Codec::notOgg;
    const std::size_t packet = 27 + std::size_t{data[26]};
    auto starts = [&](const char* magic, std::size_t n) {
        return packet + n <= size && std::memcmp(data + packet, magic, n) == 0;
    };
    if (starts("\x01vorbis", 7)) return Codec::vorbis;
    if (starts("\x7f"
               "FLAC",
               5))
        return Codec::flac;
    if (starts("OpusHead", 8)) return Codec::opus;
    return Codec::notOgg;
}

Status inspect(const std::uint8_t* data, std::size_t size, StreamInfo& info)
{
    // Read from the pages themselves: setting a decoder up costs as much as a fifth of decoding
    // a short sample, and decode sets one up anyway.
    info = StreamInfo{};
    if (identify(data, size) != Codec::vorbis) return Status::damaged;
    // The identification header: packet type, "vorbis", version, channels, rate.
    const std::size_t packet = 27 + std::size_t{data[26]};
    if (packet + 16 > size || le32(data + packet + 7) != 0) return Status::damaged;
    info.channels = data[packet + 11];
    info.rate = le32(data + packet + 12);
    // The length: the position of the last whole page that ends a packet.
    for (std::size_t at = size >= 27 ? size - 27 : 0;; --at) {
        if (std::memcmp(data + at, "OggS", 4) == 0 && data[at + 4] == 0) {
            const std::size_t segments = data[at + 26];
            std::size_t end = at + 27 + segments;
            if (end <= size)
                for (std::size_t k = 0; k < segments; ++k)
                    end += data[at + 27 + k];
            const std::uint64_t position =
                std::uint64_t{le32(data + at + 6)} | std::uint64_t{le32(data + at + 10)} << 32;
            if (end <= size && position != ~std::uint64_t{0}) {
                if (position == 0 || position > 0xFFFFFFFFu) return Status::damaged;
                info.frames = static_cast<std::uint32_t>(position);
                break;
            }
        }
        if (at == 0) return Status::damaged;
    }
    if (info.channels <= 0 || info.rate == 0) return Status::damaged;
    return Status::ok;
}

bool Workspace::reserve(std::size_t bytes)
{
    bytes = std::min(bytes, kMaxSize);
    if (memory_.size() >= bytes) return true;
    try {
        std::vector<char>(bytes).swap(memory_);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Status decode(const std::uint8_t* data, std::size_t size, int channel, std::int16_t* out,
              std::uint32_t capacity, std::uint32_t& decoded, Workspace& workspace)
{
    decoded = 0;
    try {
        if (!withPlainComments(data, size, workspace.stream)) return Status::damaged;
    } catch (const std::bad_alloc&) {
        return Status::outOfMemory;
    }
    const Decoder decoder(workspace.stream.data(), workspace.stream.size(), workspace);
    if (!decoder.get()) return decoder.failure();
    for (;;) {
        int channels = 0;
        float** frame = nullptr;
        const int n = stb_vorbis_get_frame_float(decoder.get(), &channels, &frame);
        if (n <= 0) break;
        if (channel >= channels) return Status::damaged;
        const float* points = frame[channel];
        const std::uint32_t room = decoded < capacity ? capacity - decoded : 0;
        const std::uint32_t kept = std::min(static_cast<std::uint32_t>(n), room);
        for (std::uint32_t i = 0; i < kept; ++i)
            out[decoded + i] = toPoint(points[i]);
        decoded += static_cast<std::uint32_t>(n);
    }
    const int error = stb_vorbis_get_error(decoder.get());
    if (error == VORBIS_outofmem) return Status::outOfMemory;
    if (error != VORBIS__no_error && error != VORBIS_need_more_data) return Status::damaged;
    return Status::ok;
}

} // namespace kv9::vorbis
