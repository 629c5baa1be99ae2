// The mixes with a gain for every sample, which the amplifier uses where its level moves every
// sample or two: each sample must come out exactly as the run-by-run mixes would mix it at that
// sample's gain, so that a note sounds the same whichever way its block was cut into runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VectorLevels.h"
#include "voice/RenderKernels.h"
#include "voice/Tables.h"

namespace kv9 {
namespace {

// Advances the caller's seed, with unsigned arithmetic wrapping at 32 bits, and drops the low
// eight bits, which repeat after short periods in a generator of this kind.
uint32_t nextRandom(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Values lie on a grid from -scale to +scale: a remainder of 15000 gives 1.5 - 1, half of scale.
// The seed is taken by value, so the same arguments give the same noise again, which the tests use
// to start two buffers alike.
std::vector<float> noise(int n, uint32_t seed, float scale)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = scale * (static_cast<float>(nextRandom(seed) % 20001) / 10000.0f - 1.0f);
    return v;
}

// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different here. The
// sizes are compared first, so memcmp stays inside both buffers.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The length and the arrangement of outputs for one mix. With neither flag set, the two outputs go
// to separate buffers.
struct Case {
    const char* name;
    int n;
    bool oneBuffer; // both outputs mix into the same buffer
    bool mono;      // one output only
};

// The lengths leave different remainders: 7 is one vector of four and three over, 37 is four
// vectors of eight and five over, and 64 fills vectors of either width.
const Case kCases[] = {
    {"one sample", 1, false, false},          {"three samples", 3, false, false},
    {"a vector and a tail", 7, false, false}, {"whole vectors", 64, false, false},
    {"odd length", 37, false, false},         {"one buffer for both", 37, true, false},
    {"one output", 29, false, true},
};

// Checks a mix against every sample mixed as a run of its own, at gains0[j] (and gains1[j]),
// through the run-by-run mixes. mix(first, second) mixes into the buffers it is given (second
// null for one output); both start as noise from seed.
template <typename Mix>
void expectOneSampleRuns(const Case& c, const std::vector<float>& in,
                         const std::vector<float>& gains0, const std::vector<float>& gains1,
                         uint32_t seed, Mix mix)
{
    const std::vector<float> start0 = noise(c.n, seed, 5000.0f);
    const std::vector<float> start1 = noise(c.n, seed + 2, 5000.0f);
    // In the one-buffer case want1 is only a copy that nobody mixes into; wantSecond then refers
    // to want0, so each sample receives both gains in the same place, the first output's before
    // the second's.
    std::vector<float> want0 = start0, want1 = c.oneBuffer ? start0 : start1;
    std::vector<float>& wantSecond = c.oneBuffer ? want0 : want1;
    for (int j = 0; j < c.n; ++j) {
        const auto at = static_cast<size_t>(j);
        if (c.mono)
            mixScaled(want0.data() + j, in.data() + j, gains0[at], 1);
        else
            mixScaledPair(want0.data() + j, wantSecond.data() + j, in.data() + j, gains0[at],
                          gains1[at], 1);
    }
    // The buffers under test start from the same noise and share memory in the same way as the
    // expected ones; otherwise the rounding of the additions could differ for reasons other than
    // the mix.
    std::vector<float> got0 = start0, got1 = c.oneBuffer ? start0 : start1;
    std::vector<float>& gotSecond = c.oneBuffer ? got0 : got1;
    mix(got0.data(), c.mono ? nullptr : gotSecond.data());
    EXPECT_TRUE(sameBits(got0, want0));
    // With one output, want1 is still the starting noise, so this compares two untouched copies;
    // with two buffers it checks the second output.
    EXPECT_TRUE(sameBits(got1, want1));
}

// Gains here are unrelated from sample to sample and of either sign, so no two neighbours can be
// relied on to form a run.
TEST(CurveMix, EachSampleMixesAsAOneSampleRunAtItsGain)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = noise(c.n, 7, 30000.0f);
        const std::vector<float> gains0 = noise(c.n, 11, 1.0f);
        const std::vector<float> gains1 = noise(c.n, 13, 1.0f);
        // The expected samples are mixed again inside the body, so the run-by-run mixes and the
        // curve mix are compared under the same level limit.
        test::forEachVectorLevel([&] {
            expectOneSampleRuns(c, in, gains0, gains1, 17, [&](float* first, float* second) {
                mixCurve(first, second, in.data(), gains0.data(), gains1.data(), c.n);
            });
        });
    }
}

