/*
 * Keeps one channel's resolved preset in a reusable record array. Allocation must come first,
 * because a load without records fails. Each successful load stores its file and selection
 * numbers, which a later output-rate change uses to resolve the same preset again.
 */
#include "soundfont/RegionSet.h"

#include <cstring>
#include <new>

#include "soundfont/Conversions.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontFile.h"

namespace kv9 {

std::atomic<bool> RegionSet::fallback_{true};

RegionSet::RegionSet()
{
    // name_ has no initializer of its own, so this call gives it its first valid string.
    empty();
}

RegionSet::~RegionSet() = default;

int RegionSet::allocateRegions()
{
    conv::warmDelayTable();
    if (records_) return BankResult::ok;
    records_.reset(new (std::nothrow) Region[kMaxRegionsPerSet]);
    return records_ ? BankResult::ok : BankResult::outOfMemory;
}

void RegionSet::empty()
{
    // file_ keeps its old value here; the zero count is what stops setOutputRate from loading
    // through it.
    count_ = 0;
    bank_ = bankLsb_ = program_ = 255;
    drum_ = 0;
    std::strcpy(name_, "-");
}

void RegionSet::clear()
{
    empty();
}

int RegionSet::load(SoundFontFile* file, int bank, int bankLsb, int program, int drum)
{
    int count = 0;
    int result = BankResult::nothingToActOn;
    if (file && records_) {
        result = file->buildRegions(bank, bankLsb, program, drum, outputRate_, records_.get(),
                                    &count, capacity_, name_);
    }
    if (result != BankResult::ok) {
        empty();
        return BankResult::presetNotFound;
    }
    count_ = static_cast<std::uint16_t>(count);
    file_ = file;
    bank_ = static_cast<std::uint8_t>(bank);
    bankLsb_ = static_cast<std::uint8_t>(bankLsb);
    program_ = static_cast<std::uint8_t>(program);
    drum_ = drum;
    return BankResult::ok;
}

int RegionSet::loadWithFallback(SoundFontFile* file, int bank, int bankLsb, int program, int drum)
{
    int result = load(file, bank, bankLsb, program, drum);
    if (result == BankResult::ok || !presetFallback()) return result;
    // For example, (8, 3, 40) falls back to (8, 0, 40), (0, 0, 40), then (0, 0, 0). The numbers
    // that succeed are the ones stored, so bank() and program() can differ from the request.
    const int retries[3][3] = {{bank, 0, program}, {0, 0, program}, {0, 0, 0}};
    for (const auto& r : retries) {
        result = load(file, r[0], r[1], r[2], drum);
        if (result == BankResult::ok) break;
    }
    return result;
}

int RegionSet::setOutputRate(float rate)
{
    if (rate == outputRate_) return BankResult::ok;
    // Must precede the reload, since load passes outputRate_ to the region building.
    outputRate_ = rate;
    if (file_ && count_ > 0 && bank_ != 255 && bankLsb_ != 255 && program_ != 255)
        load(file_, bank_, bankLsb_, program_, drum_);
    return BankResult::ok;
}

} // namespace kv9
