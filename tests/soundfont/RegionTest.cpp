// Resolving presets into regions: the zone walk, generator combining, clamps, conversions,
// sample positions, key scaling, tuning and pan, each on a bank written for the case.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SoundFontBuilder.h"
#include "soundfont/Conversions.h"
#include "soundfont/Region.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontFile.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// A bank, the file serving it and the regions of one preset.
struct Resolved {
    // Regions hold raw pointers into the file's sample chunk, so bank and file must live as long
    // as regions is read. With its unique_ptr the struct can be moved but not copied. A move keeps
    // the vector's buffer and the SoundFontFile at their addresses, so the pointers stay good when
    // resolve returns.
    std::vector<std::uint8_t> bank;
    std::unique_ptr<SoundFontFile> file;
    std::vector<Region> regions;
    int result = -99;

    const std::int16_t* samplePoints() const
    {
        return reinterpret_cast<const std::int16_t*>(file->parser()->chunk(ChunkKind::smpl).data);
    }
};

Resolved resolve(const SoundFontBuilder& b, float rate = 44100.0f, int program = 0,
                 int capacity = kMaxRegionsPerChannel)
{
    Resolved r;
    r.bank = b.build();
    r.file = std::make_unique<SoundFontFile>();
    // EXPECT and not ASSERT, because an ASSERT returns without a value and this function returns
    // one.
    EXPECT_EQ(r.file->attach(r.bank.data(), static_cast<std::int32_t>(r.bank.size())), 0);
    // buildRegions fills the caller's array, so the full capacity must be there before the call;
    // the vector is cut to the count afterwards.
    r.regions.resize(capacity);
    int count = -1;
    r.result =
        r.file->buildRegions(0, 0, program, 0, rate, r.regions.data(), &count, capacity, nullptr);
    // A count still at -1 becomes 0. Passed on as a size it would turn into a huge number and
    // resize would throw.
    r.regions.resize(count < 0 ? 0 : count);
    return r;
}

// One preset zone over one instrument zone over one sample.
SoundFontBuilder pairing(std::vector<Generator> presetGens, std::vector<Generator> instrumentGens,
                         SampleDesc sample = {.rootKey = 57,
                                              .data = std::vector<std::int16_t>(1000, 1),
                                              .loopStart = 100,
                                              .loopEnd = 900})
{
    SoundFontBuilder b;
    const int s = b.addSample(sample);
    // The case's generators have to land before the sample's terminal generator, since whatever
    // follows that one is ignored, as ZoneWalk shows.
    const int i = b.addInstrument({.zones = {{.generators = instrumentGens, .sample = s}}});
    b.addPreset({.zones = {{.generators = presetGens, .instrument = i}}});
    return b;
}

using Field = std::function<int(const Region&)>;

struct GeneratorCase {
    const char* what;
    std::vector<Generator> preset;
    std::vector<Generator> instrument;
    Field field;
    int expected;
};

// The whole tuning in cents: coarse tune counts 100 a step, fine tune 1, and the sample rate part
// is 0 for these banks. Coarse tune stops at 120 steps, hence 12000.
const Field tuning = [](const Region& r) { return r.tuning; };
// Attenuation in tenths of a decibel, from a linear gain of (1000 - pan) / 2000 on the left.
// Centre is gain 0.5, 6.02 dB, cut to 60; pan 500 leaves 0.25, 12.04 dB, cut to 120.
const Field panLeft = [](const Region& r) { return r.panLeft; };
// The right gain is (1000 + pan) / 2000: pan 500 gives 0.75, or 2.499 dB, cut to 24 and not
// rounded to 25. At pan -1000 the gain is 0, whose logarithm is not finite, so the result stops at
// 960.
const Field panRight = [](const Region& r) { return r.panRight; };
// The sum is clamped to 0..1440 before the factor 0.4 is applied: 1000 + 1000 becomes 1440 and
// then 576. Scaling the unclamped sum would give 800.
const Field attenuation = [](const Region& r) { return r.attenuation; };
// A line from index 0 at 348.682 cents to 127 at 13332.676, cut to an integer, less 17, the number
// the velocityToCutoff row expects. The default of 13500 hits the top: 127 - 17 = 110. A preset
// offset of -3000 leaves 10500, index 99, so 82. An amount of 1000 is first raised to 1500, index
// 11, which gives -6: the field may be negative.
const Field cutoff = [](const Region& r) { return r.filterCutoff; };

