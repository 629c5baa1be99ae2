#include "voice/Lfo.h"

#include "voice/FixedPoint.h"

#include <algorithm>
#include <cstdint>

namespace kv9 {

void Lfo::clear()
{
    accumulator = 0;
    counter = 0;
    delay = 0;
    offset = 0;
    state = kOff;
}

void Lfo::setOffset(int16_t value)
{
    const auto d = static_cast<int16_t>(value - offset);
    offset = value;
    accumulator = fixed::add(accumulator, fixed::toFixed(d, shift));
}

void Lfo::setAmplitude(int16_t amplitude)
{
    slopeMagnitude = quarterPeriod > 0 ? fixed::slopeOf(amplitude, shift, quarterPeriod) : 0;
    if (state == kOff) start();
}

void Lfo::start()
{
    // A quarter period set to 0 after the amplitude stops the wave too: it cannot oscillate.
    if (slopeMagnitude == 0 || quarterPeriod <= 0) {
        state = kOff;
        return;
    }
    segmentLength = quarterPeriod;
    segmentSlope = slopeMagnitude;
    counter = 0;
    // Every cycle restarts exactly on the centre line.
    accumulator = fixed::toFixed(offset, shift);
    state = state == kOff ? kDelay : kFirstQuarter;
}

void Lfo::nextSegment()
{
    counter = 0;
    switch (state) {
    case kFirstQuarter:
        // The falling half is two quarters long (saturating: a quarter period near the 32-bit
        // limit must not wrap into a negative length).
        segmentLength = segmentLength > INT32_MAX / 2 ? INT32_MAX : segmentLength * 2;
        segmentSlope = -segmentSlope;
        state = kMiddleHalf;
        break;
    case kMiddleHalf:
        segmentLength >>= 1;
        segmentSlope = -segmentSlope;
        state = kLastQuarter;
        break;
    default:
        start();
        break;
    }
}

template <fixed::Into M> void Lfo::renderBlock(int16_t* buffer, int n, int16_t base)
{
    using fixed::Into;
    int done = 0;
    while (done < n) {
        int16_t* out = buffer + done;
        const int left = n - done;
        if (state == kOff) {
            if constexpr (M == Into::kWrite) fixed::fillWrite(out, left, offset);
            if constexpr (M == Into::kOnto) fixed::fillWrite(out, left, base);
            return;
        }
        if (state == kDelay) {
            // The delay shows the centre line for delay + 1 samples (counter 0..delay).
            const int64_t remaining = std::max<int64_t>(int64_t{delay} - counter, 0) + 1;
            const int count = static_cast<int>(std::min<int64_t>(remaining, left));
            const int16_t value = fixed::level(accumulator, shift);
            if constexpr (M == Into::kAdd)
                fixed::fillAdd(out, count, value);
            else if constexpr (M == Into::kOnto)
                fixed::fillWrite(out, count, static_cast<int16_t>(base + value));
            else
                fixed::fillWrite(out, count, value);
            done += count;
            if (count == remaining)
                start();
            else
                counter += count;
            continue;
        }
        // A segment runs for at least one sample even if it is already due to end.
        const int32_t due = std::max(segmentLength - counter, int32_t{1});
        const int count = std::min(due, static_cast<int32_t>(left));
        fixed::ramp<M>(out, count, accumulator, segmentSlope, shift, base);
        done += count;
        counter += count;
        if (counter >= segmentLength) nextSegment();
    }
}

void Lfo::renderAdd(int16_t* buffer, int n)
{
    renderBlock<fixed::Into::kAdd>(buffer, n, 0);
}

void Lfo::renderWrite(int16_t* buffer, int n)
{
    renderBlock<fixed::Into::kWrite>(buffer, n, 0);
}

void Lfo::renderOnto(int16_t* buffer, int n, int16_t base)
{
    renderBlock<fixed::Into::kOnto>(buffer, n, base);
}

} // namespace kv9
