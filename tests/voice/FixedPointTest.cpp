// The generators' segment loop against the plain sample-by-sample rule: each sample adds the
// slope to the 32-bit accumulator (wrapping), shifts it down and keeps the low 16 bits, then
// writes that level, adds it into the buffer or writes it onto a base value, with 16-bit wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "VectorLevels.h"
#include "voice/FixedPoint.h"

namespace kv9 {
namespace {

TEST(FixedPoint, RampMatchesThePlainRule)
{
    struct Case {
        const char* name;
        int n;
        int32_t accumulator;
        int32_t slope;
        int shift;
    };
    const Case cases[] = {
        {"nothing", 0, 123, 5, 16},
        {"shorter than one vector", 7, 0, 1 << 14, 16},
        {"one vector", 8, 100 << 16, -(3 << 15), 16},
        {"vectors and a tail", 29, -5 << 12, 977, 12},
        {"levels beyond 16 bits keep their low bits", 40, 32000 << 12, 1 << 18, 12},
        {"accumulator wraps round", 33, INT32_MAX - 1000, 300, 23},
        {"steepest falling slope", 64, INT32_MIN + 7, INT32_MIN + 1, 16},
        // Below 64 values the AVX2 level runs as SSE2 does: 16 at a time, then 8 and one by one.
        {"just below the wide loop", 63, 32700 << 12, 3 << 12, 12},
        {"eights, no tail", 56, INT32_MAX - 20 * 300, 300, 16},
        // The vector loops take levels one way up to 16 fraction bits, another way above.
        {"fifteen bits, levels wrap", 45, 30000 << 15, 1 << 20, 15},
        {"fifteen bits, wide, levels wrap", 88, -30000 * (1 << 15), -(1 << 20), 15},
        {"seventeen bits, accumulator wraps", 70, INT32_MAX - 30 * 100000, 100000, 17},
        {"only the sign bit", 80, -5000 * 64, 5000, 31},
        // From 64 values on the AVX2 loop runs: 32 at a time, then 16, 8 and one by one.
        {"wide, whole sixteens", 80, -5 << 12, 977, 12},
        {"wide, sixteens and eight", 72, 40 << 16, -(3 << 14), 16},
        {"wide, sixteens, eight and a tail", 95, 7, 12345, 14},
        {"wide, sixteens and a tail", 69, 0, -(1 << 13), 16},
        {"wide, a block", 256, 100 << 16, 291, 16},
        {"wide, last level exactly at the top", 64, (32767 << 12) - 64 * 64, 64, 12},
        {"wide, last level one past the top", 64, (32768 << 12) - 64 * 64, 64, 12},
        {"wide, past the top in the last eight only", 72, (32768 << 12) - 72 * 64, 64, 12},
        {"wide, first level exactly at the bottom", 65, (-32768 << 12) - 1, 1, 12},
        {"wide, first level one below the bottom", 65, (-32768 << 12) - 2, 1, 12},
        {"wide, levels leave 16 bits inside a vector", 90, 32700 << 12, 3 << 12, 12},
        {"wide, accumulator wraps inside a vector", 100, INT32_MAX - 70 * 300, 300, 16},
        {"wide, accumulator wraps falling", 77, INT32_MIN + 40 * 5000, -5000, 20},
        {"wide, no fraction bits", 81, 32760, 1, 0},
        {"wide, levels wrap many times", 128, 0, 0x7654321, 8},
    };
    using fixed::Into;
    const int16_t base = -31000; // onto: sums wrap round as 16-bit values
    for (const Case& c : cases) {
        for (const Into into : {Into::kWrite, Into::kAdd, Into::kOnto}) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << static_cast<int>(into));
            std::vector<int16_t> before(static_cast<size_t>(c.n) + 17);
            for (size_t i = 0; i < before.size(); ++i)
                before[i] = static_cast<int16_t>(32000 - 4111 * static_cast<int>(i));
            std::vector<int16_t> expected = before;
            uint32_t acc = static_cast<uint32_t>(c.accumulator);
            for (int i = 0; i < c.n; ++i) {
                acc += static_cast<uint32_t>(c.slope);
                const auto level = static_cast<int16_t>(static_cast<int32_t>(acc) >> c.shift);
                int16_t& e = expected[static_cast<size_t>(i)];
                e = into == Into::kAdd    ? static_cast<int16_t>(e + level)
                    : into == Into::kOnto ? static_cast<int16_t>(base + level)
                                          : level;
            }
            test::forEachVectorLevel([&] {
                std::vector<int16_t> actual = before;
                int32_t accumulator = c.accumulator;
                if (into == Into::kAdd)
                    fixed::rampAdd(actual.data(), c.n, accumulator, c.slope, c.shift);
                else if (into == Into::kOnto)
                    fixed::rampOnto(actual.data(), c.n, accumulator, c.slope, c.shift, base);
                else
                    fixed::rampWrite(actual.data(), c.n, accumulator, c.slope, c.shift);
                EXPECT_EQ(actual, expected); // the values after n are left alone too
                EXPECT_EQ(accumulator, static_cast<int32_t>(acc));
            });
        }
    }
}

TEST(FixedPoint, FillsMatchThePlainRule)
{
    for (int n : {0, 7, 8, 15, 16, 24, 31, 63, 64, 72, 79, 80, 95, 256}) {
        for (bool add : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (add ? " values, adding" : " values, writing"));
            std::vector<int16_t> before(static_cast<size_t>(n) + 17);
            for (size_t i = 0; i < before.size(); ++i)
                before[i] = static_cast<int16_t>(-31000 + 7919 * static_cast<int>(i));
            const int16_t value = -12345;
            std::vector<int16_t> expected = before;
            for (int i = 0; i < n; ++i) {
                int16_t& e = expected[static_cast<size_t>(i)];
                e = add ? static_cast<int16_t>(e + value) : value; // adds wrap at 16 bits
            }
            test::forEachVectorLevel([&] {
                std::vector<int16_t> actual = before;
                if (add)
                    fixed::fillAdd(actual.data(), n, value);
                else
                    fixed::fillWrite(actual.data(), n, value);
                EXPECT_EQ(actual, expected); // the values after n are left alone too
            });
        }
    }
}

} // namespace
} // namespace kv9