TEST(CurveMix, GlidesMixEachSampleAsAOneSampleGlideWithItsEnds)
{
    // A glide of 441 samples. Starting at 400 with 64 samples, the positions run up to 463, past
    // the point where position times step reaches 1.
    const float step = 1.0f / 441.0f;
    for (const Case& c : kCases) {
        if (c.mono || c.oneBuffer) continue; // a glide mixes one output at a time
        for (const int first : {1, 5, 400}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(first);
            const std::vector<float> in = noise(c.n, 23, 30000.0f);
            const std::vector<float> from = noise(c.n, 29, 1.0f);
            const std::vector<float> to = noise(c.n, 31, 1.0f);
            const std::vector<float> start = noise(c.n, 37, 5000.0f);
            test::forEachVectorLevel([&] {
                std::vector<float> want = start;
                // Each expected sample is a glide of length one at position first + j, between the
                // ends that belong to that sample. Passing first alone would hold every sample at
                // the start of the glide.
                for (int j = 0; j < c.n; ++j)
                    mixRamped(want.data() + j, in.data() + j, from[j], to[j], first + j, step, 1);
                std::vector<float> got = start;
                mixRampedCurve(got.data(), in.data(), from.data(), to.data(), first, step, c.n);
                EXPECT_TRUE(sameBits(got, want));
            });
        }
    }
}

// Attenuation curves (centibels) of the shapes an amplifier sees, for the mixes that read
// their gains straight from the curve.
struct AttenuationCurve {
    const char* name;
    // Builds the curve for a given length, so that one shape serves every case.
    std::vector<int16_t> (*make)(int n);
};

