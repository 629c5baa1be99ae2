/*
 * Turns a SoundFont file or memory block into chunk tables and a sorted preset index, then answers
 * preset lookups from them. Loading fills the block, walks its RIFF chunks through checkFormType()
 * and onChunk(), decodes compressed samples and indexes the presets; a failure on the way closes
 * the parser again. The chunk tables point into the block or the decoded buffers, so they are
 * cleared together with them. Lookups find a preset header's index, from which its name is copied
 * or its zones are resolved into regions.
 */
#include "soundfont/SoundFontParser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "soundfont/LoadProgress.h"
#include "soundfont/PresetResolver.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontRecords.h"

namespace kv9 {

namespace {

constexpr std::uint32_t kInfo = fourCC("INFO");
constexpr std::uint32_t kSdta = fourCC("sdta");
constexpr std::uint32_t kPdta = fourCC("pdta");

struct ChunkKindInfo {
    std::uint32_t id;
    std::uint32_t recordSize; // 0: not a table of records
};

// The position of a row is its ChunkKind value, because onChunk() uses the row number to index
// chunks_. Rows must stay in the enum's order.
constexpr ChunkKindInfo kPdtaKinds[] = {
    {fourCC("smpl"), 0}, // listed for the table's order; found under sdta
    {fourCC("phdr"), record::kPresetHeaderSize},
    {fourCC("pbag"), record::kBagSize},
    {fourCC("pmod"), record::kModulatorSize},
    {fourCC("pgen"), record::kGeneratorSize},
    {fourCC("inst"), record::kInstrumentSize},
    {fourCC("ibag"), record::kBagSize},
    {fourCC("imod"), record::kModulatorSize},
    {fourCC("igen"), record::kGeneratorSize},
    {fourCC("shdr"), record::kSampleHeaderSize},
};

} // namespace

SoundFontParser::~SoundFontParser() = default;

void SoundFontParser::clearChunks()
{
    for (ChunkRef& ref : chunks_)
        ref = ChunkRef{};
    rawSamples_ = ChunkRef{};
    sawSm24_ = false;
    versionMajor_ = 0;
    // The decoded points go with the chunks that pointed at them.
    std::vector<std::int16_t>().swap(decoded_);
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(decodedHeaders_);
    std::vector<std::uint8_t>().swap(decodedTables_);
}

int SoundFontParser::open(const char* name)
{
    close();
    // close() leaves failure_ alone so that the reason outlives the close after a failed parse; a
    // new load therefore has to clear it itself.
    failure_.clear();
    int result = MemoryStream::open(name);
    if (result != Result::ok) {
        close();
        return result;
    }
    return parse();
}

int SoundFontParser::attach(const void* block, std::int32_t length)
{
    close();
    failure_.clear();
    int result = MemoryStream::attach(block, length);
    if (result != Result::ok) return result;
    if (length == 0) {
        // A block of unstated length: the bank's own RIFF header says how long it is, and
        // from here on every read is checked against that.
        std::uint8_t header[8];
        result = MemoryStream::read(header, sizeof header);
        if (result != Result::ok) {
            close();
            return result;
        }
        // The size field does not count the 8 bytes of id and size, so a field of 1000 means a
        // block of 1008 bytes. The sum is made in 64 bits because a field near the 32-bit maximum
        // would wrap to a tiny length, and it is then capped at what an int32 holds.
        const std::uint64_t declared = 8u + static_cast<std::uint64_t>(record::le32(header + 4));
        boundBlock(static_cast<std::int32_t>(
            std::min<std::uint64_t>(declared, std::numeric_limits<std::int32_t>::max())));
    }
    return parse();
}

int SoundFontParser::parse()
{
    clearChunks();
    bankName_[0] = 0;
    copyright_.clear();
    comment_.clear();
    loaded_ = 0;
    int result = readRiff(this, nullptr);
    // Decoding needs the chunk tables the walk has just recorded, so it comes second and is
    // skipped when the walk fails.
    if (result == Result::ok) result = decodeCompressedSamples();
    if (result != Result::ok) {
        // A bank that does not parse is dropped as a whole.
        close();
        return result;
    }
    // The index is built before loaded_ is set, since findPreset() refuses to search until then.
    indexPresets();
    loaded_ = 1;
    LoadProgress::reportCurrent(0, LoadProgress::kWhole, 1, 1);
    return Result::ok;
}

void SoundFontParser::indexPresets()
{
    presetIndex_.clear();
    const ChunkRef& phdr = chunk(ChunkKind::phdr);
    const int presets = presetCount();
    try {
        presetIndex_.reserve(presets > 0 ? static_cast<std::size_t>(presets) : 0);
        for (int i = 0; i < presets; ++i) {
            // A larger bank or program would not fit its byte of the key: bank 256 shifted by 24
            // bits becomes 0 and would answer for bank 0.
            const record::PresetHeader h = record::presetHeader(phdr, i);
            // A request names a bank and a program of 0..255 (a drum request bank 128).
            if (h.bank > 255 || h.preset > 255) continue;
            // Bank in the top byte, program in the next, header index in the low 16 bits: bank
            // 128, program 0 at header 5 gives 0x80000005.
            presetIndex_.push_back(std::uint32_t{h.bank} << 24 | std::uint32_t{h.preset} << 16 |
                                   static_cast<std::uint32_t>(i));
        }
    } catch (const std::bad_alloc&) {
        // A partial index would hide presets, so it is dropped whole; findPreset() takes an empty
        // index as the sign to scan the headers, and the load still succeeds.
        presetIndex_.clear();
        presetIndex_.shrink_to_fit();
        return;
    }
    // Of two headers with the same bank and program, the one with the lower index sorts first, so
    // the lookup finds the same preset as a scan in header order.
    std::sort(presetIndex_.begin(), presetIndex_.end());
}

void SoundFontParser::close()
{
    release();
    clearChunks();
    presetIndex_.clear();
    bankName_[0] = 0;
    copyright_.clear();
    comment_.clear();
    loaded_ = 0;
}

int SoundFontParser::checkFormType(std::uint32_t type)
{
    return type == fourCC("sfbk") ? Result::ok : Result::wrongRiff;
}

// Records where a chunk lies or copies its text; unknown chunks are ignored. Returning Result::ok
// lets the walk go on, and a stop request ends it with Result::cancelled. When a chunk occurs
// twice, the later one replaces the earlier.
int SoundFontParser::onChunk(std::uint32_t parentId, std::uint32_t chunkId, std::uint32_t start,
                             std::uint32_t length, int, void*)
{
    if (LoadProgress::stopRequested()) return Result::cancelled;
    // A chunk that claims more than the block holds is not recorded; the walk fails on it.
    if (static_cast<std::uint64_t>(start) + length > static_cast<std::uint64_t>(size()))
        return Result::ok;
    const std::uint8_t* at = data() + start;
    if (parentId == kInfo && chunkId == fourCC("ifil")) {
        if (length >= 4) versionMajor_ = record::le16(at);
    } else if (parentId == kInfo && chunkId == fourCC("INAM")) {
        // One byte is kept back for the terminator, which is written here because the chunk need
        // not contain one.
        const std::size_t n = std::min<std::size_t>(length, kBankNameLength - 1);
        std::memcpy(bankName_, at, n);
        bankName_[n] = 0;
    } else if (parentId == kSdta && chunkId == fourCC("sm24")) {
        sawSm24_ = true;
    } else if (parentId == kInfo && (chunkId == fourCC("ICOP") || chunkId == fourCC("ICMT"))) {
        // The text ends at its first zero byte or at the length limit, whichever comes first, so
        // padding is not kept.
        const std::size_t n = std::min<std::size_t>(length, kInfoTextLength);
        const auto* text = reinterpret_cast<const char*>(at);
        (chunkId == fourCC("ICOP") ? copyright_ : comment_).assign(text, strnlen(text, n));
    } else if (parentId == kSdta && chunkId == fourCC("smpl")) {
        // Recorded whatever the alignment, unlike the entry in chunks_ below.
        rawSamples_ = {at, 0, length};
        // Voices read the points as 16-bit numbers in place. A file's chunks always start on
        // an even offset of an allocated block; only a caller's block at an odd address could
        // misplace them, and such sample data is not used (its zones are skipped).
        if (reinterpret_cast<std::uintptr_t>(at) % alignof(std::int16_t) == 0)
            chunks_[static_cast<int>(ChunkKind::smpl)] = {at, 0, length};
    } else if (parentId == kPdta) {
        // Starts at 1 to pass over smpl, whose record size of 0 would otherwise be a divisor
        // below.
        for (int k = 1; k < static_cast<int>(ChunkKind::count); ++k) {
            if (kPdtaKinds[k].id != chunkId) continue;
            // The division rounds down, so an incomplete record at the end of the chunk is not
            // counted.
            const auto count = static_cast<std::uint16_t>(length / kPdtaKinds[k].recordSize);
            chunks_[k] = {at, count, length};
            break;
        }
    }
    return Result::ok;
}

int SoundFontParser::presetCount() const
{
    const ChunkRef& phdr = chunk(ChunkKind::phdr);
    if (!phdr.data) return -1;
    // The last header is the terminal record that closes the list, not a preset: 129 headers mean
    // 128 presets. A bank without a phdr chunk answers -1, which callers looping up to the count
    // treat as no presets.
    return static_cast<int>(phdr.count) - 1;
}

int SoundFontParser::findPreset(int bank, int bankLsb, int program, int drum,
                                std::uint16_t* outIndex) const
{
    if (!loaded_) return Result::nothingToActOn;
    // Bank LSB, bank and program are each judged by their low 8 bits, so a bank of 256 is searched
    // as 0.
    if ((bankLsb & 0xFF) != 0) return Result::presetNotFound;
    unsigned searched = static_cast<unsigned>(bank) & 0xFF;
    if (drum) {
        // Drum presets live in bank 128, so a drum request must name bank 0, which is then
        // replaced.
        if (searched != 0) return Result::presetNotFound;
        searched = 128;
    }
    const unsigned wanted = static_cast<unsigned>(program) & 0xFF;
    if (presetIndex_.empty()) return scanPresets(searched, wanted, outIndex);
    const std::uint32_t key = searched << 24 | wanted << 16;
    // The key's low half is 0, so the search stops at the first entry not below that bank and
    // program. For bank 0, program 5 the key is 0x00050000: an entry 0x00050007 matches and gives
    // header 7, while 0x00060002 differs in its upper half and means not found.
    const auto at = std::lower_bound(presetIndex_.begin(), presetIndex_.end(), key);
    if (at == presetIndex_.end() || (*at & 0xFFFF0000u) != key) return Result::presetNotFound;
    if (outIndex) *outIndex = static_cast<std::uint16_t>(*at & 0xFFFFu);
    return Result::ok;
}

// Slow path for a bank without an index: the first match in header order wins, as with the index.
int SoundFontParser::scanPresets(unsigned bank, unsigned program, std::uint16_t* outIndex) const
{
    const ChunkRef& phdr = chunk(ChunkKind::phdr);
    const int presets = presetCount();
    for (int i = 0; i < presets; ++i) {
        const record::PresetHeader h = record::presetHeader(phdr, i);
        if (h.bank == bank && h.preset == program) {
            if (outIndex) *outIndex = static_cast<std::uint16_t>(i);
            return Result::ok;
        }
    }
    return Result::presetNotFound;
}

int SoundFontParser::presetName(int bank, int bankLsb, int program, int drum,
                                char* destination) const
{
    std::uint16_t index = 0;
    const int result = findPreset(bank, bankLsb, program, drum, &index);
    if (result != Result::ok) return result;
    // A null destination makes this a plain test of whether the preset exists.
    if (destination) record::copyPresetName(chunk(ChunkKind::phdr), index, destination);
    return Result::ok;
}

int SoundFontParser::buildRegions(int bank, int bankLsb, int program, int drum, float outputRate,
                                  Region* regions, int* outCount, int capacity,
                                  char* nameDestination) const
{
    std::uint16_t index = 0;
    const int result = findPreset(bank, bankLsb, program, drum, &index);
    if (result != Result::ok) return result;
    if (nameDestination) record::copyPresetName(chunk(ChunkKind::phdr), index, nameDestination);
    // With no array to fill the capacity is passed as 0, whatever the caller gave.
    const int count = resolve(index, outputRate, regions, regions ? capacity : 0);
    if (outCount) *outCount = count;
    return Result::ok;
}

int SoundFontParser::resolve(std::uint16_t index, float outputRate, Region* regions, int capacity,
                             long* work) const
{
    // Looks up nothing and does not test loaded_, so index must come from findPreset() or lie
    // below presetCount(). The modulator tables are recorded but not handed to the resolver.
    const BankTables tables{chunk(ChunkKind::phdr), chunk(ChunkKind::pbag), chunk(ChunkKind::pgen),
                            chunk(ChunkKind::inst), chunk(ChunkKind::ibag), chunk(ChunkKind::igen),
                            chunk(ChunkKind::shdr), chunk(ChunkKind::smpl)};
    return resolvePreset(tables, index, outputRate, regions, capacity, work);
}

} // namespace kv9
