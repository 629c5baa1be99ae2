/*
 * Fills a preallocated region array from a bank file and remembers which preset filled it. No load
 * succeeds until allocateRegions has, and loadWithFallback makes each of its tries through load.
 * What load records on success is what setOutputRate later replays at the new rate.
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
    empty();
}

RegionSet::~RegionSet() = default;

int RegionSet::allocateRegions()
{
    conv::warmDelayTable();
    if (records_) return Result::ok;
    records_.reset(new (std::nothrow) Region[kMaxRegionsPerSet]);
    return records_ ? Result::ok : Result::outOfMemory;
}

void RegionSet::empty()
{
    // file_ keeps its old pointer; setOutputRate tests count_ first, so an emptied set never
    // rebuilds from it.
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
    int result = Result::nothingToActOn;
    if (file && records_) {
        result = file->buildRegions(bank, bankLsb, program, drum, outputRate_, records_.get(),
                                    &count, capacity_, name_);
    }
    if (result != Result::ok) {
        empty();
        return Result::presetNotFound;
    }
    count_ = static_cast<std::uint16_t>(count);
    file_ = file;
    bank_ = static_cast<std::uint8_t>(bank);
    bankLsb_ = static_cast<std::uint8_t>(bankLsb);
    program_ = static_cast<std::uint8_t>(program);
    drum_ = drum;
    return Result::ok;
}

int RegionSet::loadWithFallback(SoundFontFile* file, int bank, int bankLsb, int program, int drum)
{
    int result = load(file, bank, bankLsb, program, drum);
    if (result == Result::ok || !presetFallback()) return result;
    // A failed (8, 3, 40) goes on to (8, 0, 40), (0, 0, 40), then (0, 0, 0). The set records the
    // triple that loaded, so a later rate change rebuilds that one.
    const int retries[3][3] = {{bank, 0, program}, {0, 0, program}, {0, 0, 0}};
    for (const auto& r : retries) {
        result = load(file, r[0], r[1], r[2], drum);
        if (result == Result::ok) break;
    }
    return result;
}

int RegionSet::setOutputRate(float rate)
{
    if (rate == outputRate_) return Result::ok;
    // Must precede load, which hands outputRate_ to buildRegions; otherwise the regions would be
    // rebuilt for the old rate.
    outputRate_ = rate;
    if (file_ && count_ > 0 && bank_ != 255 && bankLsb_ != 255 && program_ != 255)
        load(file_, bank_, bankLsb_, program_, drum_);
    return Result::ok;
}

} // namespace kv9
