// The loaded SoundFont 2 bank: one memory block holding the whole file, walked once, and a
// table of where each chunk the player reads lies inside it. Records are read in place in
// their file layout. Plain 16-bit banks are not converted at load time; a bank whose samples
// are compressed (SoundFont 3, Ogg Vorbis) is decoded once, at load, into a block of 16-bit
// points of its own, and its sample headers are rewritten to point into it, so everything after
// the load reads it exactly as a 16-bit bank; its tables are copied out and the file's image is
// let go (size() and data() are then 0 and null).
#pragma once

#include <string>

#include <cstdint>
#include <string>
#include <vector>

#include "Capacities.h"
#include "soundfont/RiffReader.h"
#include "soundfont/Streams.h"

namespace kv9 {

struct Region;

// A stream that knows it holds a bank: its name and, from the parser on, its presets.
class SoundFontStream : public MemoryStream {
public:
    SoundFontStream() { bankName_[0] = 0; }

    // Number of presets; 0 at this level.
    virtual int presetCount() const { return 0; }

    // The bank name from INAM (at most 127 characters), empty when the bank has none.
    const char* bankName() const { return bankName_; }
    // The bank's copyright (ICOP) and comment (ICMT) as stored (at most kInfoTextLength bytes,
    // up to the first zero), empty when the bank has none.
    static constexpr std::size_t kInfoTextLength = 1024;
    const std::string& copyright() const { return copyright_; }
    const std::string& comment() const { return comment_; }

protected:
    char bankName_[kBankNameLength];
    std::string copyright_;
    std::string comment_;
};

// The chunks the player reads, in table order.
enum class ChunkKind { smpl, phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr, count };

// Where one chunk lies in the loaded block.
struct ChunkRef {
    const std::uint8_t* data = nullptr; // null when the chunk was not seen
    std::uint16_t count = 0;            // byte size / record size, cut to 16 bits (smpl: 0)
    std::uint32_t size = 0;             // byte size
};

class SoundFontParser : public SoundFontStream, public RiffReader {
public:
    SoundFontParser() = default;
    ~SoundFontParser() override;

    // Loads the whole file and parses it. Stream codes (1, 5, 6, 13), 10 for broken chunk
    // nesting, 11 for a file that is not RIFF "sfbk", 40 for compressed samples that cannot be
    // decoded (13 when their decoded points cannot be allocated). On failure nothing stays
    // loaded and loadFailure() may say more. Thread: host or loader (file loading); decoding a
    // compressed bank takes seconds and is never asked of the audio thread.
    int open(const char* name) override;
    // Serves and parses a caller's block (not copied; it must outlive the parser). Length 0
    // stands for a block of unstated length: the bank's own RIFF size then bounds it.
    int attach(const void* block, std::int32_t length) override;
    // Releases the block and forgets every chunk.
    void close() override;
    int checkFormType(std::uint32_t type) override;
    int onChunk(std::uint32_t parentId, std::uint32_t chunkId, std::uint32_t start,
                std::uint32_t length, int depth, void* user) override;

    // phdr records minus the terminal one; -1 when the bank has no phdr chunk.
    // Thread: any (reads only).
    int presetCount() const override;

    // The preset a bank and program select: Result::nothingToActOn when nothing is loaded;
    // Result::presetNotFound for a non-zero bank LSB, a drum request with a non-zero bank, or no
    // match. A drum request searches bank 128. The first match in file order wins. A binary search
    // in the table of presets sorted at load time (a scan of the headers only when that table could
    // not be had). Allocates nothing. Thread: host or audio.
    virtual int findPreset(int bank, int bankLsb, int program, int drum,
                           std::uint16_t* outIndex) const;
    // Writes the preset's name (at most 20 characters, terminated) into destination, which
    // holds at least 21 bytes. Codes as findPreset; on failure destination is untouched.
    virtual int presetName(int bank, int bankLsb, int program, int drum, char* destination) const;
    // Resolves the preset into at most capacity caller-owned regions at outputRate (Hz) and
    // stores how many were filled; fills nameDestination (when given) as presetName does.
    // Allocates nothing. Codes as findPreset. Thread: audio (program change) or host.
    virtual int buildRegions(int bank, int bankLsb, int program, int drum, float outputRate,
                             Region* regions, int* outCount, int capacity,
                             char* nameDestination) const;

    // Resolves preset header index into at most capacity regions (resolvePreset); the count.
    // When work is given, the generator records read are added to it. Thread: any (reads only).
    int resolve(std::uint16_t index, float outputRate, Region* regions, int capacity,
                long* work = nullptr) const;

    const ChunkRef& chunk(ChunkKind kind) const { return chunks_[static_cast<int>(kind)]; }

    // The major version of the bank's ifil record (0 when it has none).
    int versionMajor() const { return versionMajor_; }
    // True when the bank's samples were decoded from compressed streams at load.
    bool decodedSamples() const { return !decoded_.empty(); }
    // What the last failed load could not read, for the user (empty when it failed for a
    // reason the result code says all of, or did not fail).
    const char* loadFailure() const { return failure_.c_str(); }

private:
    int parse();
    int decodeCompressedSamples();
    int refuse(int code, std::string text);
    void clearChunks();
    void indexPresets();
    int scanPresets(unsigned bank, unsigned program, std::uint16_t* outIndex) const;

    // Every preset a request can reach, as (bank << 24 | program << 16 | header index), sorted:
    // the first entry of a bank and program is its first header in file order. Empty (and
    // findPreset scans) when the bank has none or the table could not be allocated.
    std::vector<std::uint32_t> presetIndex_;

    ChunkRef chunks_[static_cast<int>(ChunkKind::count)];
    // The sample chunk as it lies in the file, at any address (compressed streams are bytes).
    ChunkRef rawSamples_;
    bool sawSm24_ = false;
    int versionMajor_ = 0;
    // A compressed bank's decoded points and its sample headers pointing into them; the smpl and
    // shdr entries of the chunk table refer to these once decoded.
    std::vector<std::int16_t> decoded_;
    std::vector<std::uint8_t> decodedHeaders_;
    std::vector<std::uint8_t> decodedTables_; // the other pdta tables, once the image is gone
    std::string failure_;
};

} // namespace kv9
