// Lfo: a triangle low-frequency oscillator. After its delay it rises from the offset to
// offset + amplitude, falls to offset - amplitude and returns, with a period of four quarter
// periods. Each cycle restarts exactly at the offset, so rounding of the slope never drifts; a
// new amplitude or quarter period takes effect at the start of the next cycle.
#pragma once

#include "voice/FixedPoint.h"
#include "voice/Ramp.h"

namespace kv9 {

class Lfo : public Ramp {
public:
    // Stopped, with no quarter period. Host thread (voice construction).
    explicit Lfo(int shift) : Ramp(shift) {}

    // Stops the oscillator and zeroes offset, delay and position; quarter period and amplitude
    // stay. Audio thread.
    void clear();
    // Moves the centre line of the wave, without restarting it. Audio thread.
    void setOffset(int16_t value) override;
    // Samples before the wave starts (the delay lasts samples + 1 values). Audio thread.
    void setDelay(int32_t samples) { delay = samples; }
    // Samples per quarter period, used from the next start. Audio thread.
    void setQuarterPeriod(int32_t samples) { quarterPeriod = samples; }
    // Sets the peak deviation (its sign chooses the phase); starts a stopped oscillator with its
    // delay, while a running one takes it at its next cycle. With a quarter period of 0 the
    // oscillator stops. Audio thread.
    void setAmplitude(int16_t amplitude);
    // Adds n values into the buffer (16-bit wrap); a stopped oscillator adds nothing. Audio thread.
    virtual void renderAdd(int16_t* buffer, int n);
    // Writes n values; a stopped oscillator writes its offset. Audio thread.
    virtual void renderWrite(int16_t* buffer, int n);
    // Writes base plus each of n values (16-bit wrap): what a fill of base and then renderAdd
    // would leave, in one pass; a stopped oscillator writes base. Audio thread.
    virtual void renderOnto(int16_t* buffer, int n, int16_t base);
    // True while the oscillator runs (delay or wave). Any thread.
    bool isRunning() const { return state != kOff; }

    enum : int32_t { kOff = 0, kDelay = 1, kFirstQuarter = 2, kMiddleHalf = 3, kLastQuarter = 4 };

    int32_t state = kOff;
    int32_t counter = 0;       // samples run in the current segment (or the delay)
    int32_t segmentLength = 0; // samples of the current segment
    int32_t quarterPeriod = 0;
    int32_t delay = 0;
    int32_t segmentSlope = 0;   // change per sample with `shift` fraction bits
    int32_t slopeMagnitude = 0; // slope of the first quarter, from amplitude and quarter period
    // The wave's position is Ramp::accumulator.

private:
    void start();
    void nextSegment();
    template <fixed::Into M> void renderBlock(int16_t* buffer, int n, int16_t base);
};

} // namespace kv9
