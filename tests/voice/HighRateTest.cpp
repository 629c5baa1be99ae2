// Every stage at the high output rates hosts run at: a note plays at the same pitch (within one
// cent), its envelope takes the same time in seconds and its filter cuts at the same frequency
// in Hz as at 44.1 kHz, and long times stay inside the tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "VoiceRig.h"
#include "voice/IndexedFilter.h"

namespace kv9 {
namespace {

using namespace kv9::test;

constexpr float kRates[] = {88200.0f, 96000.0f, 176400.0f, 192000.0f};

// Seconds from sample `from` on until |x| first reaches `level`; -1 when it never does.
double secondsUntilAbove(const std::vector<float>& x, double level, double rate, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) >= level) return static_cast<double>(i - from) / rate;
    return -1.0;
}

// Seconds from sample `from` on until |x| stays below `level` for good; -1 when it never does.
double secondsUntilBelow(const std::vector<float>& x, double level, double rate, size_t from)
{
    size_t last = from;
    for (size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) >= level) last = i + 1;
    return last < x.size() ? static_cast<double>(last - from) / rate : -1.0;
}

double peakOf(const std::vector<float>& x, size_t from)
{
    double peak = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
    return peak;
}

int samples(double seconds, float rate)
{
    return static_cast<int>(seconds * rate);
}

// The frequency a key of a looped 440 Hz sine (root 69, recorded at 44.1 kHz) plays at.
double pitchAt(float rate, int key)
{
    VoiceRig rig(SoundFontBuilder::sineBank(440.0, 69, 44100, 44100), 256, rate);
    rig.press(key);
    const std::vector<float> out = rig.render(samples(0.4, rate));
    return frequencyOf(out, rate, static_cast<size_t>(samples(0.05, rate)));
}

TEST(HighRate, PitchWithinOneCentOf44100)
{
    // From a fifth and an octave and a half below the sample's root to two octaves above it.
    const int keys[] = {50, 57, 62, 69, 76, 81, 93};
    for (int key : keys) {
        const double reference = pitchAt(44100.0f, key);
        ASSERT_GT(reference, 0.0);
        for (float rate : kRates) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, key " << key);
            EXPECT_NEAR(centsBetween(pitchAt(rate, key), reference), 0.0, 1.0);
        }
    }
}

// A constant looped sample, so the output is the amplitude envelope.
SoundFontBuilder levelBank(std::vector<Generator> generators)
{
    generators.push_back({gen::sampleModes, 1});
    return oneZoneBank(std::vector<int16_t>(512, 16000), std::move(generators), 0, 512);
}

struct EnvelopeTimes {
    double delay, attack, release; // seconds
};

EnvelopeTimes envelopeAt(float rate)
{
    // Delay 0.5 s, attack 1 s, release 1 s (timecents).
    VoiceRig rig(
        levelBank({{gen::delayVolEnv, -1200}, {gen::attackVolEnv, 0}, {gen::releaseVolEnv, 0}}),
        256, rate);
    rig.press(60);
    const std::vector<float> held = rig.render(samples(2.5, rate));
    const double top = peakOf(held, static_cast<size_t>(samples(2.0, rate)));
    EnvelopeTimes t{};
    t.delay = secondsUntilAbove(held, top * 0.001, rate);
    t.attack = secondsUntilAbove(held, top * 0.5, rate) - t.delay;
    rig.lift(60, 0);
    const std::vector<float> released = rig.render(samples(6.0, rate));
    // Down by 40 dB.
    t.release = secondsUntilBelow(released, top * 0.01, rate, 0);
    return t;
}

TEST(HighRate, EnvelopeTimesInSecondsUnchanged)
{
    const EnvelopeTimes reference = envelopeAt(44100.0f);
    ASSERT_GT(reference.delay, 0.3);
    ASSERT_GT(reference.attack, 0.2);
    ASSERT_GT(reference.release, 0.2);
    for (float rate : kRates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const EnvelopeTimes t = envelopeAt(rate);
        // Within a hundredth of the time, or 2 ms for the shortest ones.
        EXPECT_NEAR(t.delay, reference.delay, std::max(0.002, reference.delay * 0.01));
        EXPECT_NEAR(t.attack, reference.attack, std::max(0.002, reference.attack * 0.01));
        EXPECT_NEAR(t.release, reference.release, std::max(0.002, reference.release * 0.01));
    }
}

