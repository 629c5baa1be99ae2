// Runs a test body once for every vector level this build supports (plain code, SSE2, AVX2), with the
// render loops limited to that level, so that each version of a loop is checked and not only the
// fastest one.
#pragma once

#include <gtest/gtest.h>

#include "voice/Simd.h"

namespace kv9::test {

template <typename Body> void forEachVectorLevel(Body&& body)
{
    struct Level {
        VectorLevel level;
        const char* name;
    };
    const Level levels[] = {{VectorLevel::kPlain, "plain code"},
                            {VectorLevel::kSse2, "SSE2"},
                            {VectorLevel::kAvx2, "AVX2"}};
    for (const Level& l : levels) {
        if (static_cast<int>(l.level) > static_cast<int>(supportedVectorLevel())) continue;
        SCOPED_TRACE(l.name);
        limitVectorLevel(l.level);
        body();
    }
    limitVectorLevel(supportedVectorLevel());
}

} // namespace kv9::test
