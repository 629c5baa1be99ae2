// The generators' segment loop against the plain sample-by-sample rule: each sample adds the
// slope to the 32-bit accumulator (wrapping), shifts it down and keeps the low 16 bits, then
// writes that level or adds it into the buffer with 16-bit wrap.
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
    };
    for (const Case& c : cases) {
        for (bool add : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (add ? ", adding" : ", writing"));
            std::vector<int16_t> before(static_cast<size_t>(c.n) + 3);
            for (size_t i = 0; i < before.size(); ++i)
                before[i] = static_cast<int16_t>(32000 - 4111 * static_cast<int>(i));
            std::vector<int16_t> expected = before;
            uint32_t acc = static_cast<uint32_t>(c.accumulator);
            for (int i = 0; i < c.n; ++i) {
                acc += static_cast<uint32_t>(c.slope);
                const auto level = static_cast<int16_t>(static_cast<int32_t>(acc) >> c.shift);
                int16_t& e = expected[static_cast<size_t>(i)];
                e = add ? static_cast<int16_t>(e + level) : level;
            }
            test::forEachVectorLevel([&] {
                std::vector<int16_t> actual = before;
                int32_t accumulator = c.accumulator;
                if (add)
                    fixed::rampAdd(actual.data(), c.n, accumulator, c.slope, c.shift);
                else
                    fixed::rampWrite(actual.data(), c.n, accumulator, c.slope, c.shift);
                EXPECT_EQ(actual, expected); // the values after n are left alone too
                EXPECT_EQ(accumulator, static_cast<int32_t>(acc));
            });
        }
    }
}

} // namespace
} // namespace kv9
