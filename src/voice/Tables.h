// Lookup tables of the voice DSP: every unit conversion on the audio path (centibels to gain,
// cents to phase increment, timecents to samples, 0..127 indexes to times, rates and depths) is a
// table read, so rendering never calls pow, log or sin.
//
// Organisation. The tables fall in two groups:
// - SharedTables do not depend on the sample rate. One set exists per process, built on the first
//   call of sharedTables() (a function-local static: the language makes two threads that arrive
//   at once wait for one build, and later calls only read). Every object that renders with them
//   (voice, volume envelope, filter) calls sharedTables() in its constructor and keeps the
//   reference, so the first build never happens on the audio thread.
// - RateTables hold the tables that depend on the output rate. The voices read the process-wide
//   set of their rate (rateTablesFor): built once per rate on a host thread, immutable after,
//   so every instance reads tables built for its own rate, two instances at different rates
//   never share a set, and a rate change (host thread, audio stopped) only points the voices of
//   the instance that changed rate at another set. A RateTables object of its own may still be
//   built and rebuilt (tests and tools).
// The filter's cutoff table depends on the rate and on the filter's limits; the filters share one
// immutable table per rate and limits (see IndexedFilter.h).
#pragma once

#include "Capacities.h"

#include <algorithm>
#include <cstdint>

namespace kv9 {

// Entries of 0 after the end of each gain table: a clamped read of an index beyond silence is
// silent, and the amplifier's vector loops may read eight entries from any index in the table.
constexpr int kGainTablePadding = 8;

struct SharedTables {
    // Linear gain for a 16-bit sample at 0..960 centibels (entry 0 maps full scale to 1.0),
    // followed by kGainTablePadding zeros.
    float attenuationTable[kAttenuationEntries + kGainTablePadding];
    // attenuationTable in fine centibels (kFineCentibelBits fraction bits): entry a << 5 is
    // attenuationTable[a]. Padded with zeros as there.
    float fineAttenuationTable[kFineAttenuationEntries + kGainTablePadding];
    // Phase increment per output sample in Q14 for -12000..12000 cents (entry cents + 12000).
    int32_t pitchTable[kPitchEntries];
    // Vibrato depth in cents for a depth index 0..127.
    int16_t vibratoDepthCurve[kIndexEntries];
    // Attenuation in centibels of the amplitude (k + 1) / 1280, k = 0..1279.
    int16_t attackCurve[kAttackCurveEntries];
    // attackCurve in fine centibels (entry k >> kFineCentibelBits is attackCurve[k]), with one
    // entry more, 0 (full level), so that a position between two entries can be interpolated.
    int32_t fineAttackCurve[kAttackCurveEntries + 1];
    // Filter damping for a resonance index 0..127 (1.0: none, 0.1: strongest).
    float dampingTable[kIndexEntries];
    // Input gain of the filter for a resonance index 0..127: the passband lies half the
    // resonance below unity, so that the peak stands the other half above it, as a bank's
    // resonance is defined (index i stands for i x 225 / 128 centibels of resonance).
    float resonanceGainTable[kIndexEntries];

