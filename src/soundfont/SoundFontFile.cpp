/*
 * Keeps one bank loaded for its owner and answers size, data and preset queries from it. A load
 * first checks the 12-byte header unless an earlier probe already passed, then takes a counted
 * reference to a bank and to that bank's presets resolved at the current output rate. The queries
 * test the bank pointer alone, so it is non-null just while a bank is usable. Closing drops both
 * references and puts the probe state back to -1, so the next load probes again.
 */
#include "soundfont/SoundFontFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/FileInput.h"
#include "soundfont/ResultCodes.h"

namespace kv9 {

namespace {

// "RIFF", any size, "sfbk".
bool looksLikeBank(const std::uint8_t* header)
{
    // Reads bytes 0 to 3 and 8 to 11 and ignores the size between them; the caller must have 12
    // readable bytes.
    return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "sfbk", 4) == 0;
}

} // namespace

SoundFontFile::~SoundFontFile() = default;

void SoundFontFile::dropBank()
{
    // The resolved regions point into the bank's block, so they are let go before the bank.
    presets_.reset();
    bank_.reset();
}

void SoundFontFile::setOutputRate(float rate)
{
    outputRate_ = rate;
    if (!bank_) return;
    // A table already built for this rate is kept. A null one is asked for again, which gives a
    // second chance after a failed allocation.
    if (presets_ && presets_->outputRate == rate) return;
    presets_ = bank_->presetsAt(rate);
}

int SoundFontFile::probe(const char* name)
{
    // Opening closes first, so a probe always unloads the bank held before. The probe reads
    // the header straight from the file; the memory stream's open would load the whole bank.
    loadFailure_.clear();
    int result = FileStream::open(name); // NOLINT(bugprone-parent-virtual-call): see above
    if (result != Result::ok) return explainFailure(result);
    std::uint8_t header[12];
    result = FileStream::read(header, sizeof header); // NOLINT(bugprone-parent-virtual-call)
    // Runs before the result is checked, so a failed read leaves no file open either.
    closeHandle();
    if (result != Result::ok) return result;
    if (!looksLikeBank(header)) {
        probeState_ = -1;
        return explainFailure(Result::notSoundFont);
    }
    probeState_ = 0;
    return Result::ok;
}

int SoundFontFile::explainFailure(int result)
{
    // A reason the loader already wrote is more exact than the ones below, so it stays.
    if (!loadFailure_.empty()) return result;
    try {
        // The system says why a file could not be opened; a file that opened but holds no
        // bank gets the short reason.
        if (result == Result::openFailed)
            loadFailure_ = platform::lastOpenFailure();
        else if (result == Result::notSoundFont || result == Result::wrongRiff)
            loadFailure_ = "not a SoundFont bank";
    } catch (const std::bad_alloc&) {
        // The text is optional: without memory for it the result code is still returned.
        loadFailure_.clear();
    }
    return result;
}

int SoundFontFile::probeMemory(const void* block, std::int32_t length)
{
    if (!block || length < 0) return Result::invalidArgument;
    if (length > 0 && length < 12) {
        probeState_ = -1;
        return Result::notSoundFont;
    }
    // A length of 0 also gets here, so a block of unstated length must still hold at least 12
    // bytes.
    if (!looksLikeBank(static_cast<const std::uint8_t*>(block))) {
        probeState_ = -1;
        return Result::notSoundFont;
    }
    probeState_ = 0;
    return Result::ok;
}

template <class Load> int SoundFontFile::load(Load&& loadBank)
{
    dropBank();
    fileLoaded_ = 0;
    loaded_ = 0;
    bankName_[0] = 0;
    loadFailure_.clear();
    if (probeState_ != 0) return explainFailure(Result::notSoundFont);
    // Set before the loader runs, so a load that fails counts too and presetCount() then answers
    // -1 instead of 0.
    triedLoad_ = true;
    const int result = loadBank(bank_);
    if (result != Result::ok) {
        bank_.reset();
        return explainFailure(result);
    }
    fileLoaded_ = 1;
    loaded_ = 1;
    std::memcpy(bankName_, bank_->parser().bankName(), sizeof bankName_);
    // A null table does not fail the load: buildRegions() then resolves from the bank's zones.
    presets_ = bank_->presetsAt(outputRate_);
    return Result::ok;
}

int SoundFontFile::open(const char* name)
{
    if (probeState_ == -1) {
        const int result = probe(name);
        if (result != Result::ok) return result;
    }
    return load([this, name](std::shared_ptr<const SoundFontBank>& bank) {
        return SoundFontBank::openShared(name, bank, &loadFailure_);
    });
}

int SoundFontFile::attach(const void* block, std::int32_t length)
{
    if (probeState_ == -1) {
        // Unlike probe(), probeMemory() does not unload the bank held before, so that is done
        // here.
        close();
        const int result = probeMemory(block, length);
        if (result != Result::ok) return result;
    }
    return load([this, block, length](std::shared_ptr<const SoundFontBank>& bank) {
        return SoundFontBank::attach(block, length, bank, &loadFailure_);
    });
}

void SoundFontFile::close()
{
    dropBank();
    closeHandle();
    fileLoaded_ = 0;
    loaded_ = 0;
    probeState_ = -1;
    bankName_[0] = 0;
}

std::int32_t SoundFontFile::size() const
{
    return bank_ ? bank_->parser().size() : 0;
}

const std::uint8_t* SoundFontFile::data() const
{
    return bank_ ? bank_->parser().data() : nullptr;
}

int SoundFontFile::presetCount() const
{
    // A file object that has held a parser answers as that parser does once it is closed.
    if (!bank_) return triedLoad_ ? -1 : 0;
    return bank_->parser().presetCount();
}

int SoundFontFile::findPreset(int bank, int bankLsb, int program, int drum,
                              std::uint16_t* outIndex) const
{
    if (!bank_) return Result::nothingToActOn;
    return bank_->parser().findPreset(bank, bankLsb, program, drum, outIndex);
}

int SoundFontFile::presetName(int bank, int bankLsb, int program, int drum, char* destination) const
{
    if (!bank_) return Result::nothingToActOn;
    return bank_->parser().presetName(bank, bankLsb, program, drum, destination);
}

int SoundFontFile::buildRegions(int bank, int bankLsb, int program, int drum, float outputRate,
                                Region* regions, int* outCount, int capacity,
                                char* nameDestination) const
{
    if (!bank_) return Result::nothingToActOn;
    const SoundFontParser& parser = bank_->parser();
    // The table fits one exact rate; any other rate, or no table, goes through the parser.
    if (!presets_ || presets_->outputRate != outputRate)
        return parser.buildRegions(bank, bankLsb, program, drum, outputRate, regions, outCount,
                                   capacity, nameDestination);
    std::uint16_t index = 0;
    const int result = parser.findPreset(bank, bankLsb, program, drum, &index);
    if (result != Result::ok) return result;
    if (nameDestination) parser.presetName(bank, bankLsb, program, drum, nameDestination);
    const ResolvedPresets::Entry& entry = presets_->presets[index];
    int count = 0;
    if (!entry.resolved) {
        count = parser.resolve(index, outputRate, regions, regions ? capacity : 0);
    } else if (regions && capacity > 0) {
        // A preset of 300 regions asked for with room for 128 yields the first 128, and outCount
        // reports 128.
        count = std::min<int>(entry.count, capacity);
        std::copy_n(presets_->regions.data() + entry.first, count, regions);
    }
    if (outCount) *outCount = count;
    return Result::ok;
}

} // namespace kv9
