// The bank's records as they lie in the file: little-endian and packed, read in place byte by
// byte (no alignment is assumed). Every accessor takes an index below the table's count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "soundfont/SoundFontParser.h"

namespace kv9::record {

constexpr std::uint32_t kPresetHeaderSize = 38;
constexpr std::uint32_t kBagSize = 4;
constexpr std::uint32_t kModulatorSize = 10;
constexpr std::uint32_t kGeneratorSize = 4;
constexpr std::uint32_t kInstrumentSize = 22;
constexpr std::uint32_t kSampleHeaderSize = 46;
constexpr int kNameLength = 20;

inline std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct PresetHeader {
    std::uint16_t preset;
    std::uint16_t bank;
    std::uint16_t bagIndex;
};

inline PresetHeader presetHeader(const ChunkRef& phdr, unsigned i)
{
    const std::uint8_t* p = phdr.data + std::size_t{i} * kPresetHeaderSize;
    return {le16(p + 20), le16(p + 22), le16(p + 24)};
}

// The first generator (or instrument bag) index of a bag (or instrument) record.
inline std::uint16_t bagGenerator(const ChunkRef& bag, unsigned i)
{
    return le16(bag.data + std::size_t{i} * kBagSize);
}
inline std::uint16_t instrumentBag(const ChunkRef& inst, unsigned i)
{
    return le16(inst.data + std::size_t{i} * kInstrumentSize + 20);
}

struct GeneratorRecord {
    std::uint16_t number;
    std::int16_t amount;
};

inline GeneratorRecord generator(const ChunkRef& gen, unsigned i)
{
    const std::uint8_t* p = gen.data + std::size_t{i} * kGeneratorSize;
    return {le16(p), static_cast<std::int16_t>(le16(p + 2))};
}

struct SampleHeader {
    std::uint32_t start, end, loopStart, loopEnd;
    std::uint32_t sampleRate;
    std::uint8_t originalKey;
    std::int8_t pitchCorrection;
    std::uint16_t sampleLink, sampleType;
};

inline SampleHeader sampleHeader(const ChunkRef& shdr, unsigned i)
{
    const std::uint8_t* p = shdr.data + std::size_t{i} * kSampleHeaderSize;
    return {le32(p + 20),
            le32(p + 24),
            le32(p + 28),
            le32(p + 32),
            le32(p + 36),
            p[40],
            static_cast<std::int8_t>(p[41]),
            le16(p + 42),
            le16(p + 44)};
}

// Copies a preset's name (at most 20 characters, terminated) into destination (21 bytes).
inline void copyPresetName(const ChunkRef& phdr, unsigned i, char* destination)
{
    const std::uint8_t* p = phdr.data + std::size_t{i} * kPresetHeaderSize;
    int n = 0;
    while (n < kNameLength && p[n] != 0) {
        destination[n] = static_cast<char>(p[n]);
        ++n;
    }
    destination[n] = 0;
}

} // namespace kv9::record
