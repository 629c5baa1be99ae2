#include "voice/Tables.h"

#include <algorithm>
#include <cmath>
#include <forward_list>
#include <mutex>
#include <new>

namespace kv9 {

namespace {

// Tables are computed in double precision from constants that are single-precision values; the
// widening keeps their rounding, which several entries show (the lowest pitch entry is 15, not
// 16, because the single-precision semitone-hundredth ratio lies above the exact one).
constexpr double single(float value)
{
    return value;
}

// Rounds toward zero into an integer entry.
int32_t truncated(double value)
{
    return static_cast<int32_t>(value);
}

void buildAttenuation(float* table)
{
    for (int a = 0; a < kAttenuationEntries; ++a)
        table[a] = static_cast<float>(std::pow(10.0, a * single(-0.005f)) * single(3.0518509e-05f));
    std::fill(table + kAttenuationEntries, table + kAttenuationEntries + kGainTablePadding,
              0.0f); // beyond silence
}

// The same curve in steps of 1/32 cB; a whole centibel a << 5 is formed exactly as in
// buildAttenuation, so the two tables agree there to the bit.
void buildFineAttenuation(float* table)
{
    constexpr double kSteps = 1 << kFineCentibelBits;
    for (int a = 0; a < kFineAttenuationEntries; ++a)
        table[a] = static_cast<float>(std::pow(10.0, a / kSteps * single(-0.005f)) *
                                      single(3.0518509e-05f));
    std::fill(table + kFineAttenuationEntries, table + kFineAttenuationEntries + kGainTablePadding,
              0.0f);
}

void buildPitch(int32_t* table)
{
    const double cent = single(1.0005778f); // 2^(1/1200) in single precision
    for (int k = 0; k < kPitchEntries; ++k)
        table[k] = truncated(std::pow(cent, k - kPitchRangeCents) * 16384.0);
}

void buildVibratoDepth(int16_t* table)
{
    // Piecewise linear through (0, 0), (98, 93), (112, 144), (121, 300), (127, 600); each
    // segment is evaluated and truncated on its own.
    for (int s = 0; s < kIndexEntries; ++s) {
        double depth;
        if (s <= 97)
            depth = s * single(0.9489796f);
        else if (s <= 111)
            depth = (s - 98) * single(3.642857f) + 93.0;
        else if (s <= 120)
            depth = (s - 112) * single(17.333334f) + 144.0;
        else if (s <= 126)
            depth = (s - 121) * 50.0 + 300.0;
        else
            depth = 600.0;
        table[s] = static_cast<int16_t>(truncated(depth));
    }
}

// The attack's attenuation, as a fraction of silence, at position k: that of the linear
// amplitude (k + 1) / 1280.
double attackFraction(int k)
{
    const int n = kAttackCurveEntries - 1 - k;
    const double g =
        -single(0.20833333f) * std::log10((kAttackCurveEntries - n) / double(kAttackCurveEntries));
    return std::clamp(g, 0.0, 1.0);
}

void buildAttackCurve(int16_t* table)
{
    for (int k = 0; k < kAttackCurveEntries; ++k)
        table[k] = static_cast<int16_t>(truncated(kSilenceCentibels * attackFraction(k)));
}

void buildFineAttackCurve(int32_t* table)
{
    for (int k = 0; k < kAttackCurveEntries; ++k)
        table[k] = truncated(kFineSilence * attackFraction(k));
    table[kAttackCurveEntries] = 0;
}

void buildDamping(float* table)
{
    for (int v = 0; v < kIndexEntries; ++v)
        table[v] = static_cast<float>((kMaxIndex - v) * single(0.007086614f) + single(0.1f));
}

void buildResonanceGain(float* table)
{
    for (int v = 0; v < kIndexEntries; ++v) {
        const double resonance = v * 225.0 / 128.0; // centibels
        table[v] = static_cast<float>(std::pow(10.0, -resonance / 2.0 / 200.0));
    }
}

SharedTables* buildShared()
{
    static SharedTables tables;
    buildAttenuation(tables.attenuationTable);
    buildFineAttenuation(tables.fineAttenuationTable);
    buildPitch(tables.pitchTable);
    buildVibratoDepth(tables.vibratoDepthCurve);
    buildAttackCurve(tables.attackCurve);
    buildFineAttackCurve(tables.fineAttackCurve);
    buildDamping(tables.dampingTable);
    buildResonanceGain(tables.resonanceGainTable);
    return &tables;
}

} // namespace

const SharedTables& sharedTables()
{
    // Initialisation of a function-local static is thread-safe: a second thread arriving during
    // the first build waits for it, later calls read the finished tables.
    static const SharedTables* const tables = buildShared();
    return *tables;
}

RateTables::RateTables(float rate)
{
    setSampleRate(rate);
}

bool RateTables::setSampleRate(float rate)
{
    if (!(rate > 0.0f)) rate = kDefaultSampleRate;
    if (builds > 0 && rate == builtRate) return false;
    build(rate);
    builtRate = rate;
    ++builds;
    return true;
}

void RateTables::build(float rate)
{
    const double sr = rate;

    for (int t = kMinTimecents; t <= kMaxTimecents; ++t)
        timecentSamples[t - kMinTimecents] =
            truncated(std::pow(2.0, t * single(0.00083333335f)) * sr);

    // Envelope times in milliseconds on a logarithmic scale: 1 ms at index 0, 10^3.3 ms (about
    // 2 s) at 64, 10^4.4 ms (about 25 s) at 127. The exponent is rounded to single precision.
    for (int i = 0; i < kIndexEntries; ++i) {
        double w;
        if (i == 0)
            w = 0.0;
        else if (i <= 63)
            w = (std::log10(i * 0.015625) * single(0.41666666f) + 1.0) * single(3.3f);
        else
            w = (i - 64) * single(0.017460318f) + single(3.3f);
        const float exponent = static_cast<float>(w);
        envelopeTimeTable[i] = truncated(std::pow(10.0, double(exponent)) * sr * single(0.001f));
    }

    // The time index whose segment of envelopeTimeTable holds each timecent's sample count.
    for (int slot = 0; slot < kTimecentEntries; ++slot) {
        const int32_t s = timecentSamples[slot];
        int16_t index = 0;
        if (s >= envelopeTimeTable[kMaxIndex]) {
            index = kMaxIndex;
        } else if (s >= envelopeTimeTable[0]) {
            for (int i = 0; i < kMaxIndex; ++i) {
                if (envelopeTimeTable[i] <= s && s < envelopeTimeTable[i + 1]) {
                    index = static_cast<int16_t>(i);
                    break;
                }
            }
        }
        timecentIndex[slot] = index;
    }

    // LFO rates: linear up to 9.41 Hz at 95, steeper from 9.51 Hz at 96, 20 Hz at 127; index 0
    // is 0 Hz, a quarter period of 0 that does not oscillate.
    for (int v = 0; v < kIndexEntries; ++v) {
        double hz;
        if (v <= 95)
            hz = v * single(0.0990625f);
        else if (v <= 126)
            hz = (v - 96) * single(0.3383871f) + single(9.51f);
        else
            hz = 20.0;
        lfoQuarterTable[v] = hz > 0.0 ? truncated(sr * 0.25 / hz) : 0;
    }

    // Vibrato delays in milliseconds: 0 at index 0, about 771 ms at 64, 10 s at 127.
    for (int v = 0; v < kIndexEntries; ++v) {
        double ms;
        if (v == kMaxIndex) {
            ms = 10000.0;
        } else {
            const int rest = kMaxIndex - v;
            ms = single(4166.6665f) * std::log10(double(kMaxIndex) / rest) /
                 (rest * single(0.01023622f) + 1.0);
        }
        vibratoDelayTable[v] = truncated(sr * ms * single(0.001f));
    }
}

namespace {

// The rate tables every voice reads, one immutable set per rate, never changed or freed once
// made. The first kKept sets live in static storage (a process meets a few rates), so making
// and closing instances leaves no allocation behind; any further ones on the heap.
struct SharedRateTables {
    static constexpr int kKept = 4;

