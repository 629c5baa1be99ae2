// Checks shared by the tests that resolve whole banks.
#pragma once

#include <gtest/gtest.h>

#include "soundfont/Region.h"
#include "soundfont/SoundFontParser.h"

namespace kv9::test {

// Every address a voice may read lies inside the sample chunk, in playing order, the point at
// sampleEnd included.
inline void expectInsideSampleData(const Region& r, const ChunkRef& smpl)
{
    const auto* first = reinterpret_cast<const std::int16_t*>(smpl.data);
    const std::int16_t* last = first + smpl.size / 2; // one past the last point
    EXPECT_LE(first, r.sampleStart);
    EXPECT_LE(r.sampleStart, r.loopStart);
    EXPECT_LE(r.loopStart, r.loopEnd);
    EXPECT_LE(r.loopEnd, r.sampleEnd);
    EXPECT_LT(r.sampleEnd, last);
}

} // namespace kv9::test