// Takes a plain function pointer, so the lambdas passed in must not capture anything. Values are
// narrowed to 16 bits and have to fit there.
std::vector<int16_t> curveOf(int n, int (*value)(int j))
{
    std::vector<int16_t> curve(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        curve[static_cast<size_t>(j)] = static_cast<int16_t>(value(j));
    return curve;
}

// Lengths decide what a shape exercises: the 48-sample step changes only in the 64-sample case,
// and the last shape starts with three samples of 3000 before its first -2000. The one by eights
// changes at 8, 16 and so on, on the edges of eight-sample vectors. The one with a new value each
// sample runs 0, 119, 238, 57.
const AttenuationCurve kCurves[] = {
    {"steady", [](int n) { return curveOf(n, [](int) { return 120; }); }},
    {"a step every 48 samples",
     [](int n) { return curveOf(n, [](int j) { return 120 + j / 48; }); }},
    {"a step every 5 samples", [](int n) { return curveOf(n, [](int j) { return 120 - j / 5; }); }},
    {"a step at every eight's start",
     [](int n) { return curveOf(n, [](int j) { return 120 + j / 8; }); }},
    {"two values in no order",
     [](int n) { return curveOf(n, [](int j) { return (j * 5) % 3 == 0 ? 120 : 121; }); }},
    {"a new value every sample",
     [](int n) { return curveOf(n, [](int j) { return (j * 7919) % 300; }); }},
    {"below zero and beyond the table",
     [](int n) { return curveOf(n, [](int j) { return (j / 3) % 2 ? -2000 : 3000; }); }},
};

// The gain the amplifier gives a level of base centibels at attenuation c of its curve.
float levelGain(int32_t base, int16_t c)
{
    // Silence is decided by the base alone, before the curve is added; otherwise a curve value of
    // -2000 could bring a silent output back into the audible part of the table. For other bases
    // the sum is clamped: 30 and 120 read entry 150, while 30 and -2000 read entry 0.
    if (base >= kSilenceCentibels) return 0.0f;
    return sharedTables().attenuationTable[std::clamp(base + c, 0, kAttenuationEntries)];
}

TEST(CurveMix, AnAttenuationCurveMixesEachSampleAtItsOwnGain)
{
    // Against one-sample runs at each sample's gain through the run-by-run mixes.
    const float* table = sharedTables().attenuationTable;
    for (const AttenuationCurve& shape : kCurves) {
        for (const Case& c : kCases) {
            // The second value silences the second output while the first keeps sounding, so a mix
            // cannot treat the pair as one.
            for (const int32_t base1 : {250, int32_t{kSilenceCentibels}}) {
                SCOPED_TRACE(shape.name);
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(base1);
                const std::vector<int16_t> curve = shape.make(c.n);
                const int32_t base0 = 30;
                std::vector<float> gains0, gains1;
                // The expected gains are looked up one sample at a time, with no notion of runs.
                for (const int16_t a : curve) {
                    gains0.push_back(levelGain(base0, a));
                    gains1.push_back(levelGain(base1, a));
                }
                const std::vector<float> in = noise(c.n, 43, 30000.0f);
                test::forEachVectorLevel([&] {
                    expectOneSampleRuns(c, in, gains0, gains1, 47,
                                        [&](float* first, float* second) {
                                            mixAttenuated(first, second, in.data(), curve.data(),
                                                          base0, base1, table, c.n);
                                        });
                });
            }
        }
    }
}

TEST(CurveMix, AGlideUnderAnAttenuationCurveMixesEachSampleAsAOneSampleGlide)
{
    const float* table = sharedTables().attenuationTable;
    const float step = 1.0f / 441.0f;
    struct Levels {
        int32_t from, to;
    };
    for (const AttenuationCurve& shape : kCurves) {
        for (const Case& c : kCases) {
            if (c.mono || c.oneBuffer) continue; // a glide mixes one output at a time
            // A falling attenuation between two audible levels, then a glide out of silence, then
            // one into it. A silent end has gain 0 for the whole curve, while the other end still
            // follows it.
            for (const Levels levels : {Levels{300, 40}, Levels{kSilenceCentibels, 200},
                                        Levels{100, kSilenceCentibels}}) {
                SCOPED_TRACE(shape.name);
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(levels.from);
                const std::vector<int16_t> curve = shape.make(c.n);
                const int first = 17;
                const std::vector<float> in = noise(c.n, 59, 30000.0f);
                const std::vector<float> start = noise(c.n, 61, 5000.0f);
                test::forEachVectorLevel([&] {
                    std::vector<float> want = start;
                    // Two things move at once: the curve sets both ends' gains for this sample,
                    // and first + j sets how far between them the sample lies.
                    for (int j = 0; j < c.n; ++j) {
                        const int16_t a = curve[static_cast<size_t>(j)];
                        mixRamped(want.data() + j, in.data() + j, levelGain(levels.from, a),
                                  levelGain(levels.to, a), first + j, step, 1);
                    }
                    std::vector<float> got = start;
                    mixAttenuatedGlide(got.data(), in.data(), curve.data(), levels.from, levels.to,
                                       table, first, step, c.n);
                    EXPECT_TRUE(sameBits(got, want));
                });
            }
        }
    }
}

// Curves in fine centibels of the shapes the moving envelope gives: ramps that move on every
// sample or every few, the attack's glide, values below zero and beyond the table.
struct FineCurve {
    const char* name;
    int32_t (*value)(int j);
};

// 120 * 32 is 3840, the level of 120 whole centibels. The slow release holds each value for three
// samples, the fast one moves 45 steps, more than a centibel, on every sample, and the attack
// falls by 23 a sample.
const FineCurve kFineCurves[] = {
    {"steady", [](int) { return 120 * 32; }},
    {"a slow release", [](int j) { return 120 * 32 + j / 3; }},
    {"a fast release", [](int j) { return 120 * 32 + 45 * j; }},
    {"an attack", [](int j) { return 600 * 32 - 23 * j; }},
    {"steps of whole centibels", [](int j) { return 32 * (120 + j / 5); }},
    {"below zero and beyond the table", [](int j) { return (j / 3) % 2 ? -64000 : 96000; }},
};

// Entries are 32 bits wide because values such as 96000 do not fit in 16.
std::vector<int32_t> fineCurveOf(const FineCurve& shape, int n)
{
    std::vector<int32_t> curve(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        curve[static_cast<size_t>(j)] = shape.value(j);
    return curve;
}

// The gain of a level of base centibels at the fine attenuation c.
float fineLevelGain(int32_t base, int32_t c)
{
    // The base is in whole centibels and is scaled before the addition: base 30 with c = 3840
    // gives 960 + 3840 = 4800, which is 150 centibels. Silence again depends on the base alone.
    if (base >= kSilenceCentibels) return 0.0f;
    return sharedTables().fineAttenuationGain(base * 32 + c);
}

TEST(CurveMix, AFineCurveMixesEachSampleAtItsOwnGain)
{
    const float* table = sharedTables().fineAttenuationTable;
    for (const FineCurve& shape : kFineCurves) {
        for (const Case& c : kCases) {
            // A base1 of 30 equals base0, so both outputs have the same gain; the others give them
            // different gains, or silence the second.
            for (const int32_t base1 : {30, 250, int32_t{kSilenceCentibels}}) {
                SCOPED_TRACE(shape.name);
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(base1);
                const std::vector<int32_t> curve = fineCurveOf(shape, c.n);
                const int32_t base0 = 30;
                std::vector<float> gains0, gains1;
                for (const int32_t a : curve) {
                    gains0.push_back(fineLevelGain(base0, a));
                    gains1.push_back(fineLevelGain(base1, a));
                }
                const std::vector<float> in = noise(c.n, 43, 30000.0f);
                test::forEachVectorLevel([&] {
                    expectOneSampleRuns(
                        c, in, gains0, gains1, 47, [&](float* first, float* second) {
                            mixFineAttenuated(first, second, in.data(), curve.data(), base0, base1,
                                              table, c.n);
                        });
                });
            }
        }
    }
}

TEST(CurveMix, AGlideUnderAFineCurveMixesEachSampleAsAOneSampleGlide)
{
    const float* table = sharedTables().fineAttenuationTable;
    const float step = 1.0f / 441.0f;
    struct Levels {
        int32_t from, to;
    };
    for (const FineCurve& shape : kFineCurves) {
        for (const Case& c : kCases) {
            if (c.mono || c.oneBuffer) continue;
            for (const Levels levels : {Levels{300, 40}, Levels{kSilenceCentibels, 200},
                                        Levels{100, kSilenceCentibels}}) {
                SCOPED_TRACE(shape.name);
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(levels.from);
                const std::vector<int32_t> curve = fineCurveOf(shape, c.n);
                const int first = 17;
                const std::vector<float> in = noise(c.n, 59, 30000.0f);
                const std::vector<float> start = noise(c.n, 61, 5000.0f);
                test::forEachVectorLevel([&] {
                    std::vector<float> want = start;
                    // The reference looks up both ends afresh at each sample's fine attenuation,
                    // then takes a single step of the glide at that sample's position.
                    for (int j = 0; j < c.n; ++j) {
                        const int32_t a = curve[static_cast<size_t>(j)];
                        mixRamped(want.data() + j, in.data() + j, fineLevelGain(levels.from, a),
                                  fineLevelGain(levels.to, a), first + j, step, 1);
                    }
                    std::vector<float> got = start;
                    mixFineAttenuatedGlide(got.data(), in.data(), curve.data(), levels.from,
                                           levels.to, table, first, step, c.n);
                    EXPECT_TRUE(sameBits(got, want));
                });
            }
        }
    }
}

TEST(CurveMix, WholeCentibelsMixAsTheirFineEquivalent)
{
    // The amplifier mixes a held level in whole centibels and a moving one in fine centibels:
    // where the two meet, a note must sound the same either way, to the bit.
    const SharedTables& t = sharedTables();
    for (const AttenuationCurve& shape : kCurves) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(shape.name);
            SCOPED_TRACE(c.name);
            const std::vector<int16_t> curve = shape.make(c.n);
            // Widening before the multiplication matters for the stored type: 3000 becomes 96000,
            // beyond int16_t.
            std::vector<int32_t> fine;
            for (const int16_t a : curve)
                fine.push_back(int32_t{a} * 32);
            const std::vector<float> in = noise(c.n, 67, 30000.0f);
            test::forEachVectorLevel([&] {
                std::vector<float> want0 = noise(c.n, 71, 5000.0f), want1 = noise(c.n, 73, 5000.0f);
                std::vector<float> got0 = want0, got1 = want1;
                // Null asks for one output. In the one-buffer case the pointer must name the
                // buffer of the mix being run, which is why it is chosen again for the got buffers
                // below.
                float* second = c.mono ? nullptr : c.oneBuffer ? want0.data() : want1.data();
                mixAttenuated(want0.data(), second, in.data(), curve.data(), 40, 200,
                              t.attenuationTable, c.n);
                second = c.mono ? nullptr : c.oneBuffer ? got0.data() : got1.data();
                mixFineAttenuated(got0.data(), second, in.data(), fine.data(), 40, 200,
                                  t.fineAttenuationTable, c.n);
                EXPECT_TRUE(sameBits(got0, want0));
                EXPECT_TRUE(sameBits(got1, want1));
                // The glide part ignores the case's output flags and uses only its length. From
                // position 3 with a step of 1/44, 64 samples reach position 66, past the end of
                // the glide.
                std::vector<float> glideWant = noise(c.n, 79, 5000.0f), glideGot = glideWant;
                mixAttenuatedGlide(glideWant.data(), in.data(), curve.data(), 300, 40,
                                   t.attenuationTable, 3, 1.0f / 44.0f, c.n);
                mixFineAttenuatedGlide(glideGot.data(), in.data(), fine.data(), 300, 40,
                                       t.fineAttenuationTable, 3, 1.0f / 44.0f, c.n);
                EXPECT_TRUE(sameBits(glideGot, glideWant));
            });
        }
    }
}

