#include "soundfont/SoundFontFile.h"

#include <cstring>
#include <new>

#include "soundfont/ResultCodes.h"

namespace kv9 {

namespace {

// "RIFF", any size, "sfbk".
bool looksLikeBank(const std::uint8_t* header)
{
    return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "sfbk", 4) == 0;
}

} // namespace

SoundFontFile::~SoundFontFile()
{
    delete parser_;
}

int SoundFontFile::probe(const char* name)
{
    // Opening closes first, so a probe always unloads the bank held before. The probe reads
    // the header straight from the file; the memory stream's open would load the whole bank.
    int result = FileStream::open(name); // NOLINT(bugprone-parent-virtual-call): see above
    if (result != BankResult::ok) return result;
    std::uint8_t header[12];
    result = FileStream::read(header, sizeof header); // NOLINT(bugprone-parent-virtual-call)
    closeHandle();
    if (result != BankResult::ok) return result;
    if (!looksLikeBank(header)) {
        probeState_ = -1;
        return BankResult::notSoundFont;
    }
    probeState_ = 0;
    return BankResult::ok;
}

int SoundFontFile::probeMemory(const void* block, std::int32_t length)
{
    if (!block || length < 0) return BankResult::invalidArgument;
    if (length > 0 && length < 12) {
        probeState_ = -1;
        return BankResult::notSoundFont;
    }
    if (!looksLikeBank(static_cast<const std::uint8_t*>(block))) {
        probeState_ = -1;
        return BankResult::notSoundFont;
    }
    probeState_ = 0;
    return BankResult::ok;
}

template <class Load> int SoundFontFile::load(Load&& loadParser)
{
    delete parser_;
    parser_ = nullptr;
    fileLoaded_ = 0;
    loaded_ = 0;
    bankName_[0] = 0;
    if (probeState_ != 0) return BankResult::notSoundFont;
    parser_ = new (std::nothrow) SoundFontParser;
    if (!parser_) return BankResult::outOfMemory;
    const int result = loadParser(*parser_);
    if (result != BankResult::ok) return result;
    fileLoaded_ = 1;
    loaded_ = 1;
    std::memcpy(bankName_, parser_->bankName(), sizeof bankName_);
    return BankResult::ok;
}

int SoundFontFile::open(const char* name)
{
    if (probeState_ == -1) {
        const int result = probe(name);
        if (result != BankResult::ok) return result;
    }
    return load([name](SoundFontParser& p) { return p.open(name); });
}

int SoundFontFile::attach(const void* block, std::int32_t length)
{
    if (probeState_ == -1) {
        close();
        const int result = probeMemory(block, length);
        if (result != BankResult::ok) return result;
    }
    return load([block, length](SoundFontParser& p) { return p.attach(block, length); });
}

void SoundFontFile::close()
{
    if (parser_) parser_->close();
    closeHandle();
    fileLoaded_ = 0;
    loaded_ = 0;
    probeState_ = -1;
    bankName_[0] = 0;
}

std::int32_t SoundFontFile::size() const
{
    return parser_ ? parser_->size() : 0;
}

const std::uint8_t* SoundFontFile::data() const
{
    return parser_ ? parser_->data() : nullptr;
}

int SoundFontFile::presetCount() const
{
    return parser_ ? parser_->presetCount() : 0;
}

int SoundFontFile::findPreset(int bank, int bankLsb, int program, int drum,
                              std::uint16_t* outIndex) const
{
    if (!parser_) return BankResult::nothingToActOn;
    return parser_->findPreset(bank, bankLsb, program, drum, outIndex);
}

int SoundFontFile::presetName(int bank, int bankLsb, int program, int drum, char* destination) const
{
    if (!parser_) return BankResult::nothingToActOn;
    return parser_->presetName(bank, bankLsb, program, drum, destination);
}

int SoundFontFile::buildRegions(int bank, int bankLsb, int program, int drum, float outputRate,
                                Region* regions, int* outCount, int capacity,
                                char* nameDestination) const
{
    if (!parser_) return BankResult::nothingToActOn;
    return parser_->buildRegions(bank, bankLsb, program, drum, outputRate, regions, outCount,
                                 capacity, nameDestination);
}

} // namespace kv9