    std::mutex mutex; // host threads only
    alignas(RateTables) unsigned char kept[kKept][sizeof(RateTables)];
    const RateTables* keptSets[kKept] = {};
    int keptCount = 0;
    std::forward_list<RateTables> more;
};

// Made in static storage and never destroyed: voices in objects of static storage may outlive
// any destruction order.
SharedRateTables& sharedRateTables()
{
    alignas(SharedRateTables) static unsigned char storage[sizeof(SharedRateTables)];
    static SharedRateTables* const shared = new (storage) SharedRateTables;
    return *shared;
}

} // namespace

const RateTables* rateTablesFor(float rate)
{
    if (!(rate > 0.0f)) rate = kDefaultSampleRate;
    SharedRateTables& shared = sharedRateTables();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    for (int i = 0; i < shared.keptCount; ++i)
        if (shared.keptSets[i]->sampleRate() == rate) return shared.keptSets[i];
    for (const RateTables& t : shared.more)
        if (t.sampleRate() == rate) return &t;
    if (shared.keptCount < SharedRateTables::kKept) {
        const int slot = shared.keptCount++;
        shared.keptSets[slot] = new (shared.kept[slot]) RateTables(rate);
        return shared.keptSets[slot];
    }
    try {
        return &shared.more.emplace_front(rate);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace kv9