// The level, relative to the unfiltered note, of a 2 kHz sine through the lowpass at a cutoff
// of 8000 cents (about 830 Hz): the filter's slope above its cutoff.
double filteredLevelAt(float rate, int cutoffCents)
{
    auto level = [rate](std::vector<Generator> generators, int filterFlags) {
        generators.push_back({gen::sampleModes, 1});
        // One second of the sine, looped over its 2000 whole periods.
        SoundFontBuilder bank = oneZoneBank(sine(2000.0, 44100, 44100), generators, 0, 44100);
        VoiceRig rig(bank, 256, rate);
        rig.control.filterFlags = filterFlags;
        rig.press(69);
        const std::vector<float> out = rig.render(samples(0.5, rate));
        return peakOf(out, static_cast<size_t>(samples(0.3, rate)));
    };
    const double open = level({}, 0);
    const double filtered =
        level({{gen::initialFilterFc, static_cast<int16_t>(cutoffCents)}}, kFilterOnFlag);
    return centibels(filtered, open);
}

TEST(HighRate, FilterCutoffInHertzUnchanged)
{
    // Every cutoff index of a voice's filter stands for the same frequency at every rate: the
    // coefficient f = 2 sin(pi fc / sr), turned back into Hz, within a cent.
    auto hertz = [](const IndexedFilter& filter, int index, float rate) {
        return rate / 3.14159265358979 * std::asin(filter.cutoffTable[index] / 2.0);
    };
    IndexedFilter reference;
    reference.minCutoff = kVoiceMinCutoff;
    reference.setSampleRate(44100.0f);
    for (float rate : kRates) {
        IndexedFilter filter;
        filter.minCutoff = kVoiceMinCutoff;
        filter.setSampleRate(rate);
        for (int i = 0; i < 128; ++i) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, index " << i);
            EXPECT_NEAR(centsBetween(hertz(filter, i, rate), hertz(reference, i, 44100.0f)), 0.0,
                        1.0);
        }
    }

    // And a note played through it is cut alike, within a decibel. What remains (up to 0.9 dB
    // two octaves above the cutoff) is the recursion's own frequency warping at 44.1 kHz, not a
    // moved cutoff, which the check above holds to a cent.
    for (int cents : {7000, 8000, 9000}) {
        const double level = filteredLevelAt(44100.0f, cents);
        ASSERT_GT(level, 30.0) << cents; // the filter does cut the sine
        for (float rate : kRates) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, cutoff " << cents << " cents");
            EXPECT_NEAR(filteredLevelAt(rate, cents), level, 10.0);
        }
    }
}

TEST(HighRate, LongestTimesStayInsideTheTables)
{
    // The longest delay, hold and release a bank can give, and the slowest LFOs, at the highest
    // rate: the note is still held and sounding after a second, then released without fault.
    VoiceRig rig(levelBank({{gen::holdVolEnv, 5000},
                            {gen::decayVolEnv, 8000},
                            {gen::sustainVolEnv, 1440},
                            {gen::releaseVolEnv, 8000},
                            {gen::freqVibLFO, -16000},
                            {gen::delayVibLFO, 5000},
                            {gen::freqModLFO, -16000},
                            {gen::modLfoToVolume, 960},
                            {gen::vibLfoToPitch, 12000}}),
                 256, 192000.0f);
    rig.control = VoiceControl{};
    rig.press(60);
    const std::vector<float> held = rig.render(samples(1.0, 192000.0f));
    EXPECT_GT(peakOf(held, held.size() / 2), 0.01);
    rig.lift(60, 0);
    const std::vector<float> released = rig.render(samples(0.5, 192000.0f));
    for (float v : released)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace kv9
