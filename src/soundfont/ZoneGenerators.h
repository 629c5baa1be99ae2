// Generator numbers and the working table of one zone while a preset is resolved.
#pragma once

#include <cstdint>

namespace kv9 {

namespace gen {
// The generator numbers as stored in a bank's generator records.
enum Number : std::uint16_t {
    startAddrsOffset = 0,
    endAddrsOffset = 1,
    startloopAddrsOffset = 2,
    endloopAddrsOffset = 3,
    startAddrsCoarseOffset = 4,
    modLfoToPitch = 5,
    vibLfoToPitch = 6,
    modEnvToPitch = 7,
    initialFilterFc = 8,
    initialFilterQ = 9,
    modLfoToFilterFc = 10,
    modEnvToFilterFc = 11,
    endAddrsCoarseOffset = 12,
    modLfoToVolume = 13,
    unused1 = 14,
    chorusEffectsSend = 15,
    reverbEffectsSend = 16,
    pan = 17,
    unused2 = 18,
    unused3 = 19,
    unused4 = 20,
    delayModLFO = 21,
    freqModLFO = 22,
    delayVibLFO = 23,
    freqVibLFO = 24,
    delayModEnv = 25,
    attackModEnv = 26,
    holdModEnv = 27,
    decayModEnv = 28,
    sustainModEnv = 29,
    releaseModEnv = 30,
    keynumToModEnvHold = 31,
    keynumToModEnvDecay = 32,
    delayVolEnv = 33,
    attackVolEnv = 34,
    holdVolEnv = 35,
    decayVolEnv = 36,
    sustainVolEnv = 37,
    releaseVolEnv = 38,
    keynumToVolEnvHold = 39,
    keynumToVolEnvDecay = 40,
    instrument = 41,
    reserved1 = 42,
    keyRange = 43,
    velRange = 44,
    startloopAddrsCoarseOffset = 45,
    keynum = 46,
    velocity = 47,
    initialAttenuation = 48,
    reserved2 = 49,
    endloopAddrsCoarseOffset = 50,
    coarseTune = 51,
    fineTune = 52,
    sampleID = 53,
    sampleModes = 54,
    reserved3 = 55,
    scaleTuning = 56,
    exclusiveClass = 57,
    overridingRootKey = 58,
    unused5 = 59,
    endOper = 60,
};
constexpr int kCount = 61;
} // namespace gen

// Which side of a zone pairing a table describes.
enum class ZoneSide { preset, instrument };

// One zone's generators: a value and a set flag per generator number. A preset-side table
// starts with every flag clear, so a preset value counts only where the zone (or its preset's
// global zone) sets it; an instrument-side table starts with every flag set and the defaults,
// so an instrument value (set or default) always counts.
struct ZoneGenerators {
    struct Entry {
        std::uint16_t number;
        std::int16_t amount; // for the two ranges: low byte = low bound, high byte = high
    };

    std::int32_t linkMissing = 1; // 1 until the zone's terminal generator has been read
    Entry entries[gen::kCount];
    std::int32_t set[gen::kCount];

    // The defaults of a side (flags as described above).
    static ZoneGenerators defaults(ZoneSide side);

    // Stores one generator record; numbers above 60 are ignored.
    void store(std::uint16_t number, std::int16_t amount)
    {
        if (number >= gen::kCount) return;
        entries[number] = {number, amount};
        set[number] = 1;
    }

    std::int16_t amount(int number) const { return entries[number].amount; }
    std::uint8_t rangeLow(int number) const
    {
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(entries[number].amount));
    }
    std::uint8_t rangeHigh(int number) const
    {
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(entries[number].amount) >> 8);
    }
};

// Packs a key or velocity range into a generator amount.
constexpr std::int16_t rangeAmount(unsigned low, unsigned high)
{
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>((low & 0xFF) | ((high & 0xFF) << 8)));
}

} // namespace kv9
