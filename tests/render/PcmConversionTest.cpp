// The Windows kv9-render converts float samples to 16 and 24 bits itself; the Linux build has
// libsndfile do it. Both must write the same integers, so the conversion is checked here
// against libsndfile's own output for the same samples: edges, ties, clipping and noise; and
// so are the bytes the Linux writer packs them into.
#include "../../tools/render/PcmConversion.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// libsndfile writing into memory: a WAV file of `bits`-bit samples, read back as integers.
struct MemoryFile {
    // The WAV file image; the writer and the later reader work on the same object through the
    // callbacks below.
    std::vector<unsigned char> bytes;
    sf_count_t at = 0;
};

sf_count_t fileLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t fileSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // The target is not checked against the length: fileRead gives nothing when the position is
    // past the end, and fileWrite fills any gap with zeros.
    f->at = whence == SEEK_SET   ? offset
            : whence == SEEK_CUR ? f->at + offset
                                 : fileLength(user) + offset;
    return f->at;
}
sf_count_t fileRead(void* to, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // A read is cut to what is left and never falls below zero; with 10 bytes held and the
    // position at 8, a request for 4 gives 2. The short count tells libsndfile that the data has
    // ended.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, fileLength(user) - f->at));
    std::memcpy(to, f->bytes.data() + f->at, static_cast<std::size_t>(n));
    f->at += n;
    return n;
}
sf_count_t fileWrite(const void* from, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // Grows only when the write passes the end, so going back to rewrite the header leaves the
    // samples after it in place.
    if (f->at + count > fileLength(user)) f->bytes.resize(static_cast<std::size_t>(f->at + count));
    std::memcpy(f->bytes.data() + f->at, from, static_cast<std::size_t>(count));
    f->at += count;
    return count;
}
sf_count_t fileTell(void* user)
{
    return static_cast<MemoryFile*>(user)->at;
}

// Writes the samples as a WAV file into memory, then opens the same bytes for reading, so the
// integers returned are those stored in the file.
std::vector<std::int32_t> libsndfileConverts(const std::vector<float>& samples, int bits)
{
    MemoryFile memory;
    // The callbacks are matched by position: length, seek, read, write, tell. Each gets &memory
    // back as its user pointer.
    SF_VIRTUAL_IO io{fileLength, fileSeek, fileRead, fileWrite, fileTell};
    SF_INFO info{};
    info.samplerate = 44100;
    // With one channel a frame is one sample, so the frame count for writing equals the item count
    // for reading.
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    EXPECT_NE(out, nullptr);
    // Without clipping, samples beyond full scale may wrap round to the other sign.
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the header's sizes, so it has to come before the bytes are read.
    sf_close(out);
    memory.at = 0;
    SF_INFO read{};
    SNDFILE* in = sf_open_virtual(&io, SFM_READ, &read, &memory);
    EXPECT_NE(in, nullptr);
    std::vector<std::int32_t> values(samples.size());
    sf_read_int(in, values.data(), static_cast<sf_count_t>(values.size())); // left-justified
    sf_close(in);
    // Brings the value down to its own range with the sign kept: a 16-bit -1 arrives as 0xFFFF0000
    // and becomes -1 again.
    for (std::int32_t& v : values)
        v >>= 32 - bits;
    return values;
}

TEST(PcmConversion, WritesWhatLibsndfileWrites)
{
    std::vector<float> samples = {0.0f,
                                  -0.0f,
                                  1.0f,
                                  -1.0f,
                                  1.5f,
                                  -1.5f,
                                  0.99999f,
                                  -0.99999f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  1.0e-9f,
                                  -1.0e-9f};
    // Both divisors are powers of two, so the ties are exact in a float: k = 5 gives 5.5 steps of
    // 16 bits, then 5.5 steps of 24 bits. The odd stride visits even and odd k, which shows how
    // ties are rounded, and the ends reach about 1.22, past full scale.
    for (int k = -40000; k <= 40000; k += 7) { // halfway between 16-bit and 24-bit steps
        samples.push_back((static_cast<float>(k) + 0.5f) / 32768.0f);
        samples.push_back((static_cast<float>(k) + 0.5f) / 8388608.0f);
    }
    std::mt19937 random(7);
    // A fifth of this range lies beyond full scale, so clipping is met often; the copy scaled by
    // 1.0e-3 stays within about 41 steps of 16 bits.
    std::uniform_real_distribution<float> level(-1.25f, 1.25f);
    for (int i = 0; i < 200000; ++i) {
        const float v = level(random);
        samples.push_back(v);
        samples.push_back(v * 1.0e-3f);
    }
    for (const int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        const std::vector<std::int32_t> expected = libsndfileConverts(samples, bits);
        // Counts every mismatch but reports the first five, since the increment runs only when the
        // values differ.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (kv9::render::pcmSample(samples[i], bits) != expected[i] && differing++ < 5)
                ADD_FAILURE() << samples[i] << ": " << kv9::render::pcmSample(samples[i], bits)
                              << " here, " << expected[i] << " from libsndfile";
        EXPECT_EQ(differing, 0u);
        // The packed bytes the writer hands on, from every start in a vector's width (the
        // vector steps and the samples after them).
        const int width = bits / 8;
        // Each start also shortens the run by one sample, so the length left over after whole
        // vectors changes with it.
        for (std::size_t offset = 0; offset < 9; ++offset) {
            const std::size_t count = samples.size() - offset;
            std::vector<unsigned char> packed(count * static_cast<std::size_t>(width));
            kv9::render::packPcm(samples.data() + offset, count, width, packed.data());
            differing = 0;
            for (std::size_t i = 0; i < count; ++i) {
                // Rebuilt with the lowest byte first: FF FF FF at 24 bits gives 0x00FFFFFF, which
                // the two shifts turn into -1.
                std::uint32_t value = 0;
                for (int b = 0; b < width; ++b)
                    value |= std::uint32_t{packed[i * static_cast<std::size_t>(width) +
                                                  static_cast<std::size_t>(b)]}
                             << (8 * b);
                // Sign-extended from its top byte.
                const auto packedValue =
                    static_cast<std::int32_t>(value << (32 - bits)) >> (32 - bits);
                if (packedValue != expected[i + offset] && differing++ < 5)
                    ADD_FAILURE() << samples[i + offset] << ": packed " << packedValue << ", "
                                  << expected[i + offset] << " from libsndfile";
            }
            EXPECT_EQ(differing, 0u) << "from sample " << offset;
        }
    }
}

} // namespace
