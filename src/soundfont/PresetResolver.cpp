#include "soundfont/PresetResolver.h"

#include "Capacities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "soundfont/Conversions.h"
#include "soundfont/Region.h"
#include "soundfont/SoundFontRecords.h"

namespace kv9 {

namespace {

// How the preset's value of a generator enters the result.
enum class Combine : std::uint8_t { added, instrumentOnly, range, terminal };

struct GeneratorRule {
    std::int16_t defaultAmount;
    Combine combine;
    std::int16_t low, high; // clamp after combining; low > high: none
};

constexpr std::int16_t kNoLow = 1, kNoHigh = 0;

// Indexed by generator number: default, combining rule and clamp.
constexpr GeneratorRule kRules[gen::kCount] = {
    /* 0 startAddrsOffset */ {0, Combine::instrumentOnly, 0, 32767},
    /* 1 endAddrsOffset */ {0, Combine::instrumentOnly, -32768, 0},
    /* 2 startloopAddrsOffset */ {0, Combine::instrumentOnly, kNoLow, kNoHigh},
    /* 3 endloopAddrsOffset */ {0, Combine::instrumentOnly, kNoLow, kNoHigh},
    /* 4 startAddrsCoarseOffset */ {0, Combine::instrumentOnly, 0, 32767},
    /* 5 modLfoToPitch */ {0, Combine::added, -12000, 12000},
    /* 6 vibLfoToPitch */ {0, Combine::added, -12000, 12000},
    /* 7 modEnvToPitch */ {0, Combine::added, -12000, 12000},
    /* 8 initialFilterFc */ {13500, Combine::added, 1500, 13500},
    /* 9 initialFilterQ */ {0, Combine::added, 0, 960},
    /* 10 modLfoToFilterFc */ {0, Combine::added, -12000, 12000},
    /* 11 modEnvToFilterFc */ {0, Combine::added, -12000, 12000},
    /* 12 endAddrsCoarseOffset */ {0, Combine::instrumentOnly, -32768, 0},
    /* 13 modLfoToVolume */ {0, Combine::added, -960, 960},
    /* 14 unused1 */ {0, Combine::added, kNoLow, kNoHigh},
    /* 15 chorusEffectsSend */ {0, Combine::added, 0, 1000},
    /* 16 reverbEffectsSend */ {0, Combine::added, 0, 1000},
    /* 17 pan */ {0, Combine::added, -1000, 1000},
    /* 18 unused2 */ {0, Combine::added, kNoLow, kNoHigh},
    /* 19 unused3 */ {0, Combine::added, kNoLow, kNoHigh},
    /* 20 unused4 */ {0, Combine::added, kNoLow, kNoHigh},
    /* 21 delayModLFO */ {-12000, Combine::added, -12000, 5000},
    /* 22 freqModLFO */ {0, Combine::added, -16000, 4500},
    /* 23 delayVibLFO */ {-12000, Combine::added, -12000, 5000},
    /* 24 freqVibLFO */ {0, Combine::added, -16000, 4500},
    /* 25 delayModEnv */ {-12000, Combine::added, -12000, 5000},
    /* 26 attackModEnv */ {-12000, Combine::added, -12000, 8000},
    /* 27 holdModEnv */ {-12000, Combine::added, -12000, 5000},
    /* 28 decayModEnv */ {-12000, Combine::added, -12000, 8000},
    /* 29 sustainModEnv */ {0, Combine::added, 0, 1000},
    /* 30 releaseModEnv */ {-12000, Combine::added, -12000, 8000},
    /* 31 keynumToModEnvHold */ {0, Combine::added, -1200, 1200},
    /* 32 keynumToModEnvDecay */ {0, Combine::added, -1200, 1200},
    /* 33 delayVolEnv */ {-12000, Combine::added, -12000, 5000},
    /* 34 attackVolEnv */ {-12000, Combine::added, -12000, 8000},
    /* 35 holdVolEnv */ {-12000, Combine::added, -12000, 5000},
    /* 36 decayVolEnv */ {-12000, Combine::added, -12000, 8000},
    /* 37 sustainVolEnv */ {0, Combine::added, 0, 1440},
    /* 38 releaseVolEnv */ {-12000, Combine::added, -12000, 8000},
    /* 39 keynumToVolEnvHold */ {0, Combine::added, -1200, 1200},
    /* 40 keynumToVolEnvDecay */ {0, Combine::added, -1200, 1200},
    /* 41 instrument */ {0, Combine::terminal, kNoLow, kNoHigh},
    /* 42 reserved1 */ {0, Combine::added, kNoLow, kNoHigh},
    /* 43 keyRange */ {rangeAmount(0, 127), Combine::range, kNoLow, kNoHigh},
    /* 44 velRange */ {rangeAmount(0, 127), Combine::range, kNoLow, kNoHigh},
    /* 45 startloopAddrsCoarseOffset */ {0, Combine::instrumentOnly, kNoLow, kNoHigh},
    /* 46 keynum */ {-1, Combine::instrumentOnly, -1, 127},
    /* 47 velocity */ {-1, Combine::instrumentOnly, -1, 127},
    /* 48 initialAttenuation */ {0, Combine::added, 0, 1440},
    /* 49 reserved2 */ {0, Combine::added, kNoLow, kNoHigh},
    /* 50 endloopAddrsCoarseOffset */ {0, Combine::instrumentOnly, kNoLow, kNoHigh},
    /* 51 coarseTune */ {0, Combine::added, -120, 120},
    /* 52 fineTune */ {0, Combine::added, -99, 99},
    /* 53 sampleID */ {0, Combine::terminal, kNoLow, kNoHigh},
    /* 54 sampleModes */ {0, Combine::instrumentOnly, kNoLow, kNoHigh},
    /* 55 reserved3 */ {0, Combine::added, kNoLow, kNoHigh},
    /* 56 scaleTuning */ {100, Combine::added, 0, 1200},
    /* 57 exclusiveClass */ {0, Combine::instrumentOnly, kNoLow, kNoHigh},
    /* 58 overridingRootKey */ {-1, Combine::instrumentOnly, kNoLow, kNoHigh},
    /* 59 unused5 */ {0, Combine::added, kNoLow, kNoHigh},
    /* 60 endOper */ {0, Combine::added, kNoLow, kNoHigh},
};

// One generator's final value: the instrument's value, plus the preset's where the preset
// zone sets an added generator, then clamped. The sum is taken in 32 bits, so two large
// values clamp instead of wrapping around.
int combined(const ZoneGenerators& pz, const ZoneGenerators& iz, int number)
{
    const GeneratorRule& rule = kRules[number];
    int value = iz.amount(number);
    if (rule.combine == Combine::added && pz.set[number]) value += pz.amount(number);
    if (rule.low <= rule.high) value = std::clamp<int>(value, rule.low, rule.high);
    return value;
}

std::int16_t s16(int value)
{
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

struct Range {
    unsigned low, high;
};

// A key or velocity range: the instrument's, intersected with the preset's where the preset
// zone sets one; a high bound above 127 becomes 127, and an empty range becomes 0..0.
Range combinedRange(const ZoneGenerators& pz, const ZoneGenerators& iz, int number)
{
    Range r{iz.rangeLow(number), iz.rangeHigh(number)};
    if (pz.set[number]) {
        r.low = std::max<unsigned>(r.low, pz.rangeLow(number));
        r.high = std::min<unsigned>(r.high, pz.rangeHigh(number));
    }
    if (r.high > 127) r.high = 127;
    if (r.low > r.high) r = {0, 0};
    return r;
}

bool rangesOverlap(const ZoneGenerators& pz, const ZoneGenerators& iz, int number)
{
    if (!pz.set[number]) return true;
    return std::max(pz.rangeLow(number), iz.rangeLow(number)) <=
           std::min(pz.rangeHigh(number), iz.rangeHigh(number));
}

// The work one resolution may do, in generator records read (a key range's reset of the
// table counts as kResetCost records). A hostile bank can pair 65535 preset zones with 65535
// instrument zones that never overlap, or give one zone 65535 key ranges; the budget bounds
// the time a program change can take on the audio thread whatever the bank holds.
struct WorkBudget {
    static constexpr long kResetCost = 16;
    long left = kMaxResolveWork;

    bool spend(long units)
    {
        left -= units;
        return left >= 0;
    }
    bool exhausted() const { return left < 0; }
};

// Loads zone `bag` of a bag table into out, starting from the running global zone. False when
// the zone's generators lie outside the generator table or the work budget runs out.
bool loadZone(const ChunkRef& bags, const ChunkRef& gens, unsigned bag, std::uint16_t terminal,
              const ZoneGenerators& global, ZoneGenerators& out, WorkBudget& budget)
{
    const unsigned first = record::bagGenerator(bags, bag);
    const unsigned last = bag + 1 < bags.count ? record::bagGenerator(bags, bag + 1) : gens.count;
    if (first > last || last > gens.count) return false;
    if (!budget.spend(WorkBudget::kResetCost)) return false;
    out = global;
    out.linkMissing = 1;
    for (unsigned g = first; g < last; ++g) {
        const record::GeneratorRecord rec = record::generator(gens, g);
        // A key range opens a zone: whatever came before it in this zone is dropped.
        if (rec.number == gen::keyRange) {
            if (!budget.spend(WorkBudget::kResetCost)) return false;
            out = global;
            out.linkMissing = 1;
        }
        if (!budget.spend(1)) return false;
        out.store(rec.number, rec.amount);
        if (rec.number == terminal) {
            out.linkMissing = 0;
            break;
        }
    }
    return true;
}

// The zone range [first, last) of a preset or instrument. Empty when the record's indexes
// run backwards or leave the bag table.
struct ZoneSpan {
    unsigned first, last;
};

ZoneSpan span(unsigned first, unsigned next, unsigned bagCount)
{
    if (first > next || next > bagCount) return {0, 0};
    return {first, next};
}

} // namespace

ZoneGenerators ZoneGenerators::defaults(ZoneSide side)
{
    ZoneGenerators z;
    z.linkMissing = 1;
    for (int n = 0; n < gen::kCount; ++n) {
        z.entries[n] = {static_cast<std::uint16_t>(n), kRules[n].defaultAmount};
        z.set[n] = side == ZoneSide::instrument ? 1 : 0;
    }
    return z;
}

bool buildRegion(const BankTables& t, const ZoneGenerators& pz, const ZoneGenerators& iz,
                 unsigned sample, float outputRate, Region& r)
{
    if (sample >= t.shdr.count || !t.smpl.data) return false;
    const record::SampleHeader s = record::sampleHeader(t.shdr, sample);
    // The sample's own extent must lie inside the sample data, with the point at its end
    // readable, so every address a voice derives stays inside the bank.
    const std::uint32_t points = t.smpl.size / 2;
    if (s.sampleRate == 0 || s.start > s.end || s.end >= points) return false;
    if (!(outputRate > 0.0f) || !std::isfinite(outputRate)) outputRate = kDefaultSampleRate;

    r = Region{};

    // Sample positions, moved by the instrument's address offsets. Offsets that would leave
    // the sample or cross the loop give way to the header's own positions. The sums are taken
    // without wrapping round, so a large negative offset cannot turn into a huge position.
    auto value = [&](int number) { return combined(pz, iz, number); };
    auto moved = [&](std::uint32_t position, int fine, int coarse) {
        return static_cast<std::int64_t>(position) + value(fine) +
               32768 * std::int64_t{value(coarse)};
    };
    const std::int64_t start = moved(s.start, gen::startAddrsOffset, gen::startAddrsCoarseOffset);
    const std::int64_t end = moved(s.end, gen::endAddrsOffset, gen::endAddrsCoarseOffset);
    const std::int64_t loopStart =
        moved(s.loopStart, gen::startloopAddrsOffset, gen::startloopAddrsCoarseOffset);
    const std::int64_t loopEnd =
        moved(s.loopEnd, gen::endloopAddrsOffset, gen::endloopAddrsCoarseOffset);
    std::uint32_t p0, p1, l0, l1;
    if (start > loopStart || loopStart > loopEnd || loopEnd > end || start > s.end ||
        end < s.start) {
        p0 = s.start;
        p1 = s.end;
        l0 = std::clamp(s.loopStart, p0, p1);
        l1 = std::clamp(s.loopEnd, l0, p1);
    } else {
        // Here s.start <= start <= loopStart <= loopEnd <= end <= s.end.
        p0 = static_cast<std::uint32_t>(start);
        p1 = static_cast<std::uint32_t>(end);
        l0 = static_cast<std::uint32_t>(loopStart);
        l1 = static_cast<std::uint32_t>(loopEnd);
    }
    const auto* base = reinterpret_cast<const std::int16_t*>(t.smpl.data);
    r.sampleStart = base + p0;
    r.sampleEnd = base + p1;
    r.loopStart = base + l0;
    r.loopEnd = base + l1;
    r.sampleLink = s.sampleLink;
    r.sampleType = s.sampleType;
    r.bitsPerSample = 16;
    r.sampleModes = static_cast<std::uint16_t>(value(gen::sampleModes));

    const Range keys = combinedRange(pz, iz, gen::keyRange);
    const Range vels = combinedRange(pz, iz, gen::velRange);
    r.keyLo = static_cast<std::uint8_t>(keys.low);
    r.keyHi = static_cast<std::uint8_t>(keys.high);
    r.velLo = static_cast<std::uint8_t>(vels.low);
    r.velHi = static_cast<std::uint8_t>(vels.high);
    r.keynum = s16(value(gen::keynum));
    r.velocity = s16(value(gen::velocity));
    r.scaleTuning = s16(value(gen::scaleTuning));
    r.exclusiveClass = s16(value(gen::exclusiveClass));

    r.modLfoToPitch = s16(value(gen::modLfoToPitch));
    r.modLfoToVolume = s16(value(gen::modLfoToVolume));
    r.modEnvToPitch = s16(value(gen::modEnvToPitch));
    r.filterQ = s16(value(gen::initialFilterQ));
    r.modLfoDelay = s16(value(gen::delayModLFO));

    r.modEnvDelay = s16(value(gen::delayModEnv));
    r.modEnvAttack = s16(value(gen::attackModEnv));
    r.modEnvHold = value(gen::holdModEnv);
    r.modEnvDecay = value(gen::decayModEnv);
    r.modEnvSustain = s16(value(gen::sustainModEnv));
    r.modEnvRelease = s16(value(gen::releaseModEnv));
    r.volEnvDelay = s16(value(gen::delayVolEnv));
    r.volEnvAttack = s16(value(gen::attackVolEnv));
    r.volEnvHold = value(gen::holdVolEnv);
    r.volEnvDecay = value(gen::decayVolEnv);
    r.volEnvSustain = s16(value(gen::sustainVolEnv));
    r.volEnvRelease = s16(value(gen::releaseVolEnv));

    // Key scaling, stored so that the voice needs one multiply: value + slope * key / 128.
    struct KeyScale {
        int generator;
        std::int32_t* time;
        std::int32_t* slope;
    };
    const KeyScale scales[] = {
        {gen::keynumToModEnvHold, &r.modEnvHold, &r.modEnvHoldKeySlope},
        {gen::keynumToModEnvDecay, &r.modEnvDecay, &r.modEnvDecayKeySlope},
        {gen::keynumToVolEnvHold, &r.volEnvHold, &r.volEnvHoldKeySlope},
        {gen::keynumToVolEnvDecay, &r.volEnvDecay, &r.volEnvDecayKeySlope},
    };
    for (const KeyScale& k : scales) {
        const int amount = value(k.generator);
        if (amount == 0) continue;
        *k.time += 60 * amount;
        *k.slope = -128 * amount;
    }

    r.filterEnabled = 1;
    r.filterCutoff = s16(conv::cutoffIndex(static_cast<float>(value(gen::initialFilterFc))) - 17);
    r.modLfoToCutoff = s16(conv::cutoffIndex(static_cast<float>(value(gen::modLfoToFilterFc))));
    r.modEnvToCutoff = s16(conv::cutoffIndex(static_cast<float>(value(gen::modEnvToFilterFc))));
    r.velocityToCutoff = 17;
    r.keyToCutoff = 0;

    const float modHz = std::max(conv::lfoHertz(value(gen::freqModLFO)), 0.001f);
    const float quarter = std::floor(outputRate / modHz * 0.25f);
    r.modLfoQuarterPeriod =
        quarter < 2147483520.0f ? static_cast<std::int32_t>(quarter) : 2147483520;

    r.vibLfoDelay = s16(conv::delayIndex(value(gen::delayVibLFO)));
    r.vibLfoRate = s16(conv::lfoRateIndex(conv::lfoHertz(value(gen::freqVibLFO))));
    const int depth = value(gen::vibLfoToPitch);
    const int depthIndex = conv::vibratoDepthIndex(static_cast<float>(std::abs(depth)));
    r.vibLfoDepth = s16(depth < 0 ? -depthIndex : depthIndex);

    const float ratio = 1200.0f * std::log2(static_cast<float>(s.sampleRate) / outputRate);
    const int rateCents = static_cast<int>(std::clamp(ratio, -100000.0f, 100000.0f));
    r.tuning =
        s16(100 * value(gen::coarseTune) + value(gen::fineTune) + s.pitchCorrection + rateCents);

    const int overriding = value(gen::overridingRootKey);
    r.rootKey = s16(overriding != -1 ? overriding : s.originalKey);

    const int pan = value(gen::pan);
    r.panLeft = s16(conv::panAttenuation(static_cast<float>(1000 - pan) * 0.0005f));
    r.panRight = s16(conv::panAttenuation(static_cast<float>(1000 + pan) * 0.0005f));

    r.attenuation = s16(4 * value(gen::initialAttenuation) / 10);
    return true;
}

namespace {

int resolveWithin(const BankTables& t, unsigned preset, float outputRate, Region* regions,
                  int capacity, WorkBudget& budget)
{
    if (!regions || capacity <= 0 || preset + 1 >= t.phdr.count) return 0;
    int count = 0;
    const ZoneSpan presetZones =
        span(record::presetHeader(t.phdr, preset).bagIndex,
             record::presetHeader(t.phdr, preset + 1).bagIndex, t.pbag.count);
    ZoneGenerators presetGlobal = ZoneGenerators::defaults(ZoneSide::preset);
    const ZoneGenerators instrumentDefaults = ZoneGenerators::defaults(ZoneSide::instrument);
    ZoneGenerators pz;
    ZoneGenerators instrumentGlobal;
    ZoneGenerators iz;
    for (unsigned pb = presetZones.first; pb < presetZones.last; ++pb) {
        if (!loadZone(t.pbag, t.pgen, pb, gen::instrument, presetGlobal, pz, budget)) {
            if (budget.exhausted()) return count;
            continue;
        }
        if (pz.linkMissing) {
            // Any zone without an instrument sets the preset's global values for the rest.
            presetGlobal = pz;
            continue;
        }
        const unsigned inst = static_cast<std::uint16_t>(pz.amount(gen::instrument));
        if (inst >= t.inst.count) continue;
        const unsigned next =
            inst + 1 < t.inst.count ? record::instrumentBag(t.inst, inst + 1) : t.ibag.count;
        const ZoneSpan zones = span(record::instrumentBag(t.inst, inst), next, t.ibag.count);
        instrumentGlobal = instrumentDefaults;
        for (unsigned ib = zones.first; ib < zones.last; ++ib) {
            if (!loadZone(t.ibag, t.igen, ib, gen::sampleID, instrumentGlobal, iz, budget)) {
                if (budget.exhausted()) return count;
                continue;
            }
            if (iz.linkMissing) {
                instrumentGlobal = iz;
                continue;
            }
            if (!rangesOverlap(pz, iz, gen::keyRange) || !rangesOverlap(pz, iz, gen::velRange))
                continue;
            const unsigned sample = static_cast<std::uint16_t>(iz.amount(gen::sampleID));
            if (!buildRegion(t, pz, iz, sample, outputRate, regions[count])) continue;
            if (++count == capacity) return count;
        }
    }
    return count;
}

} // namespace

int resolvePreset(const BankTables& t, unsigned preset, float outputRate, Region* regions,
                  int capacity, long* work)
{
    WorkBudget budget;
    const int count = resolveWithin(t, preset, outputRate, regions, capacity, budget);
    if (work) *work += kMaxResolveWork - std::max(budget.left, 0L);
    return count;
}

} // namespace kv9