TEST(CurveMix, ARampMixesAsTheCurveItWouldWrite)
{
    // The amplifier mixes a decay or a release straight from its ramp: to the bit as the fine
    // curve of the same ramp would mix, and with the accumulator left where the ramp leaves it.
    const float* table = sharedTables().fineAttenuationTable;
    // An accumulator keeps 13 bits below the fine centibel, hence the shift of 18: 100 << 18 is
    // 100 * 32 << 13, or 100 centibels. A slope of 3 << 18 moves three centibels a sample. The
    // last ramp passes INT32_MAX on its first addition, so both ways of mixing must go on from the
    // same wrapped value.
    const struct Ramp {
        const char* name;
        int32_t accumulator, slope;
    } ramps[] = {
        {"a two-second release", 100 << 18, 5706},
        {"the shortest release", 0, 380000},
        {"a decay", 3 << 18, 2000},
        {"out of the table at both ends", -(40 << 18), 3 << 18},
        {"an accumulator that wraps", INT32_MAX - 1000, 9000},
    };
    for (const Ramp& r : ramps) {
        for (const Case& c : kCases) {
            for (const int32_t base1 : {30, 250, int32_t{kSilenceCentibels}}) {
                SCOPED_TRACE(r.name);
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(base1);
                const std::vector<float> in = noise(c.n, 83, 30000.0f);
                test::forEachVectorLevel([&] {
                    std::vector<int32_t> curve(static_cast<size_t>(c.n));
                    // Both ways of mixing get their own copy of the starting accumulator, since
                    // each call moves it on and the body runs again for the next vector level.
                    int32_t wantAccumulator = r.accumulator;
                    fineRamp(curve.data(), c.n, wantAccumulator, r.slope, 13);
                    std::vector<float> want0 = noise(c.n, 89, 5000.0f);
                    std::vector<float> want1 = noise(c.n, 97, 5000.0f);
                    std::vector<float> got0 = want0, got1 = want1;
                    // Takes the pair of buffers as arguments so that the want and got mixes pick
                    // their second output by the same rule.
                    auto second = [&](std::vector<float>& a, std::vector<float>& b) {
                        return c.mono ? nullptr : c.oneBuffer ? a.data() : b.data();
                    };
                    mixFineAttenuated(want0.data(), second(want0, want1), in.data(), curve.data(),
                                      30, base1, table, c.n);
                    int32_t accumulator = r.accumulator;
                    mixFineRamp(got0.data(), second(got0, got1), in.data(), accumulator, r.slope,
                                13, 30, base1, table, c.n);
                    EXPECT_TRUE(sameBits(got0, want0));
                    EXPECT_TRUE(sameBits(got1, want1));
                    // A wrong final accumulator would not show in this block's samples, but a
                    // following block would start from the wrong level.
                    EXPECT_EQ(accumulator, wantAccumulator);
                });
            }
        }
    }
}

} // namespace
} // namespace kv9
