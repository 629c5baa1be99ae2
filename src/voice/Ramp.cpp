#include "voice/Ramp.h"

#include "voice/FixedPoint.h"

namespace kv9 {

void Ramp::setOffset(int16_t value)
{
    const auto d = static_cast<int16_t>(value - offset);
    offset = value;
    segmentStart = static_cast<int16_t>(segmentStart + d);
    segmentEnd = static_cast<int16_t>(segmentEnd + d);
    accumulator = fixed::add(accumulator, fixed::toFixed(d, shift));
}

void Ramp::setupRamp(int16_t from, int16_t to, int16_t offsetValue, int32_t samples)
{
    offset = offsetValue;
    const auto s = static_cast<int16_t>(from + offsetValue);
    const auto e = static_cast<int16_t>(to + offsetValue);
    segmentStart = s;
    segmentEnd = e;
    length = samples > 0 ? samples : 1;
    direction = e < s ? 1 : 0;
    const int32_t magnitude = direction ? s - e : e - s;
    slope = fixed::slopeOf(magnitude, shift, length);
    if (direction) slope = -slope;
    current = s;
    // One step back, so that the first rendered value is exactly the start level.
    accumulator = fixed::add(fixed::toFixed(s, shift), -slope);
}

void Ramp::renderRamp(int16_t* buffer, int n)
{
    // An empty call leaves everything as it stands (current keeps the start level of a segment
    // that has not begun yet).
    if (n <= 0) return;
    fixed::rampWrite(buffer, n, accumulator, slope, shift);
    current = fixed::level(accumulator, shift);
}

} // namespace kv9
