// Writes small, exact SoundFont 2 banks from a short description, in memory or to a file.
//
//   using namespace kv9::test;
//   SoundFontBuilder b;
//   int s = b.addSample({.name = "sine", .rate = 44100, .rootKey = 69,
//                        .data = sine(440.0, 44100, 4410), .loopStart = 100, .loopEnd = 4000});
//   int i = b.addInstrument({.name = "lead", .zones = {
//       {.generators = {keyRange(0, 59), {gen::pan, -500}}, .sample = s},
//       {.generators = {keyRange(60, 127), {gen::sampleModes, 1}}, .sample = s}}});
//   b.addPreset({.name = "Lead", .bank = 0, .program = 80, .zones = {
//       {.generators = {{gen::coarseTune, 2}}},                // no instrument: a global zone
//       {.generators = {keyRange(60, 72)}, .instrument = i}}});
//   std::vector<std::uint8_t> bank = b.build();               // or b.writeFile(path)
//
// Generators are written in the order given; a zone's terminal generator (instrument or
// sampleID) follows them when the zone names one. Indexes are written as given, so a test can
// name an instrument or sample that does not exist. Each sample's points are followed by 46
// zero points, as bank editors write them; loop points are relative to the sample's first
// point. The raw header fields can be overridden to describe broken banks. A sample given a
// compressed stream makes a SoundFont 3 bank (see SampleDesc::stream).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "soundfont/ZoneGenerators.h"

namespace kv9::test {

using kv9::rangeAmount;
namespace gen = kv9::gen;

// One generator record.
struct Generator {
    std::uint16_t number;
    std::int16_t amount;
};

inline Generator keyRange(unsigned low, unsigned high)
{
    return {gen::keyRange, rangeAmount(low, high)};
}
inline Generator velRange(unsigned low, unsigned high)
{
    return {gen::velRange, rangeAmount(low, high)};
}

struct ZoneDesc {
    std::vector<Generator> generators{};
    int instrument = -1; // preset zones: instrument index, -1 = none (a global zone)
    int sample = -1;     // instrument zones: sample index, -1 = none (a global zone)
};

struct InstrumentDesc {
    std::string name = "instrument";
    std::vector<ZoneDesc> zones{};
};

struct PresetDesc {
    std::string name = "preset";
    std::uint16_t bank = 0;
    std::uint16_t program = 0;
    std::vector<ZoneDesc> zones{};
};

struct SampleDesc {
    std::string name = "sample";
    std::uint32_t rate = 44100;
    std::uint8_t rootKey = 60;
    std::int8_t correction = 0; // cents
    std::vector<std::int16_t> data = std::vector<std::int16_t>(64, 0);
    std::uint32_t loopStart = 0; // relative to the first point
    std::uint32_t loopEnd = 0;   // relative to the first point; 0 = the end of the data
    std::uint16_t link = 0;
    std::uint16_t type = 1; // mono
    // SoundFont 3: the sample's compressed stream (encodeVorbis), written into the sample chunk
    // in place of its points. Its header's start and end then give the stream's byte range, its
    // loops count frames from the sample's first one (data still gives the length a loop end of
    // 0 stands for), and its type gains the compressed flag 0x10.
    std::vector<std::uint8_t> stream{};
    // A sample whose stream this one shares (the other half of a stereo stream), -1: none.
    int streamOf = -1;
    // Raw header values (absolute, in points of the whole sample chunk, or bytes for a
    // compressed sample) replacing the computed ones, for broken banks.
    std::optional<std::uint32_t> headerStart{}, headerEnd{}, headerLoopStart{}, headerLoopEnd{};
};

// A chunk placed as it stands inside a list (for unknown or duplicated chunks).
struct RawChunk {
    std::string list; // "INFO", "sdta" or "pdta"
    std::string id;   // four characters
    std::vector<std::uint8_t> data{};
};

class SoundFontBuilder {
public:
    // Each returns the index of what it added.
    int addSample(SampleDesc sample);
    int addInstrument(InstrumentDesc instrument);
    int addPreset(PresetDesc preset);

    SoundFontBuilder& bankName(std::string name);
    // The ifil version written; by default 3.1 when a sample is compressed, else 2.1.
    SoundFontBuilder& version(std::uint16_t major, std::uint16_t minor);
    // Extra chunks, written after the standard ones of their list.
    SoundFontBuilder& addRawChunk(RawChunk chunk);
    // Leave out a standard chunk (for example "phdr" or "smpl").
    SoundFontBuilder& omitChunk(std::string id);

    // The whole bank file.
    std::vector<std::uint8_t> build() const;
    // Writes build() to path; false when the file cannot be written.
    bool writeFile(const std::string& path) const;
    // Writes build() to a file of this name in the test's temporary folder; its path.
    std::string writeTemp(const std::string& fileName) const;

    // Where the first sample point of sample i lies in the sample chunk, in points (for a
    // compressed sample, half the byte offset of its stream).
    std::uint32_t sampleOffset(int sample) const;

    // A ready bank: preset (bank 0, program 0) "Sine" playing one looped sine of frequency
    // Hz at rootKey over every key, length points at rate Hz.
    static SoundFontBuilder sineBank(double frequency = 440.0, std::uint8_t rootKey = 69,
                                     std::uint32_t rate = 44100, std::uint32_t length = 4410);

private:
    std::vector<SampleDesc> samples_;
    std::vector<InstrumentDesc> instruments_;
    std::vector<PresetDesc> presets_;
    std::vector<RawChunk> raw_;
    std::vector<std::string> omitted_;
    std::string bankName_ = "kv-9 test bank";
    std::optional<std::pair<std::uint16_t, std::uint16_t>> version_{};
};

// amplitude * sin(2 pi frequency n / rate) for n in 0..count-1, rounded.
std::vector<std::int16_t> sine(double frequency, std::uint32_t rate, std::uint32_t count,
                               double amplitude = 16000.0);

// Byte offset of the data of the first chunk with this id in a built bank (searched through
// the lists), or -1.
long chunkDataOffset(const std::vector<std::uint8_t>& bank, const char* id);
// Little-endian patching of a built bank.
void putU16(std::vector<std::uint8_t>& bank, std::size_t offset, std::uint16_t value);
void putU32(std::vector<std::uint8_t>& bank, std::size_t offset, std::uint32_t value);

} // namespace kv9::test
