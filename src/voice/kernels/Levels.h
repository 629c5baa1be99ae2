// What one level's unit hands to the level above it.
#pragma once

#include <cstdint>

namespace kv9::kernels {

// Where a vector loop of the oscillator left off: the next sample k, its running phase
// (relative to the chunk's first position) and the increment of sample k - 1.
struct OscillatorRun {
    int k = 0;
    int32_t running = 0;
    int32_t last = 0;
};

// The oscillator of interpolateChunk from where a wider loop left off (run), four samples at a
// time with SSE2, then sample by sample; position and phase as interpolateChunk leaves them.
void interpolateRest(float* __restrict out, const int16_t* data, int32_t& position, int32_t& phase,
                     const int32_t* increments, int32_t increment, int count,
                     const OscillatorRun& run);

} // namespace kv9::kernels
