// Ramp: the linear fixed-point segment every envelope and LFO is built on. A generator renders a
// block of signed 16-bit control values (cents, centibels or cutoff index steps, one per output
// sample) in the units of its destination; `shift` is the number of fraction bits, fixed per
// instance, chosen for the range and precision of that destination.
//
// Levels are 16-bit and wrap as 16-bit values; the accumulator is 32-bit with `shift` fraction
// bits. Every generator runs on the audio thread of its voice and allocates nothing.
#pragma once

#include <cstdint>

namespace kv9 {

class Ramp {
public:
    // `shift` fraction bits for the life of the generator. Host thread (voice construction).
    explicit Ramp(int shift) : shift(shift) {}
    virtual ~Ramp() = default;

    // Moves the whole generator to a new offset: the shape continues unchanged, displaced from
    // the next value on. Audio thread.
    virtual void setOffset(int16_t value);

    // Prepares one segment from `from` to `to` (both relative to `offset`) over `length` samples
    // (at least 1). The first value rendered is exactly the start level; after `length` values
    // the ramp stands one step short of the target, where the next stage takes over. Audio thread.
    void setupRamp(int16_t from, int16_t to, int16_t offset, int32_t length);
    // Writes n values of the segment. Audio thread.
    void renderRamp(int16_t* buffer, int n);

    // State. Callers read `current` (the last value produced, offset included) and `offset`;
    // only the operations write.
    int32_t direction = 0;   // 1 while the segment falls
    int32_t length = 1;      // samples of the segment
    int32_t accumulator = 0; // value with `shift` fraction bits
    int32_t slope = 0;       // change per sample with `shift` fraction bits
    int16_t offset = 0;
    int16_t current = 0;
    int32_t shift;
    int16_t segmentStart = 0; // first and target value of the segment, offset included
    int16_t segmentEnd = 0;
};

} // namespace kv9
