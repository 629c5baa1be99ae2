// StateVariableFilter: a two-integrator state-variable lowpass in single precision, one input and
// one output. The cutoff is limited to minCutoff..maxCutoff and to a sixth of the sample rate,
// which keeps the frequency coefficient f at or below 1.0 where the structure stays stable.
#pragma once

#include "Capacities.h"
#include "voice/Processor.h"

namespace kv9 {

class StateVariableFilter : public Processor {
public:
    // Cutoff 22050 Hz (limited to 7350 Hz at 44100 Hz), no resonance. Host thread.
    StateVariableFilter();

    // Clears the filter state, then the Processor reset. Audio or host thread.
    int reset() override;
    // Stores the rate and recomputes f for the last requested cutoff. Host thread.
    int setSampleRate(float rate) override;
    // Adds the lowpass of input 0 into output 0. Audio thread.
    void process(float* const* inputs, float* const* outputs, int n) override;
    // Stores the lowpass of input 0 into output 0 (the two may be the same). Audio thread.
    void processReplacing(float* const* inputs, float* const* outputs, int n) override;

    // Stores the requested cutoff in Hz and recomputes f within the limits. Host or audio thread
    // (calls sin: keep it off the per-sample path).
    void setCutoff(float hz);
    // Sets damping and input gain to q for 0 <= q <= 1; any other value is ignored.
    void setDamping(float q);

    float f = 0.0f; // frequency coefficient, 2 sin(pi fc / sr)
    float damping = 1.0f;
    float low = 0.0f; // filter state
    float high = 0.0f;
    float band = 0.0f;
    float cutoffHz = 0.0f; // last requested cutoff
    float minCutoff = 0.0f;
    float maxCutoff = kFilterMaxCutoff;
    float inputGain = 1.0f;

    // One sample of the filter's recursion with frequency coefficient fc, damping d and input
    // gain g; updates the three state values and returns the lowpass. Both the fixed and the
    // indexed filter run this one step, so their rounding is the same.
    static inline float step(float x, float fc, float d, float g, float& lo, float& hi, float& bd)
    {
        lo = fc * bd + lo;
        hi = x * g - lo - d * bd;
        bd = fc * hi + bd;
        return lo;
    }

protected:
    // The lowpass of in into out: stored, or added when Accumulate. in and out may be equal.
    template <bool Accumulate> void runFixed(const float* in, float* out, int n);
};

} // namespace kv9