    // Gain for a total attenuation: below 0 full gain, above 960 silence. Any thread.
    float attenuationGain(int centibels) const
    {
        return attenuationTable[std::clamp(centibels, 0, kAttenuationEntries)];
    }
    // Gain for a total attenuation in fine centibels: below 0 full gain, above kFineSilence
    // silence. Any thread.
    float fineAttenuationGain(int fine) const
    {
        return fineAttenuationTable[std::clamp(fine, 0, kFineAttenuationEntries)];
    }
    // The attenuation 0..961 whose gain lies nearest `gain` (961: silence): the inverse of
    // attenuationGain, by a binary search of the table. Any thread.
    int attenuationOfGain(float gain) const
    {
        if (gain >= attenuationTable[0]) return 0;
        if (!(gain > 0.0f)) return kAttenuationEntries;
        int low = 0, high = kAttenuationEntries; // table[low] > gain >= table[high]
        while (high - low > 1) {
            const int mid = (low + high) / 2;
            if (attenuationTable[mid] > gain) {
                low = mid;
            } else {
                high = mid;
            }
        }
        return attenuationTable[low] - gain < gain - attenuationTable[high] ? low : high;
    }
    // Q14 phase increment for a pitch in cents, clamped to -12000..12000. Any thread.
    int32_t pitchIncrement(int cents) const
    {
        return pitchTable[std::clamp(cents, -kPitchRangeCents, kPitchRangeCents) +
                          kPitchRangeCents];
    }
    // Depth in cents for a vibrato depth index, clamped to 0..127. Any thread.
    int16_t vibratoDepth(int index) const
    {
        return vibratoDepthCurve[std::clamp(index, 0, kMaxIndex)];
    }
    // Damping for a resonance index, clamped to 0..127. Any thread.
    float damping(int index) const { return dampingTable[std::clamp(index, 0, kMaxIndex)]; }
};

// The process-wide rate-independent tables; the first call builds them (thread-safe), every
// later call returns the same object. Any thread; call it first outside the audio thread.
const SharedTables& sharedTables();

class RateTables {
public:
    // Builds every table for `rate` (kDefaultSampleRate unless told otherwise). Host thread.
    explicit RateTables(float rate = kDefaultSampleRate);

    // Rebuilds the tables when `rate` differs from the one they were built for; a rate that is
    // not positive counts as kDefaultSampleRate. Returns true when it rebuilt. Host thread, audio
    // stopped: no voice of this instance may render while it runs.
    bool setSampleRate(float rate);
    // The rate the tables were built for. Any thread.
    float sampleRate() const { return builtRate; }
    // Number of builds so far (1 after construction). Any thread.
    int buildCount() const { return builds; }

    // Lookups with their clamps. Audio thread (or any thread while no rebuild runs).
    // Samples of a time in timecents, clamped to -12000..8000.
    int32_t samples(int timecents) const { return timecentSamples[timecentSlot(timecents)]; }
    // Time index 0..127 of a time in timecents, clamped to -12000..8000.
    int index(int timecents) const { return timecentIndex[timecentSlot(timecents)]; }
    // Samples of a time index, clamped to 0..127.
    int32_t envelopeTime(int index) const
    {
        return envelopeTimeTable[std::clamp(index, 0, kMaxIndex)];
    }
    // Samples of a time in timecents moved by a controller offset (-64..63): two index steps per
    // controller step, so every envelope time is adjustable by the envelope controllers.
    int32_t offsetEnvelopeTime(int timecents, int offset) const
    {
        return envelopeTime(index(timecents) + 2 * offset);
    }
    // Quarter period in samples of an LFO rate index, clamped to 0..127 (0 for index 0).
    int32_t lfoQuarter(int index) const { return lfoQuarterTable[std::clamp(index, 0, kMaxIndex)]; }
    // Delay in samples of a vibrato delay index, clamped to 0..127.
    int32_t vibratoDelay(int index) const
    {
        return vibratoDelayTable[std::clamp(index, 0, kMaxIndex)];
    }

    // The tables themselves (entry timecents + 12000 for the timecent tables). Read them
    // through the lookups above, which clamp.
    int32_t timecentSamples[kTimecentEntries];
    int32_t envelopeTimeTable[kIndexEntries];
    int16_t timecentIndex[kTimecentEntries];
    int32_t lfoQuarterTable[kIndexEntries];
    int32_t vibratoDelayTable[kIndexEntries];

private:
    static int timecentSlot(int timecents)
    {
        return std::clamp(timecents, kMinTimecents, kMaxTimecents) - kMinTimecents;
    }
    void build(float rate);

    float builtRate = 0.0f;
    int builds = 0;
};

// The process-wide rate tables of `rate` (one that is not positive counts as kDefaultSampleRate):
// built by the first caller for that rate, then the same immutable set for every caller, for as
// long as the process lives. Null when the set could not be allocated. Host thread (thread-safe
// among host threads); the audio thread reads the set it was handed.
const RateTables* rateTablesFor(float rate);

} // namespace kv9
