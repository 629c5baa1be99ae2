// The Ogg Vorbis streams that SoundFont 3 banks keep their samples in: what a stream holds, and
// its decoding into the 16-bit points the voices play. Loading thread only (a decoder allocates
// while it sets itself up); nothing here is ever called on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv9::vorbis {

// The codec a compressed sample's stream was written with, as its first bytes tell.
enum class Codec { vorbis, flac, opus, notOgg };

// Looks at the stream's first page (or, for FLAC, its native signature).
Codec identify(const std::uint8_t* data, std::size_t size);

struct StreamInfo {
    int channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t frames = 0; // the length its last page declares, in frames
};

enum class Status { ok, damaged, outOfMemory };

// Reads the stream's channels and rate from its identification header and its declared length
// from its last whole page, without setting a decoder up. damaged when either cannot be read.
Status inspect(const std::uint8_t* data, std::size_t size, StreamInfo& info);

// The memory every decoder of one load works in: the decoder takes nothing from the heap, so a
// stream that fails half-way through its setup leaves nothing behind, and a hostile one cannot
// ask for more than kMaxSize. Grows as streams need it; reused from stream to stream.
class Workspace {
public:
    static constexpr std::size_t kInitialSize = std::size_t{1} << 20;
    static constexpr std::size_t kMaxSize = std::size_t{64} << 20;

    char* data() { return memory_.data(); }
    std::size_t size() const { return memory_.size(); }
    // Makes room for at least bytes (at most kMaxSize); false when it cannot be had.
    bool reserve(std::size_t bytes);

    // The stream as the decoder is given it (its comment header emptied).
    std::vector<std::uint8_t> stream;

private:
    std::vector<char> memory_;
};

// Decodes one channel of the stream into out, which holds capacity points; decoded receives the
// number of frames the stream delivered (all of them are counted, even beyond capacity). damaged
// when the decoder stops on an error; outOfMemory when its setup needs more than the workspace
// can grow to.
Status decode(const std::uint8_t* data, std::size_t size, int channel, std::int16_t* out,
              std::uint32_t capacity, std::uint32_t& decoded, Workspace& workspace);

} // namespace kv9::vorbis
