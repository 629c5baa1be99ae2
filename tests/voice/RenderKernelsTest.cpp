// The oscillator's and the mixer's inner loops against the plain sample-by-sample algorithms:
// equal to the bit, and leaving the oscillator's state exactly where the plain loop leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "VectorLevels.h"
#include "voice/RenderKernels.h"
#include "voice/Tables.h"

namespace kv9 {
namespace {

struct OscillatorState {
    int32_t position;
    int32_t phase;
};

// The plain loop: step by the whole points of the phase, interpolate in Q14, add the increment.
OscillatorState plainOscillator(std::vector<float>& out, const std::vector<int16_t>& data,
                                OscillatorState s, const std::vector<int32_t>& increments)
{
    for (size_t k = 0; k < increments.size(); ++k) {
        s.position += s.phase >> kPhaseBits;
        s.phase &= kPhaseMask;
        const int32_t s0 = data[static_cast<size_t>(s.position)];
        const int32_t s1 = data[static_cast<size_t>(s.position) + 1];
        out[k] = static_cast<float>(s0 + (((s1 - s0) * s.phase) >> kPhaseBits));
        s.phase += increments[k];
    }
    return s;
}

uint32_t nextRandom(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

TEST(RenderKernels, InterpolationMatchesThePlainLoop)
{
    // Full-scale noise with both extremes side by side: the widest step between two points.
    std::vector<int16_t> data(1 << 20);
    uint32_t seed = 3;
    for (int16_t& d : data)
        d = static_cast<int16_t>(nextRandom(seed));
    data[1000] = -32768;
    data[1001] = 32767;
    data[1002] = -32768;

    enum Pattern { kSteady, kVarying, kZeroAndHuge };
    struct Case {
        const char* name;
        int count;
        OscillatorState start;
        Pattern pattern;
        int32_t increment; // steady value, or the range of varying ones
    };
    const Case cases[] = {
        {"nothing to do", 0, {1000, 5}, kSteady, 16384},
        {"one sample", 1, {1000, 9000}, kSteady, 16384},
        {"three samples, no vector", 3, {1000, 16383}, kVarying, 40000},
        {"one vector", 4, {1000, 1}, kSteady, 8191},
        {"a vector and one more", 5, {999, 30000}, kVarying, 20000},
        {"unity pitch", 64, {10, 0}, kSteady, 16384},
        {"an octave down", 64, {10, 123}, kSteady, 8191},
        {"pending increment in the phase", 63, {1000, 16383 + 1000000}, kVarying, 300000},
        {"vibrato-like curve", 64, {5000, 7000}, kVarying, 20000},
        {"ten octaves up", 64, {0, 16383 + (1 << 24)}, kSteady, 1 << 24},
        {"eight and a tail", 13, {77, 4000}, kVarying, 50000},
        {"stops and leaps", 61, {2000, 100}, kZeroAndHuge, 1 << 24},
        // Eight samples span 15 points at most up to 37449 (16 points from the first one
        // beyond), and each four up to 87381; the phase's fraction drifts from group to
        // group, so these cross from one way of reading the points to the other.
        {"just within one window", 64, {300, 0}, kSteady, 37449},
        {"just beyond one window", 64, {300, 1}, kSteady, 37449},
        {"two windows", 64, {300, 9000}, kSteady, 87381},
        // A steady increment is read group after group without a look at each group's
        // points: up to 32768 each four and the point after them stay within eight points,
        // up to 81920 each four stay within a window of sixteen, from any fraction. Each side
        // of both limits, from the widest fraction.
        {"steady, the widest eight points a half", 64, {300, 16383}, kSteady, 32768},
        {"steady, just beyond eight points a half", 64, {300, 16383}, kSteady, 32769},
        {"steady, the widest two windows", 64, {300, 16383}, kSteady, 81920},
        {"steady, the narrowest pair by pair", 64, {300, 16383}, kSteady, 81921},
        {"across every width", 64, {300, 16000}, kVarying, 100000},
        {"an octave and a half up", 64, {300, 16383}, kVarying, 2 * 37449},
        {"seven: no eight", 7, {40, 700}, kVarying, 40000},
        {"eight and four", 12, {40, 700}, kSteady, 20000},
        {"eight and seven", 15, {40, 700}, kVarying, 40000},
        {"seven eights and seven", 63, {40, 16383}, kSteady, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> increments(static_cast<size_t>(c.count));
        for (int32_t& inc : increments) {
            switch (c.pattern) {
            case kSteady:
                inc = c.increment;
                break;
            case kVarying:
                inc = static_cast<int32_t>(nextRandom(seed) % c.increment);
                break;
            case kZeroAndHuge:
                inc = (nextRandom(seed) & 1) ? c.increment : 0;
                break;
            }
        }
        std::vector<float> expected(static_cast<size_t>(c.count) + 1, -1.0f);
        const OscillatorState plain = plainOscillator(expected, data, c.start, increments);
        test::forEachVectorLevel([&] {
            std::vector<float> actual(expected.size(), -1.0f);
            OscillatorState s = c.start;
            interpolateChunk(
                actual.data(), data.data(), static_cast<int32_t>(data.size()), s.position, s.phase,
                c.pattern == kSteady ? nullptr : increments.data(), c.increment, c.count);
            for (int k = 0; k <= c.count; ++k)
                ASSERT_EQ(actual[static_cast<size_t>(k)], expected[static_cast<size_t>(k)])
                    << "sample " << k; // the sample after the chunk is left alone
            EXPECT_EQ(s.position, plain.position);
            EXPECT_EQ(s.phase, plain.phase);
        });
    }
}

TEST(RenderKernels, InterpolationReadsNothingBeyondTheReadableData)
{
    // A sample at the very end of a bank's data: the buffer ends right after the last point
    // read (the one after the last position). Reading further is a fault the address sanitizer
    // reports; the output must still be that of the plain loop.
    std::vector<int16_t> data(4096);
    uint32_t seed = 11;
    for (int16_t& d : data)
        d = static_cast<int16_t>(nextRandom(seed));
    struct Case {
        const char* name;
        int count;
        OscillatorState start;
        int32_t increment; // 0: varying, up to 40000
        bool steady;       // one increment for every sample
    };
    const Case cases[] = {
        {"unity pitch", 64, {100, 0}, 16384, true},
        {"an octave down", 64, {100, 3}, 8192, false},
        {"two windows", 64, {100, 16383}, 70000, true},
        {"one point per sample from the first", 61, {0, 0}, 16384, false},
        {"a sample shorter than a window", 3, {0, 5000}, 16384, true},
        {"varying", 64, {2000, 700}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> increments(static_cast<size_t>(c.count), c.increment);
        if (c.increment == 0) {
            for (int32_t& inc : increments)
                inc = static_cast<int32_t>(nextRandom(seed) % 40000);
        }
        std::vector<float> expected(static_cast<size_t>(c.count));
        const OscillatorState plain = plainOscillator(expected, data, c.start, increments);
        const std::vector<int16_t> tight(data.begin(), data.begin() + plain.position + 2);
        test::forEachVectorLevel([&] {
            std::vector<float> actual(expected.size());
            OscillatorState s = c.start;
            interpolateChunk(actual.data(), tight.data(), static_cast<int32_t>(tight.size()),
                             s.position, s.phase, c.steady ? nullptr : increments.data(),
                             c.increment, c.count);
            EXPECT_EQ(actual, expected);
            EXPECT_EQ(s.position, plain.position);
            EXPECT_EQ(s.phase, plain.phase);
        });
    }
}

TEST(RenderKernels, RunEndStopsAtTheFirstDifferentValue)
{
    struct Case {
        const char* name;
        int n;
        int start;
        int differentAt; // -1: the run reaches n
    };
    const Case cases[] = {
        {"next value differs", 40, 0, 1},
        {"inside the first eight", 40, 0, 6},
        {"first of the second four", 40, 0, 5},
        {"first of the second eight", 40, 0, 9},
        {"far into the block", 300, 3, 250},
        {"in the scalar tail", 20, 0, 19},
        {"run to the end", 37, 2, -1},
        {"run of one at the end", 10, 9, -1},
        {"inside the first sixteen", 40, 0, 12},
        {"first of the second sixteen", 40, 0, 17},
        {"in the eight after sixteens", 30, 0, 22},
        {"last of two sixteens", 33, 0, 32},
        {"run to the end of two sixteens", 33, 0, -1},
    };
    auto check = [&](auto zero) {
        using T = decltype(zero);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<T> curve(static_cast<size_t>(c.n) + 8, 500);
            for (int k = 0; k < c.start; ++k)
                curve[static_cast<size_t>(k)] = -1; // before the run: never looked at
            if (c.differentAt >= 0) curve[static_cast<size_t>(c.differentAt)] = 501;
            curve[static_cast<size_t>(c.n)] = 777; // past n: never looked at either
            test::forEachVectorLevel([&] {
                EXPECT_EQ(runEnd(curve.data(), c.start, c.n),
                          c.differentAt >= 0 ? c.differentAt : c.n);
            });
        }
    };
    check(int16_t{0}); // whole centibels
    check(int32_t{0}); // fine centibels
}

TEST(RenderKernels, FineCurveLoopsFollowThePlainRule)
{
    // The volume envelope's ramps and fills in fine centibels and the tremolo added into them,
    // against their rules, for lengths around every vector width and accumulators that wrap.
    const struct Ramp {
        int32_t accumulator, slope;
    } ramps[] = {{960 << 18, -5706}, {0, 1 << 18}, {INT32_MAX - 40000, 7919}, {-77, -1}};
    for (const int n : {0, 1, 3, 4, 5, 7, 8, 9, 16, 17, 63, 255}) {
        SCOPED_TRACE(n);
        for (const Ramp& r : ramps) {
            std::vector<int32_t> want(static_cast<size_t>(n) + 1, 0x5a5a);
            auto acc = static_cast<uint32_t>(r.accumulator);
            for (int i = 0; i < n; ++i) {
                acc += static_cast<uint32_t>(r.slope);
                want[static_cast<size_t>(i)] = static_cast<int32_t>(acc) >> 13;
            }
            test::forEachVectorLevel([&] {
                std::vector<int32_t> got(static_cast<size_t>(n) + 1, 0x5a5a);
                int32_t accumulator = r.accumulator;
                fineRamp(got.data(), n, accumulator, r.slope, 13);
                EXPECT_EQ(got, want);
                EXPECT_EQ(accumulator, static_cast<int32_t>(acc));
            });
        }
        std::vector<int32_t> fillWant(static_cast<size_t>(n) + 1, 0x5a5a);
        std::fill(fillWant.begin(), fillWant.begin() + n, -1234567);
        std::vector<int16_t> centibels(static_cast<size_t>(n));
        std::vector<int32_t> sumWant(static_cast<size_t>(n) + 1, 0x5a5a);
        for (int i = 0; i < n; ++i) {
            centibels[static_cast<size_t>(i)] = static_cast<int16_t>((i * 977) % 1921 - 960);
            sumWant[static_cast<size_t>(i)] = 100000 + i + 32 * centibels[static_cast<size_t>(i)];
        }
        test::forEachVectorLevel([&] {
            std::vector<int32_t> fill(static_cast<size_t>(n) + 1, 0x5a5a);
            fineFill(fill.data(), n, -1234567);
            EXPECT_EQ(fill, fillWant);
            std::vector<int32_t> sum(static_cast<size_t>(n) + 1, 0x5a5a);
            for (int i = 0; i < n; ++i)
                sum[static_cast<size_t>(i)] = 100000 + i;
            addCentibels(sum.data(), centibels.data(), n);
            EXPECT_EQ(sum, sumWant);
        });
    }
}

TEST(RenderKernels, MixesFollowThePlainRule)
{
    // Lengths around the vector widths: whole vectors of eight, a four after them, tails.
    for (int n : {0, 3, 4, 7, 8, 12, 13, 15, 16, 20, 23, 64, 67}) {
        for (bool sameBuffer : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (sameBuffer ? " samples, one buffer" : ""));
            std::vector<float> in(static_cast<size_t>(n)), a(in.size()), b(in.size());
            for (int j = 0; j < n; ++j) {
                in[static_cast<size_t>(j)] = 0.37f * static_cast<float>(j * j % 17) - 2.0f;
                a[static_cast<size_t>(j)] = 1.0f / static_cast<float>(j + 3);
                b[static_cast<size_t>(j)] = -0.25f * static_cast<float>(j);
            }
            // The plain rule, written out.
            std::vector<float> expectA = a, expectB = b;
            std::vector<float>& secondExpected = sameBuffer ? expectA : expectB;
            for (size_t j = 0; j < in.size(); ++j)
                expectA[j] += 0.7071f * in[j];
            for (size_t j = 0; j < in.size(); ++j)
                secondExpected[j] += 0.3333f * in[j];
            test::forEachVectorLevel([&] {
                std::vector<float> pairA = a, pairB = b, singleA = a;
                mixScaledPair(pairA.data(), sameBuffer ? pairA.data() : pairB.data(), in.data(),
                              0.7071f, 0.3333f, n);
                EXPECT_EQ(pairA, expectA);
                EXPECT_EQ(pairB, sameBuffer ? b : expectB);
                mixScaled(singleA.data(), in.data(), 0.7071f, n);
                for (size_t j = 0; j < in.size(); ++j)
                    EXPECT_EQ(singleA[j], a[j] + 0.7071f * in[j]);
            });
        }
    }
}

TEST(RenderKernels, GlidingMixFollowsThePlainRule)
{
    struct Case {
        int n, first;
        float from, to, step;
    };
    const Case cases[] = {
        {0, 1, 1.0f, 0.0f, 1.0f / 44},        {3, 1, 1.0f, 0.0f, 1.0f / 44},
        {44, 1, 0.5f, 0.0001f, 1.0f / 44},    {13, 30, 0.25f, 0.75f, 1.0f / 44},
        {64, 1, 3.0e-5f, 0.0f, 1.0f / 64.0f}, {7, 5, 0.0f, 1.0f, 1.0f / 11},
        {8, 1, 1.0f, 0.5f, 1.0f / 8},         {12, 3, 0.9f, 0.1f, 1.0f / 17},
        {15, 100, 0.3f, 0.7f, 1.0f / 127},    {23, 9, 2.0f, -1.0f, 1.0f / 45},
        {67, 1, 0.125f, 1.0f, 1.0f / 67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " samples from " << c.first);
        std::vector<float> in(static_cast<size_t>(c.n)), out(in.size());
        for (int j = 0; j < c.n; ++j) {
            in[static_cast<size_t>(j)] = 0.37f * static_cast<float>(j * j % 17) - 2.0f;
            out[static_cast<size_t>(j)] = 1.0f / static_cast<float>(j + 3);
        }
        // The plain rule, written out.
        std::vector<float> expected = out;
        for (int j = 0; j < c.n; ++j) {
            const float w = static_cast<float>(c.first + j) * c.step;
            expected[static_cast<size_t>(j)] +=
                (c.from + (c.to - c.from) * w) * in[static_cast<size_t>(j)];
        }
        test::forEachVectorLevel([&] {
            std::vector<float> mixed = out;
            mixRamped(mixed.data(), in.data(), c.from, c.to, c.first, c.step, c.n);
            EXPECT_EQ(mixed, expected);
        });
    }
}

TEST(RenderKernels, PitchIncrementsAreTheClampedTableValues)
{
    // Cents across and beyond the table, in runs that fill vectors and leave tails; then
    // slow curves, whose equal values fill whole vectors, some of them clamped to one end,
    // and runs that end inside a vector.
    struct Curve {
        int count;
        int runLength; // 0: every value differs
    };
    std::vector<std::vector<int16_t>> curves;
    for (const Curve curve :
         {Curve{0, 0}, Curve{5, 0}, Curve{8, 0}, Curve{21, 0}, Curve{64, 0}, Curve{64, 8},
          Curve{64, 13}, Curve{61, 64}, Curve{64, 3}, Curve{64, 16}, Curve{40, 5}, Curve{31, 11}}) {
        std::vector<int16_t>& cents = curves.emplace_back(static_cast<size_t>(curve.count));
        for (int k = 0; k < curve.count; ++k) {
            const int step = curve.runLength == 0 ? k : k / curve.runLength;
            cents[static_cast<size_t>(k)] = static_cast<int16_t>(-32768 + 2311 * step * 7 % 65536);
        }
        if (curve.count > 3 && curve.runLength == 0) {
            cents[0] = -32768;
            cents[1] = 32767;
            cents[2] = 12000;
            cents[3] = -12001;
        }
    }
    // Eights that are nearly one run: a step up, a step down, values that alternate, values
    // clamped to one index beside others that are not, a first and a last that agree around
    // another value.
    curves.push_back({5, 5, 5, 6, 6, 6, 6, 6, 9, 9, 9, 9, 9, 9, 9, 8, 7});
    curves.push_back({-12000, -12001, -32768, -11999, -11999, -12005, -11999, -11999, 12000, 12000,
                      30000, 12001, 11999, 11999, 11999, 11999});
    curves.push_back({3, 4, 3, 4, 4, 3, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0});
    curves.push_back({5, 5, 6, 5, 5, 5, 5, 5, 1, 1, 1, 1, 1, 1, 1, 1, -4, -4});
    curves.push_back({1, 1, 1, 1, 1, 1, 1, 1, 5, 6, 7, 5, 5, 5, 5, 5, 2, 2, 2, 2, 2, 2, 2, 2});
    const SharedTables& tables = sharedTables();
    for (const std::vector<int16_t>& cents : curves) {
        const int count = static_cast<int>(cents.size());
        SCOPED_TRACE(testing::Message() << count << " values from " << (count ? cents[0] : 0));
        std::vector<int32_t> expected(cents.size() + 1, -7);
        int64_t expectedTotal = 0;
        for (size_t k = 0; k < cents.size(); ++k) {
            expected[k] = tables.pitchIncrement(cents[k]);
            expectedTotal += expected[k];
        }
        test::forEachVectorLevel([&] {
            std::vector<int32_t> out(expected.size(), -7);
            EXPECT_EQ(pitchIncrements(out.data(), cents.data(), count, tables.pitchTable),
                      expectedTotal);
            EXPECT_EQ(out, expected);
        });
    }
}

TEST(RenderKernels, PitchCurveInOnePassMatchesIncrementsThenThePlainLoop)
{
    // The oscillator of a chunk read straight from its pitch curve (SSE2 and AVX2) against the
    // increments looked up first and the plain loop run over them: the same output, position
    // and phase. Each case runs on ample data and on data that ends right after the last point
    // read.
    std::vector<int16_t> data(1 << 20);
    uint32_t seed = 5;
    for (int16_t& d : data)
        d = static_cast<int16_t>(nextRandom(seed));
    enum Shape { kConstant, kStepAt, kEverySample, kClampedEnds, kRamp, kTwoInTurn };
    struct Case {
        const char* name;
        int count;
        OscillatorState start;
        Shape shape;
        int a; // the pitch (kConstant, kStepAt, kRamp: from), the spread (kEverySample)
        int b; // kStepAt: the sample of the step; kRamp: the pitch reached at the end;
               // kTwoInTurn: the other pitch
    };
    const Case cases[] = {
        {"nothing to do", 0, {100, 5}, kConstant, 0, 0},
        {"one sample", 1, {100, 9000}, kConstant, 300, 0},
        {"seven: no eight", 7, {100, 700}, kEverySample, 500, 0},
        {"unity pitch", 64, {100, 0}, kConstant, 0, 0},
        {"an octave down", 64, {100, 123}, kConstant, -1200, 0},
        // Seven steps of an octave up span fourteen points: the last eight's window would
        // end one point beyond the data.
        {"an octave up, one window at the end", 64, {100, 0}, kConstant, 1200, 0},
        {"two windows", 64, {100, 16000}, kConstant, 1900, 0},
        {"one by one", 64, {100, 16383}, kConstant, 3000, 0},
        // Each side of the pitches up to which a steady run's halves stay within eight
        // points (1200 cents) or within a window of sixteen (2786 cents), from the widest
        // fraction.
        {"the highest steady eight points a half", 64, {100, 16383}, kConstant, 1200, 0},
        {"just above an octave", 64, {100, 16383}, kConstant, 1201, 0},
        {"the highest steady two windows", 64, {100, 16383}, kConstant, 2786, 0},
        {"the lowest steady pair by pair", 64, {100, 16383}, kConstant, 2787, 0},
        {"a steady run, then a step", 64, {100, 0}, kStepAt, 1000, 40},
        {"two pitches in no order", 64, {100, 700}, kTwoInTurn, -300, 500},
        {"two pitches, one of them clamped", 64, {100, 700}, kTwoInTurn, 20000, 11999},
        {"a step inside the first eight", 64, {100, 40}, kStepAt, 7, 3},
        {"a step inside a later eight", 61, {100, 40}, kStepAt, -5, 29},
        {"a step at an eight's start", 64, {100, 40}, kStepAt, 100, 16},
        {"a step in the tail", 13, {100, 40}, kStepAt, 0, 10},
        {"vibrato-like, every sample", 64, {5000, 7000}, kEverySample, 300, 0},
        {"every sample, a tail", 63, {5000, 16383 + 1000000}, kEverySample, 2000, 0},
        {"clamped at both ends", 64, {0, 0}, kClampedEnds, 0, 0},
        {"down through every window path", 64, {300, 16383}, kRamp, 3600, -2400},
        {"up through every window path", 64, {300, 0}, kRamp, -1200, 3600},
        {"pending leap, then unity", 64, {10, 16383 + (1 << 24)}, kConstant, 0, 0},
    };
    const SharedTables& tables = sharedTables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> cents(static_cast<size_t>(c.count));
        for (int k = 0; k < c.count; ++k) {
            int value = c.a;
            switch (c.shape) {
            case kConstant:
                break;
            case kStepAt:
                value = k < c.b ? c.a : c.a + 1;
                break;
            case kEverySample:
                value = static_cast<int>(nextRandom(seed) % (2 * c.a + 1)) - c.a;
                break;
            case kClampedEnds: {
                const int ends[] = {-32768, -12001, -12000, 12000, 12001, 32767, 0, -20000};
                value = ends[(k / 3) % 8];
                break;
            }
            case kRamp:
                value = c.a + (c.b - c.a) * k / c.count;
                break;
            case kTwoInTurn:
                value = (k * 5) % 3 == 0 ? c.a : c.b;
                break;
            }
            cents[static_cast<size_t>(k)] = static_cast<int16_t>(value);
        }
        // SSE2 leaves a curve whose first eight samples hold more than two pitches (the first's
        // and the last's) to the increments looked up first.
        bool slowStart = true;
        if (c.count >= 8) {
            auto index = [&](int k) {
                return std::clamp(int{cents[static_cast<size_t>(k)]}, -kPitchRangeCents,
                                  kPitchRangeCents);
            };
            for (int k = 0; k < 8; ++k)
                slowStart = slowStart && (index(k) == index(0) || index(k) == index(7));
        }
        std::vector<int32_t> increments(cents.size());
        pitchIncrements(increments.data(), cents.data(), c.count, tables.pitchTable);
        std::vector<float> expected(static_cast<size_t>(c.count) + 1, -1.0f);
        const OscillatorState plain = plainOscillator(expected, data, c.start, increments);
        const std::vector<int16_t> tight(data.begin(), data.begin() + plain.position + 2);
        for (const std::vector<int16_t>* source : {&std::as_const(data), &tight}) {
            SCOPED_TRACE(source == &data ? "ample data" : "data ending at the last point");
            test::forEachVectorLevel([&] {
                std::vector<float> actual(expected.size(), -1.0f);
                OscillatorState s = c.start;
                const bool ran = interpolatePitchChunk(
                    actual.data(), source->data(), static_cast<int32_t>(source->size()), INT32_MAX,
                    s.position, s.phase, cents.data(), tables.pitchTable, c.count);
                if (vectorLevel() == VectorLevel::kPlain ||
                    (vectorLevel() == VectorLevel::kSse2 && !slowStart)) {
                    // In plain code the voice looks the increments up first.
                    EXPECT_FALSE(ran);
                    EXPECT_EQ(s.position, c.start.position);
                    EXPECT_EQ(s.phase, c.start.phase);
                    return;
                }
                ASSERT_TRUE(ran);
                for (int k = 0; k <= c.count; ++k)
                    ASSERT_EQ(actual[static_cast<size_t>(k)], expected[static_cast<size_t>(k)])
                        << "sample " << k; // the sample after the chunk is left alone
                EXPECT_EQ(s.position, plain.position);
                EXPECT_EQ(s.phase, plain.phase);
            });
        }
    }
}

TEST(RenderKernels, PitchCurveInOnePassRunsOnlyWhenItsHighestPitchStaysBeforeTheLimit)
{
    // The one-pass oscillator trusts its bound: increments grow with the pitch.
    const SharedTables& tables = sharedTables();
    for (int i = 1; i < kPitchEntries; ++i)
        ASSERT_LE(tables.pitchTable[i - 1], tables.pitchTable[i]) << "entry " << i;
    std::vector<int16_t> data(4096, 1);
    // One high sample among low ones: 63 samples at unity and one an octave up end about 65
    // points on; the bound (64 samples an octave up) reaches about 128 points.
    std::vector<int16_t> cents(64, 0);
    cents[40] = 1200;
    const int32_t reach = 100 + ((64 * tables.pitchIncrement(1200)) >> kPhaseBits);
    struct Case {
        const char* name;
        int32_t limit;
        bool runs;
    };
    const Case cases[] = {
        {"the bound is at the limit", reach, false},
        {"the bound is just before the limit", reach + 1, true},
        {"the chunk itself would stay before the limit", 100 + 70, false},
    };
    // Each level with a one-pass oscillator (every level but plain code) bounds alike.
    test::forEachVectorLevel([&] {
        if (vectorLevel() == VectorLevel::kPlain) return;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<float> out(64, -1.0f);
            int32_t position = 100;
            int32_t phase = 0;
            EXPECT_EQ(interpolatePitchChunk(out.data(), data.data(),
                                            static_cast<int32_t>(data.size()), c.limit, position,
                                            phase, cents.data(), tables.pitchTable, 64),
                      c.runs);
            if (!c.runs) {
                EXPECT_EQ(position, 100);
                EXPECT_EQ(phase, 0);
                EXPECT_EQ(out, std::vector<float>(64, -1.0f));
            } else {
                EXPECT_EQ(out, std::vector<float>(64, 1.0f));
            }
        }
    });
}

} // namespace
} // namespace kv9