TEST(Region, GeneratorsCombineClampAndConvert)
{
    // Sums need more than 16 bits: 30000 + 30000 wraps to -5536 in a 16-bit number and would clamp
    // to the wrong end. Modulation depths towards the cutoff use the cutoff line without the 17:
    // 5000 + 12000 clamps to 12000, which is 113.96, cut to 113. Where the instrument leaves an
    // added generator out, the preset's amount goes on top of the default: scale tuning 100 + 50
    // is 150. Generators read from the instrument alone keep their default instead, so keynum
    // stays -1.
    const GeneratorCase cases[] = {
        // Added generators: instrument plus preset, then clamped.
        {"coarse tune adds", {{gen::coarseTune, 2}}, {{gen::coarseTune, 3}}, tuning, 500},
        {"fine tune adds", {{gen::fineTune, -50}}, {{gen::fineTune, 20}}, tuning, -30},
        {"coarse tune clamps after adding",
         {{gen::coarseTune, 100}},
         {{gen::coarseTune, 100}},
         tuning,
         12000},
        {"large values clamp instead of wrapping",
         {{gen::coarseTune, 30000}},
         {{gen::coarseTune, 30000}},
         tuning,
         12000},
        {"fine tune clamps", {}, {{gen::fineTune, -150}}, tuning, -99},
        {"attenuation scaled by 0.4", {}, {{gen::initialAttenuation, 100}}, attenuation, 40},
        {"attenuation from both sides, clamped",
         {{gen::initialAttenuation, 1000}},
         {{gen::initialAttenuation, 1000}},
         attenuation,
         576},
        {"negative attenuation", {}, {{gen::initialAttenuation, -50}}, attenuation, 0},
        {"centre pan", {}, {}, panLeft, 60},
        {"pan hard left, left side", {}, {{gen::pan, -1000}}, panLeft, 0},
        {"pan hard left, right side", {}, {{gen::pan, -1000}}, panRight, 960},
        {"pan 500, left side", {}, {{gen::pan, 500}}, panLeft, 120},
        {"pan 500, right side", {}, {{gen::pan, 500}}, panRight, 24},
        {"pan clamps at 1000", {{gen::pan, 600}}, {{gen::pan, 600}}, panRight, 0},
        {"default cutoff", {}, {}, cutoff, 110},
        {"lowest cutoff", {}, {{gen::initialFilterFc, 1000}}, cutoff, -6},
        {"preset lowers the cutoff", {{gen::initialFilterFc, -3000}}, {}, cutoff, 82},
        {"filter Q clamps",
         {},
         {{gen::initialFilterQ, 2000}},
         [](const Region& r) { return r.filterQ; },
         960},
        {"mod LFO to cutoff, negative",
         {},
         {{gen::modLfoToFilterFc, -6000}},
         [](const Region& r) { return r.modLfoToCutoff; },
         -55},
        {"mod LFO to cutoff below 10 Hz",
         {},
         {{gen::modLfoToFilterFc, 200}},
         [](const Region& r) { return r.modLfoToCutoff; },
         0},
        {"mod env to cutoff, clamped",
         {{gen::modEnvToFilterFc, 5000}},
         {{gen::modEnvToFilterFc, 12000}},
         [](const Region& r) { return r.modEnvToCutoff; },
         113},
        {"mod LFO to pitch clamps",
         {},
         {{gen::modLfoToPitch, 13000}},
         [](const Region& r) { return r.modLfoToPitch; },
         12000},
        {"mod LFO to volume clamps",
         {},
         {{gen::modLfoToVolume, -1000}},
         [](const Region& r) { return r.modLfoToVolume; },
         -960},
        {"mod env to pitch clamps",
         {},
         {{gen::modEnvToPitch, -12001}},
         [](const Region& r) { return r.modEnvToPitch; },
         -12000},
        {"mod LFO delay clamps",
         {},
         {{gen::delayModLFO, -20000}},
         [](const Region& r) { return r.modLfoDelay; },
         -12000},
        {"vibrato depth small",
         {},
         {{gen::vibLfoToPitch, 50}},
         [](const Region& r) { return r.vibLfoDepth; },
         50},
        {"vibrato depth negative",
         {},
         {{gen::vibLfoToPitch, -100}},
         [](const Region& r) { return r.vibLfoDepth; },
         -100},
        {"vibrato depth 200",
         {},
         {{gen::vibLfoToPitch, 200}},
         [](const Region& r) { return r.vibLfoDepth; },
         115},
        {"vibrato depth 450",
         {{gen::vibLfoToPitch, 250}},
         {{gen::vibLfoToPitch, 200}},
         [](const Region& r) { return r.vibLfoDepth; },
         124},
        {"vibrato depth beyond 600",
         {},
         {{gen::vibLfoToPitch, 700}},
         [](const Region& r) { return r.vibLfoDepth; },
         127},
        {"vibrato rate 8.176 Hz", {}, {}, [](const Region& r) { return r.vibLfoRate; }, 83},
        {"vibrato rate 16.35 Hz",
         {},
         {{gen::freqVibLFO, 1200}},
         [](const Region& r) { return r.vibLfoRate; },
         116},
        {"vibrato rate above 20 Hz",
         {},
         {{gen::freqVibLFO, 4500}},
         [](const Region& r) { return r.vibLfoRate; },
         127},
        {"vibrato rate lowest",
         {},
         {{gen::freqVibLFO, -16000}},
         [](const Region& r) { return r.vibLfoRate; },
         0},
        {"vibrato delay none", {}, {}, [](const Region& r) { return r.vibLfoDelay; }, 0},
        {"vibrato delay 1 s",
         {},
         {{gen::delayVibLFO, 0}},
         [](const Region& r) { return r.vibLfoDelay; },
         73},
        {"vibrato delay 0.5 s",
         {{gen::delayVibLFO, -600}},
         {{gen::delayVibLFO, -600}},
         [](const Region& r) { return r.vibLfoDelay; },
         49},
        {"vibrato delay longest",
         {},
         {{gen::delayVibLFO, 6000}},
         [](const Region& r) { return r.vibLfoDelay; },
         127},
        {"mod LFO quarter period at 8.176 Hz",
         {},
         {},
         [](const Region& r) { return r.modLfoQuarterPeriod; },
         1348},
        // 44100 / 0.001 / 4, less one for 0.001 in single precision.
        {"mod LFO quarter period slowest",
         {},
         {{gen::freqModLFO, -16000}},
         [](const Region& r) { return r.modLfoQuarterPeriod; },
         11024999},
        {"attack clamps",
         {},
         {{gen::attackVolEnv, 9000}},
         [](const Region& r) { return r.volEnvAttack; },
         8000},
        {"volume sustain clamps",
         {},
         {{gen::sustainVolEnv, 2000}},
         [](const Region& r) { return r.volEnvSustain; },
         1440},
        {"mod sustain clamps",
         {},
         {{gen::sustainModEnv, -5}},
         [](const Region& r) { return r.modEnvSustain; },
         0},
        {"mod release adds and clamps",
         {{gen::releaseModEnv, 1000}},
         {{gen::releaseModEnv, 7500}},
         [](const Region& r) { return r.modEnvRelease; },
         8000},
        {"volume delay adds",
         {{gen::delayVolEnv, 1200}},
         {{gen::delayVolEnv, -2400}},
         [](const Region& r) { return r.volEnvDelay; },
         -1200},
        {"scale tuning adds to the default",
         {{gen::scaleTuning, 50}},
         {},
         [](const Region& r) { return r.scaleTuning; },
         150},
        {"scale tuning clamps",
         {},
         {{gen::scaleTuning, 2000}},
         [](const Region& r) { return r.scaleTuning; },
         1200},
        // Instrument-only generators: the preset's value never counts.
        {"sample modes from the instrument",
         {{gen::sampleModes, 1}},
         {},
         [](const Region& r) { return r.sampleModes; },
         0},
        {"sample modes set",
         {},
         {{gen::sampleModes, 3}},
         [](const Region& r) { return r.sampleModes; },
         3},
        {"keynum clamps", {}, {{gen::keynum, 200}}, [](const Region& r) { return r.keynum; }, 127},
        {"keynum from the preset ignored",
         {{gen::keynum, 60}},
         {},
         [](const Region& r) { return r.keynum; },
         -1},
        {"velocity clamps",
         {},
         {{gen::velocity, -5}},
         [](const Region& r) { return r.velocity; },
         -1},
        {"exclusive class",
         {},
         {{gen::exclusiveClass, 3}},
         [](const Region& r) { return r.exclusiveClass; },
         3},
        {"exclusive class from the preset ignored",
         {{gen::exclusiveClass, 3}},
         {},
         [](const Region& r) { return r.exclusiveClass; },
         0},
        {"root key from the sample", {}, {}, [](const Region& r) { return r.rootKey; }, 57},
        {"overriding root key",
         {},
         {{gen::overridingRootKey, 60}},
         [](const Region& r) { return r.rootKey; },
         60},
        {"overriding root key -1",
         {},
         {{gen::overridingRootKey, -1}},
         [](const Region& r) { return r.rootKey; },
         57},
        {"overriding root key from the preset ignored",
         {{gen::overridingRootKey, 72}},
         {},
         [](const Region& r) { return r.rootKey; },
         57},
        // Ranges intersect.
        {"key ranges intersect, low",
         {keyRange(40, 80)},
         {keyRange(20, 60)},
         [](const Region& r) { return r.keyLo; },
         40},
        {"key ranges intersect, high",
         {keyRange(40, 80)},
         {keyRange(20, 60)},
         [](const Region& r) { return r.keyHi; },
         60},
        {"velocity ranges intersect",
         {velRange(0, 90)},
         {velRange(64, 127)},
         [](const Region& r) { return r.velLo * 1000 + r.velHi; },
         64090},
        {"key range high above 127",
         {},
         {keyRange(10, 200)},
         [](const Region& r) { return r.keyHi; },
         127},
        {"inverted key range becomes 0..0",
         {},
         {keyRange(90, 30)},
         [](const Region& r) { return r.keyLo * 1000 + r.keyHi; },
         0},
        // Fixed fields.
        {"bits per sample", {}, {}, [](const Region& r) { return r.bitsPerSample; }, 16},
        {"filter enabled", {}, {}, [](const Region& r) { return r.filterEnabled; }, 1},
        {"velocity to cutoff", {}, {}, [](const Region& r) { return r.velocityToCutoff; }, 17},
        // Generators beyond the table and the unused ones change nothing.
        {"generator 99 ignored", {}, {{99, 500}, {gen::unused1, 5}}, tuning, 0},
    };
    for (const GeneratorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Resolved r = resolve(pairing(c.preset, c.instrument));
        ASSERT_EQ(r.result, 0);
        // One region must come out even for the inverted key range 90..30, which is kept as 0..0
        // and not dropped. ASSERT also prevents a read of regions[0] in an empty vector.
        ASSERT_EQ(r.regions.size(), 1u);
        EXPECT_EQ(c.field(r.regions[0]), c.expected);
    }
}

