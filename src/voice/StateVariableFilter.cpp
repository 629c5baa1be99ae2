/*
 * Applies the recursion of step() to whole blocks, adding to the output in process and overwriting
 * it in processReplacing. The three state values carry over between calls, so consecutive blocks
 * are filtered as one continuous signal until reset clears them. Changing the cutoff or damping
 * leaves that state alone.
 */
#include "voice/StateVariableFilter.h"

#include "Capacities.h"

#include <cmath>

namespace kv9 {

StateVariableFilter::StateVariableFilter() : Processor(1, 1)
{
    setCutoff(kFilterStartCutoff);
    setDamping(1.0f);
}

int StateVariableFilter::reset()
{
    low = 0.0f;
    high = 0.0f;
    band = 0.0f;
    return Processor::reset();
}

int StateVariableFilter::setSampleRate(float rate)
{
    Processor::setSampleRate(rate);
    // cutoffHz keeps the request before limiting, so a cutoff lowered for a slow rate rises again
    // at a faster one.
    setCutoff(cutoffHz);
    return 0;
}

void StateVariableFilter::setCutoff(float hz)
{
    cutoffHz = hz;
    if (!(sampleRate > 0.0f)) return; // no rate to relate the cutoff to: keep the coefficient
    double e = hz;
    if (e < minCutoff)
        e = minCutoff;
    else if (e > maxCutoff)
        e = maxCutoff;
    // Above a sixth of the rate f would exceed 1.0 and the structure loses stability.
    const double ceiling = double(sampleRate) * double(0.16666667f);
    // At 48000 Hz a request of 10000 becomes 8000, giving f = 2 sin(pi / 6), about 1.0.
    if (e > ceiling) e = ceiling;
    f = static_cast<float>(2.0 * std::sin(e * double(3.1415927f) / sampleRate));
}

void StateVariableFilter::setDamping(float q)
{
    if (q >= 0.0f && q <= 1.0f) {
        damping = q;
        // A constant input settles at inputGain times its value: with q = 0.5, an input of 1.0
        // settles at 0.5.
        inputGain = q;
    }
}

template <bool Accumulate> void StateVariableFilter::runFixed(const float* in, float* out, int n)
{
    float lo = low, hi = high, bd = band;
    const float fc = f, d = damping, g = inputGain;
    for (int i = 0; i < n; ++i) {
        const float y = step(in[i], fc, d, g, lo, hi, bd);
        if (Accumulate)
            out[i] += y;
        else
            out[i] = y;
    }
    low = lo;
    high = hi;
    band = bd;
}

template void StateVariableFilter::runFixed<true>(const float*, float*, int);
template void StateVariableFilter::runFixed<false>(const float*, float*, int);

void StateVariableFilter::process(float* const* inputs, float* const* outputs, int n)
{
    runFixed<true>(inputs[0], outputs[0], n);
}

void StateVariableFilter::processReplacing(float* const* inputs, float* const* outputs, int n)
{
    runFixed<false>(inputs[0], outputs[0], n);
}

} // namespace kv9
