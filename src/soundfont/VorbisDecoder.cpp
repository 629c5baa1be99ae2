#include "soundfont/VorbisDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace kv9::vorbis {

namespace {

// An open decoder, closed on every way out.
class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size)
    {
        if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return;
        handle_ = stb_vorbis_open_memory(data, static_cast<int>(size), &error_, nullptr);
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

Status decode(const std::uint8_t* data, std::size_t size, int channel, std::int16_t* out,
              std::uint32_t capacity, std::uint32_t& decoded)
{
    decoded = 0;
    const Decoder decoder(data, size);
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
