// The table of render loops: it follows the vector level a test or benchmark sets, offers the
// wide loops only at AVX2, and the level KV9_VECTOR asks for caps the process's level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "VectorLevels.h"
#include "voice/RenderKernels.h"
#include "voice/Simd.h"
#include "voice/kernels/KernelTable.h"

namespace kv9 {
namespace {

// The level this processor offers, found out here on its own.
int processorLevel()
{
#if KV9_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return static_cast<int>(VectorLevel::kAvx2);
#endif
    return KV9_SSE2 ? static_cast<int>(VectorLevel::kSse2) : static_cast<int>(VectorLevel::kPlain);
}

TEST(KernelTable, FollowsTheVectorLevelAndOffersWideLoopsOnlyAtAvx2)
{
    int levels = 0;
    test::forEachVectorLevel([&] {
        ++levels;
        const kernels::KernelTable& table = kernels::kernelTable();
        EXPECT_EQ(table.level, vectorLevel());
        EXPECT_EQ(&table, &kernels::kernelsFor(vectorLevel()));
        const bool wide = vectorLevel() == VectorLevel::kAvx2;
        EXPECT_EQ(table.interpolateChunkWide != nullptr, wide);
        EXPECT_EQ(table.interpolatePitchChunk != nullptr, vectorLevel() != VectorLevel::kPlain);
        EXPECT_EQ(table.filterLanesWide != nullptr, wide);
        // Each level runs the generators' segment loops of its own unit.
        const kernels::SegmentLoops* segments[] = {
            &kernels::kPlainSegments,
#if KV9_SSE2
            &kernels::kSse2Segments,
#endif
#if KV9_AVX2
            &kernels::kAvx2Segments,
#endif
        };
        EXPECT_EQ(table.segments, segments[static_cast<int>(vectorLevel())]);
        if (vectorLevel() == VectorLevel::kPlain) {
            // In plain code the one-pass oscillator declines and leaves the state alone.
            const int16_t data[64] = {};
            const int16_t cents[16] = {};
            const int32_t increments[3] = {1 << kPhaseBits, 1 << kPhaseBits, 1 << kPhaseBits};
            float out[16];
            int32_t position = 3;
            int32_t phase = 5;
            EXPECT_FALSE(
                interpolatePitchChunk(out, data, 64, 60, position, phase, cents, increments, 16));
            EXPECT_EQ(position, 3);
            EXPECT_EQ(phase, 5);
        }
    });
    EXPECT_EQ(levels, static_cast<int>(supportedVectorLevel()) + 1);
}

// KV9_VECTOR lowers the level of the whole process and never raises it; ctest runs this suite
// again with KV9_VECTOR=plain and =sse2.
TEST(VectorEnvironment, TheLevelIsTheProcessorsCappedByTheRequest)
{
    const char* value = std::getenv("KV9_VECTOR");
    int requested = static_cast<int>(VectorLevel::kAvx2);
    if (value != nullptr && std::strcmp(value, "plain") == 0)
        requested = static_cast<int>(VectorLevel::kPlain);
    if (value != nullptr && std::strcmp(value, "sse2") == 0)
        requested = static_cast<int>(VectorLevel::kSse2);
    const int expected = requested < processorLevel() ? requested : processorLevel();
    EXPECT_EQ(static_cast<int>(supportedVectorLevel()), expected);
    // Run in a process of its own, before any level is set: the loops the process started with
    // are already the best ones allowed.
    EXPECT_EQ(static_cast<int>(kernels::kernelTable().level), expected);
    // Asking for more than the request gives no more.
    limitVectorLevel(VectorLevel::kAvx2);
    EXPECT_EQ(static_cast<int>(vectorLevel()), expected);
    EXPECT_EQ(static_cast<int>(kernels::kernelTable().level), expected);
}

} // namespace
} // namespace kv9
