// A SoundFont 2 bank as the voice manager and the plug-in hold it: it probes a file, loads it
// through a parser it owns (created on demand) and forwards the preset queries to it.
//
// While loaded, the regions built from it point into the parser's block: closing, probing,
// reopening or destroying the file invalidates them.
#pragma once

#include <cstdint>

#include "soundfont/SoundFontParser.h"

namespace kv9 {

class SoundFontFile : public SoundFontStream {
public:
    SoundFontFile() = default;
    ~SoundFontFile() override;

    // Looks at the file's first 12 bytes: 0 for "RIFF", size, "sfbk"; 12 otherwise; open or
    // read failures as the stream reports them. Unloads the bank first, in every case.
    // Thread: host.
    int probe(const char* name) override;
    // The same on a block: a length of 1 to 11 is refused with 12; 0 stands for a block of
    // unstated length.
    int probeMemory(const void* block, std::int32_t length) override;
    // Probes (first load after construction or close), then loads through a new parser. 0;
    // the probe's or the parser's code; 18 when the parser cannot be created. Thread: host.
    int open(const char* name) override;
    // The same for a caller's block (not copied; it must outlive the bank).
    int attach(const void* block, std::int32_t length) override;
    // Unloads the bank (the parser object stays until the next open). Thread: host.
    void close() override;

    std::int32_t size() const override;
    const std::uint8_t* data() const override;
    int presetCount() const override;

    // Forwarded to the parser; -1 without one. Thread: as SoundFontParser.
    virtual int findPreset(int bank, int bankLsb, int program, int drum,
                           std::uint16_t* outIndex) const;
    virtual int presetName(int bank, int bankLsb, int program, int drum, char* destination) const;
    virtual int buildRegions(int bank, int bankLsb, int program, int drum, float outputRate,
                             Region* regions, int* outCount, int capacity,
                             char* nameDestination) const;

    // 1 after a successful open or attach through this object.
    int isLoaded() const { return fileLoaded_; }
    // -1: not yet probed; 0: probed and is a bank.
    int probeState() const { return probeState_; }
    // The parser, or null (for tests and tools that inspect the chunk table).
    const SoundFontParser* parser() const { return parser_; }

private:
    template <class Load> int load(Load&& loadParser);

    SoundFontParser* parser_ = nullptr; // owned
    int probeState_ = -1;
    int fileLoaded_ = 0;
};

} // namespace kv9