// A time that depends on the key is stored as a line: the time for key 0 and a slope per 128 keys.
// Hold -2000 with scaling 100 is stored as -2000 + 100 * 60 = 4000 with slope -100 * 128 = -12800.
// Key 72 then gives 4000 - 12800 * 72 / 128 = -3200, which equals -2000 + 100 * (60 - 72).
TEST(Region, KeyScalingOfEnvelopes)
{
    struct Case {
        Generator hold, scaling;
        // The stored time needs 32 bits and no clamp after scaling: hold -3000 with scaling 1200
        // is 69000 at key 0, far past the 8000 at which attack and release stop.
        std::function<std::int32_t(const Region&)> time, slope;
    } cases[] = {
        {{gen::holdVolEnv, -2000},
         {gen::keynumToVolEnvHold, 100},
         [](const Region& r) { return r.volEnvHold; },
         [](const Region& r) { return r.volEnvHoldKeySlope; }},
        {{gen::decayVolEnv, 1000},
         {gen::keynumToVolEnvDecay, -50},
         [](const Region& r) { return r.volEnvDecay; },
         [](const Region& r) { return r.volEnvDecayKeySlope; }},
        {{gen::holdModEnv, -3000},
         {gen::keynumToModEnvHold, 1200},
         [](const Region& r) { return r.modEnvHold; },
         [](const Region& r) { return r.modEnvHoldKeySlope; }},
        {{gen::decayModEnv, 0},
         {gen::keynumToModEnvDecay, -1200},
         [](const Region& r) { return r.modEnvDecay; },
         [](const Region& r) { return r.modEnvDecayKeySlope; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaling.number);
        const Resolved r = resolve(pairing({}, {c.hold, c.scaling}));
        ASSERT_EQ(r.regions.size(), 1u);
        // The effective time for key n, stored + slope * n / 128, is the generator value plus
        // keynumTo... * (60 - n).
        for (int key : {0, 60, 72, 127}) {
            // Key 0 reads the stored time alone, and at key 60 the scaling must cancel out to the
            // plain generator value. The product is divided last, so no fraction of slope / 128 is
            // lost early.
            const std::int64_t effective =
                c.time(r.regions[0]) + std::int64_t{c.slope(r.regions[0])} * key / 128;
            EXPECT_EQ(effective, c.hold.amount + c.scaling.amount * (60 - key)) << "key " << key;
        }
    }
    const Resolved none = resolve(pairing({}, {{gen::holdVolEnv, -2000}}));
    EXPECT_EQ(none.regions[0].volEnvHold, -2000);
    EXPECT_EQ(none.regions[0].volEnvHoldKeySlope, 0);
}

// Tuning is 1200 * log2(sample rate / output rate), cut toward zero, plus the sample's correction
// in cents. 48000 Hz at 44100 Hz is 146.7, so 146 - 7 = 139. 32000 Hz at 48000 Hz is -701.96, so
// -701 + 12 = -689, where rounding would give -690.
TEST(Region, TuningCarriesSampleCorrectionAndRate)
{
    struct Case {
        std::uint32_t sampleRate;
        std::int8_t correction;
        float outputRate;
        int tuning;
        // A quarter of the modulation LFO's period in output frames, so it follows the output rate
        // and not the sample rate: at the default 8.176 Hz, 44100 / 8.176 / 4 is cut to 1348 and
        // 22050 gives 674.
        int quarterPeriod;
    } cases[] = {
        {44100, 0, 44100.0f, 0, 1348},          {22050, 0, 44100.0f, -1200, 1348},
        {44100, 0, 22050.0f, 1200, 674},        {48000, -7, 44100.0f, 146 - 7, 1348},
        {32000, 12, 48000.0f, -701 + 12, 1467},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz at " << c.outputRate);
        const Resolved r = resolve(
            pairing({}, {}, {.rate = c.sampleRate, .correction = c.correction}), c.outputRate);
        ASSERT_EQ(r.regions.size(), 1u);
        EXPECT_EQ(r.regions[0].tuning, c.tuning);
        EXPECT_EQ(r.regions[0].modLfoQuarterPeriod, c.quarterPeriod);
    }
}

// Offsets are applied to the header positions and the result is checked as a whole: start, loop
// start, loop end and end must come in that order. If they do not, all four go back to the header,
// not just the one at fault. With start + 10 and a loop end of 900 + 200 = 1100, past the end at
// 1000, the start is 0 again as well. A start offset below 0 or an end offset above 0 is only
// clamped to 0.
TEST(Region, SamplePositions)
{
    // The second sample of the bank, so that header offsets are not zero.
    struct Case {
        const char* what;
        // A coarse offset counts 32768 points: a start offset of 1 lands far past the end at 1000,
        // and an end offset of -1 gives 1000 - 32768 = -31768, before the sample. Address offsets
        // in the preset are ignored, so only the instrument list can move a position.
        std::vector<Generator> preset, instrument;
        std::uint32_t headerLoopStart, headerLoopEnd; // relative; 0/0: 100..900
        // An end of 1000 is one past the last of the sample's 1000 points. The type is signed like
        // a pointer difference, so a position before the sample shows as a negative number.
        long start, end, loopStart, loopEnd;          // relative to the sample's first point
    } cases[] = {
        {"header positions", {}, {}, 0, 0, 0, 1000, 100, 900},
        {"start offset", {}, {{gen::startAddrsOffset, 10}}, 0, 0, 10, 1000, 100, 900},
        {"negative start offset clamps to 0",
         {},
         {{gen::startAddrsOffset, -10}},
         0,
         0,
         0,
         1000,
         100,
         900},
        {"end offset", {}, {{gen::endAddrsOffset, -10}}, 0, 0, 0, 990, 100, 900},
        {"positive end offset clamps to 0",
         {},
         {{gen::endAddrsOffset, 10}},
         0,
         0,
         0,
         1000,
         100,
         900},
        {"loop offsets",
         {},
         {{gen::startloopAddrsOffset, 5}, {gen::endloopAddrsOffset, -5}},
         0,
         0,
         0,
         1000,
         105,
         895},
        {"preset address offsets ignored",
         {{gen::startAddrsOffset, 10}, {gen::endloopAddrsOffset, -5}},
         {},
         0,
         0,
         0,
         1000,
         100,
         900},
        {"loop end past the end falls back",
         {},
         {{gen::startAddrsOffset, 10}, {gen::endloopAddrsOffset, 200}},
         0,
         0,
         0,
         1000,
         100,
         900},
        {"start past the loop falls back",
         {},
         {{gen::startAddrsOffset, 200}, {gen::endAddrsOffset, -10}},
         0,
         0,
         0,
         1000,
         100,
         900},
        {"coarse start past the end falls back",
         {},
         {{gen::startAddrsCoarseOffset, 1}},
         0,
         0,
         0,
         1000,
         100,
         900},
        {"coarse loop start before the sample falls back",
         {},
         {{gen::startloopAddrsCoarseOffset, -1}, {gen::endAddrsOffset, -1}},
         0,
         0,
         0,
         1000,
         100,
         900},
        // Once found by the fuzzer: the end moved below 0 wrapped round to a huge position.
        {"coarse end before the sample falls back",
         {},
         {{gen::endAddrsCoarseOffset, -1}},
         0,
         0,
         0,
         1000,
         100,
         900},
        {"crossed loop falls back",
         {},
         {{gen::startloopAddrsOffset, 700}, {gen::endloopAddrsOffset, -700}},
         0,
         0,
         0,
         1000,
         100,
         900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFontBuilder b;
        // The two samples hold different values, 5 and 7, so the point read at sampleStart below
        // exposes a region that landed in the wrong one.
        b.addSample({.data = std::vector<std::int16_t>(300, 5)});
        const int s = b.addSample(
            {.data = std::vector<std::int16_t>(1000, 7), .loopStart = 100, .loopEnd = 900});
        const int i = b.addInstrument({.zones = {{.generators = c.instrument, .sample = s}}});
        b.addPreset({.zones = {{.generators = c.preset, .instrument = i}}});
        const Resolved r = resolve(b);
        ASSERT_EQ(r.regions.size(), 1u);
        const std::int16_t* first = r.samplePoints() + b.sampleOffset(s);
        const Region& g = r.regions[0];
        EXPECT_EQ(g.sampleStart - first, c.start);
        EXPECT_EQ(g.sampleEnd - first, c.end);
        EXPECT_EQ(g.loopStart - first, c.loopStart);
        EXPECT_EQ(g.loopEnd - first, c.loopEnd);
        EXPECT_EQ(*g.sampleStart, 7);
    }
}

// Preset zones and instrument zones: how many regions, in which order, with which ranges.
struct WalkCase {
    const char* what;
    std::function<void(SoundFontBuilder&)> describe;
    // One string per region: "keyLo-keyHi tuning".
    std::vector<std::string> regions;
};

std::string summary(const Region& r)
{
    // Velocity ranges are not in the text; the row about them is told by how many regions come
    // out.
    return std::to_string(r.keyLo) + "-" + std::to_string(r.keyHi) + " " + std::to_string(r.tuning);
}

TEST(Region, ZoneWalk)
{
    // A zone without an instrument or sample makes no region; its generators become defaults for
    // the zones after it. Each preset zone is paired with the zones of its instrument, and a pair
    // survives only if both its key ranges and its velocity ranges overlap. Settings of the two
    // levels add up, so a tuning of 102 is coarse tune 1 and fine tune 2.
    const WalkCase cases[] = {
        {"a preset global zone and a key range over two instrument zones",
         [](SoundFontBuilder& b) {
             const int s = b.addSample({});
             const int i =
                 b.addInstrument({.zones = {{.generators = {keyRange(0, 59)}, .sample = s},
                                            {.generators = {keyRange(60, 127)}, .sample = s}}});
             b.addPreset({.zones = {{.generators = {{gen::coarseTune, 1}}},
                                    {.generators = {keyRange(60, 72)}, .instrument = i}}});
         },
         {"60-72 100"}},
        {"overlapping ranges pair",
         [](SoundFontBuilder& b) {
             // 20-60 and 40-80 share 40-60. The second zone starts at 81, one key past 80, so it
             // is out.
             const int s = b.addSample({});
             const int i =
                 b.addInstrument({.zones = {{.generators = {keyRange(20, 60)}, .sample = s},
                                            {.generators = {keyRange(81, 100)}, .sample = s}}});
             b.addPreset({.zones = {{.generators = {keyRange(40, 80)}, .instrument = i}}});
         },
         {"40-60 0"}},
        {"the preset's global key range takes part in the check",
         [](SoundFontBuilder& b) {
             // The zone that names the instrument has no range of its own and inherits 50-127.
             // That misses 0-30 and narrows 31-127 to 50-127.
             const int s = b.addSample({});
             const int i =
                 b.addInstrument({.zones = {{.generators = {keyRange(0, 30)}, .sample = s},
                                            {.generators = {keyRange(31, 127)}, .sample = s}}});
             b.addPreset({.zones = {{.generators = {keyRange(50, 127)}}, {.instrument = i}}});
         },
         {"50-127 0"}},
        {"velocity ranges that miss produce nothing",
         [](SoundFontBuilder& b) {
             // Velocities 100-127 miss 0-63. The keys of that pair overlap in full, but one range
             // that misses is enough to drop it.
             const int s = b.addSample({});
             const int i =
                 b.addInstrument({.zones = {{.generators = {velRange(0, 63)}, .sample = s},
                                            {.generators = {velRange(64, 127)}, .sample = s}}});
             b.addPreset({.zones = {{.generators = {velRange(100, 127)}, .instrument = i}}});
         },
         {"0-127 0"}},
        {"a key range drops the generators before it",
         [](SoundFontBuilder& b) {
             // A key range belongs at the head of a zone, so reading one discards what the zone
             // has collected. Fine tune 7 and coarse tune 5 vanish and only 3 is left; the coarse
             // tune would have added 500.
             const int s = b.addSample({});
             const int i = b.addInstrument(
                 {.zones = {
                      {.generators = {{gen::fineTune, 7}, keyRange(0, 127), {gen::fineTune, 3}},
                       .sample = s}}});
             b.addPreset({.zones = {{.generators = {{gen::coarseTune, 5}, keyRange(10, 20)},
                                     .instrument = i}}});
         },
         {"10-20 3"}},
        {"a generator-only zone in the middle replaces the global zone",
         [](SoundFontBuilder& b) {
             // The middle zone overrides only the generators it sets: coarse tune 1 becomes 3
             // while fine tune 2 lives on, hence 302 and not 300. The last zone's own fine tune 9
             // replaces the inherited 2 instead of adding to it, so 309 and not 311.
             const int s = b.addSample({});
             const int i = b.addInstrument({.zones = {{.sample = s}}});
             b.addPreset({.zones = {{.generators = {{gen::coarseTune, 1}, {gen::fineTune, 2}}},
                                    {.instrument = i},
                                    {.generators = {{gen::coarseTune, 3}}},
                                    {.instrument = i},
                                    {.generators = {{gen::fineTune, 9}}, .instrument = i}}});
         },
         {"0-127 102", "0-127 302", "0-127 309"}},
        {"instrument global zones, renewed for every preset zone",
         [](SoundFontBuilder& b) {
             // The second preset zone walks the instrument again from fresh defaults. Its first
             // region is 200 + 1 = 201; if fine tune 4 from the end of the first pass were still
             // in force, it would be 205.
             const int s = b.addSample({});
             const int i =
                 b.addInstrument({.zones = {{.generators = {{gen::coarseTune, 2}}},
                                            {.generators = {keyRange(0, 63)}, .sample = s},
                                            {.generators = {{gen::fineTune, 4}}},
                                            {.generators = {keyRange(64, 127)}, .sample = s}}});
             b.addPreset({.zones = {{.instrument = i},
                                    {.generators = {{gen::fineTune, 1}}, .instrument = i}}});
         },
         {"0-63 200", "64-127 204", "0-63 201", "64-127 205"}},
        {"generators after the terminal one are ignored",
         [](SoundFontBuilder& b) {
             // The terminal generators are written by hand so that something can stand behind
             // them. If the two coarse tunes counted, the tuning would be 600.
             const int s = b.addSample({});
             const int i = b.addInstrument(
                 {.zones = {{.generators = {{gen::sampleID, static_cast<std::int16_t>(s)},
                                            {gen::coarseTune, 5}}}}});
             b.addPreset({.zones = {{.generators = {{gen::instrument, static_cast<std::int16_t>(i)},
                                                    {gen::coarseTune, 1}}}}});
         },
         {"0-127 0"}},
        {"regions follow preset zones, then instrument zones, in file order",
         [](SoundFontBuilder& b) {
             // The preset uses high first although it was added second, so the order of adding
             // instruments cannot pass for the order of zones.
             const int s = b.addSample({});
             const int low =
                 b.addInstrument({.zones = {{.generators = {keyRange(0, 9)}, .sample = s},
                                            {.generators = {keyRange(10, 19)}, .sample = s}}});
             const int high =
                 b.addInstrument({.zones = {{.generators = {keyRange(100, 109)}, .sample = s}}});
             b.addPreset({.zones = {{.instrument = high}, {.instrument = low}}});
         },
         {"100-109 0", "0-9 0", "10-19 0"}},
        {"a preset without zones", [](SoundFontBuilder& b) { b.addPreset({}); }, {}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFontBuilder b;
        c.describe(b);
        const Resolved r = resolve(b);
        // Finding no region is not a failure: the preset without zones returns 0 as well, with an
        // empty list.
        ASSERT_EQ(r.result, 0);
        std::vector<std::string> got;
        for (const Region& g : r.regions)
            got.push_back(summary(g));
        EXPECT_EQ(got, c.regions);
    }
}

TEST(Region, CapacityLimitsTheCount)
{
    SoundFontBuilder b;
    const int s = b.addSample({});
    // The number of zones has to stay above kMaxRegionsPerChannel, or the first check no longer
    // reaches the limit.
    std::vector<ZoneDesc> zones(1300, ZoneDesc{.sample = s});
    const int i = b.addInstrument({.zones = zones});
    b.addPreset({.zones = {{.instrument = i}}});
    EXPECT_EQ(resolve(b).regions.size(), static_cast<std::size_t>(kMaxRegionsPerChannel));
    // The count is capped too, not just the writing. resolve hands over exactly 7 records and
    // resizes to the reported count, so a count of 1300 would show here as 1300 regions.
    EXPECT_EQ(resolve(b, 44100.0f, 0, 7).regions.size(), 7u);
}

TEST(Region, Matches)
{
    const Resolved r = resolve(pairing({keyRange(60, 72), velRange(10, 100)}, {}));
    ASSERT_EQ(r.regions.size(), 1u);
    struct Case {
        // Both ends of a range belong to it: 60 and 72 match, 59 and 73 do not. The last two rows
        // hold 256 + 60 and 256 + 10, which would match if cut to 8 bits, so the full unsigned
        // value must be compared.
        unsigned key, velocity;
        int result;
    } cases[] = {{60, 10, 0}, {72, 100, 0},  {66, 50, 0},   {59, 50, 23}, {73, 50, 23},
                 {66, 9, 23}, {66, 101, 23}, {316, 50, 23}, {66, 266, 23}};
    for (const Case& c : cases)
        EXPECT_EQ(r.regions[0].matches(c.key, c.velocity), c.result) << c.key << "/" << c.velocity;
    // The keynum and velocity generators do not take part.
    const Resolved fixed =
        resolve(pairing({}, {keyRange(60, 60), {gen::keynum, 40}, {gen::velocity, 5}}));
    // Key 40 and velocity 5 equal the two generators, yet the key lies outside 60-60. Key 60
    // matches at velocity 120 because the range alone decides.
    EXPECT_EQ(fixed.regions[0].matches(40, 5), 23);
    EXPECT_EQ(fixed.regions[0].matches(60, 120), 0);
}

TEST(Conversions, EdgesOfTheScales)
{
    // The rows sit where a scale changes its rule. Vibrato depth passes unchanged up to 92, jumps
    // to 98 at 93 and flattens out to 127 at 600. Delays are in timecents, 0 being one second;
    // somewhere between 3000 and 4000 the curve gives way to a fixed 127. A pan gain below 0.00001
    // is more than 100 dB down and gets the cap of 960, as does the gain of 0 from a hard pan.
    struct Case {
        const char* what;
        int got, expected;
    } cases[] = {
        {"cutoff at 10 Hz", conv::cutoffIndex(348.682f), 0},
        {"cutoff below 10 Hz", conv::cutoffIndex(100.0f), 0},
        {"cutoff at the top", conv::cutoffIndex(13332.676f), 127},
        {"cutoff above the top", conv::cutoffIndex(20000.0f), 127},
        {"negative cutoff depth", conv::cutoffIndex(-13332.676f), -127},
        {"rate below 0 Hz", conv::lfoRateIndex(-1.0f), 0},
        {"rate at 9.51 Hz", conv::lfoRateIndex(9.51f), 96},
        {"rate just below 20 Hz", conv::lfoRateIndex(19.99f), 127},
        {"rate at 20 Hz", conv::lfoRateIndex(20.0f), 127},
        {"depth 92", conv::vibratoDepthIndex(92.0f), 92},
        {"depth 93", conv::vibratoDepthIndex(93.0f), 98},
        {"depth 144", conv::vibratoDepthIndex(144.0f), 112},
        {"depth 300", conv::vibratoDepthIndex(300.0f), 121},
        {"depth 600", conv::vibratoDepthIndex(600.0f), 127},
        {"delay at -12000", conv::delayIndex(-12000), 0},
        {"delay at -6000", conv::delayIndex(-6000), 4},
        {"delay at 1200", conv::delayIndex(1200), 97},
        {"delay at 3000", conv::delayIndex(3000), 122},
        {"delay at 4000, past the curve", conv::delayIndex(4000), 127},
        {"delay at 5000", conv::delayIndex(5000), 127},
        {"pan gain 1", conv::panAttenuation(1.0f), 0},
        {"pan gain below 0.00001", conv::panAttenuation(0.000009f), 960},
    };
    // The sweep after this loop crosses the join between the delay curve and its fixed top, where
    // a curve that overshoots 127 or turns down would show. It stops at 4999 because each step
    // also reads t + 1, and ASSERT ends it at the first fall.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // The delay index never falls as the delay grows.
    for (int t = -12000; t < 5000; ++t)
        ASSERT_LE(conv::delayIndex(t), conv::delayIndex(t + 1)) << t;
}

} // namespace
} // namespace kv9
