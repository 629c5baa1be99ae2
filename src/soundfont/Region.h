// One playable pairing of a preset zone and an instrument zone, resolved once per program
// change: every generator combined, clamped and converted into the units the voice works in,
// with addresses into the bank's loaded sample data.
//
// Sample addresses: sampleStart <= loopStart <= loopEnd <= sampleEnd, and every address from
// sampleStart to sampleEnd inclusive lies inside the bank's sample data, so a voice may read
// the sample at sampleEnd (its interpolation guard) without a check.
#pragma once

#include <cstdint>

namespace kv9 {

struct Region {
    const std::int16_t* sampleStart = nullptr;
    const std::int16_t* sampleEnd = nullptr;
    const std::int16_t* loopStart = nullptr;
    const std::int16_t* loopEnd = nullptr;
    std::uint16_t sampleLink = 0;
    std::uint16_t sampleType = 0;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t sampleModes = 0; // bit 0: loop

    std::int16_t modLfoDelay = -12000;    // timecents
    std::int32_t modLfoQuarterPeriod = 0; // output samples in a quarter period
    std::int16_t modLfoToPitch = 0;       // cents
    std::int16_t modLfoToVolume = 0;      // centibels
    std::int16_t modLfoToCutoff = 0;      // cutoff index units, signed

    std::int16_t vibLfoDelay = 0; // 0..127 delay index
    std::int16_t vibLfoRate = 0;  // 0..127 rate index
    std::int16_t vibLfoDepth = 0; // -127..127 depth index

    // Envelope times in timecents, sustain in 0.1 % (modulation) or centibels (volume).
    // Hold and decay already include the key-scaling offset; the effective value for key n is
    // hold + slope * n / 128 (with slope = -128 * keynumTo...), which equals the generator
    // value + keynumTo... * (60 - n). Hold, decay and the slopes are 32-bit because the key
    // scaling can reach beyond 16 bits.
    std::int16_t modEnvDelay = -12000;
    std::int16_t modEnvAttack = -12000;
    std::int32_t modEnvHold = -12000;
    std::int32_t modEnvDecay = -12000;
    std::int16_t modEnvSustain = 0;
    std::int16_t modEnvRelease = -12000;
    std::int32_t modEnvHoldKeySlope = 0;
    std::int32_t modEnvDecayKeySlope = 0;
    std::int16_t modEnvToPitch = 0;  // cents
    std::int16_t modEnvToCutoff = 0; // cutoff index units, signed

    std::int16_t volEnvDelay = -12000;
    std::int16_t volEnvAttack = -12000;
    std::int32_t volEnvHold = -12000;
    std::int32_t volEnvDecay = -12000;
    std::int16_t volEnvSustain = 0;
    std::int16_t volEnvRelease = -12000;
    std::int32_t volEnvHoldKeySlope = 0;
    std::int32_t volEnvDecayKeySlope = 0;

    std::int16_t tuning = 0;      // cents: tune generators, sample correction, rate ratio
    std::int16_t attenuation = 0; // centibels, 0..576
    std::int16_t panLeft = 60;    // centibels of attenuation for the left output
    std::int16_t panRight = 60;   // ... and the right output

    std::int32_t filterEnabled = 1;
    std::int16_t filterCutoff = 127; // cutoff index of initialFilterFc, minus 17
    std::int16_t filterQ = 0;        // centibels
    std::int16_t velocityToCutoff = 17;
    std::int16_t keyToCutoff = 0;

    std::uint8_t keyLo = 0;
    std::uint8_t keyHi = 127;
    std::uint8_t velLo = 0;
    std::uint8_t velHi = 127;
    std::int16_t keynum = -1;        // fixed key, -1 = not set
    std::int16_t velocity = -1;      // fixed velocity, -1 = not set
    std::int16_t scaleTuning = 100;  // cents per key
    std::int16_t exclusiveClass = 0; // 0 = none
    std::int16_t rootKey = -1;       // key at which the sample plays unshifted; 255 = unpitched

    // 0 when keyLo <= key <= keyHi and velLo <= velocity <= velHi, else 23. The keynum and
    // velocity generators take no part. Thread: audio (note-on).
    int matches(unsigned key, unsigned vel) const
    {
        return (key >= keyLo && key <= keyHi && vel >= velLo && vel <= velHi) ? 0 : 23;
    }
};

} // namespace kv9
