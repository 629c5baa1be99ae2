#include "voice/Envelope.h"

#include "voice/FixedPoint.h"

#include <algorithm>

namespace kv9 {

// A start of 1000, a peak of 0 and a sustainAmount of 300 give a sustain level of 300; a start of
// 0 and a peak of 1000 give 700.
void Envelope::setup(int16_t start, int16_t peak, int16_t offsetValue, int32_t delaySamples,
                     int32_t attackSamples, int32_t holdSamples, int32_t decaySamples,
                     int16_t sustainAmount)
{
    delay = delaySamples;
    attack = attackSamples;
    hold = holdSamples;
    decay = decaySamples;
    offset = offsetValue;
    startLevel = start;
    peakLevel = peak;
    // The sustain level lies between peak and start: above the peak for a falling envelope
    // (an attenuation), below it for a rising one.
    sustainLevel = static_cast<int16_t>(start > peak ? peak + sustainAmount : peak - sustainAmount);
    // A note without a delay goes straight to its attack (or the first later stage that has
    // samples), so no stage ever runs on the ramp of a previous note.
    if (delay <= 0) {
        delay = -1;
        enterAttack();
    }
}

void Envelope::enterAttack()
{
    if (attack > 0)
        setupRamp(startLevel, peakLevel, offset, attack);
    else
        enterHold();
}

void Envelope::enterHold()
{
    if (hold <= 0) {
        hold = -1;
        enterDecay();
    }
}

void Envelope::enterDecay()
{
    if (decay > 0) setupRamp(peakLevel, sustainLevel, offset, decay);
}

void Envelope::fill(int16_t* buffer, int n, int16_t level)
{
    fixed::fillWrite(buffer, n, level);
    current = level;
}

void Envelope::render(int16_t* buffer, int n)
{
    walkWholeStages(buffer, n, [this](int16_t* to, int count) { renderRamp(to, count); });
}

bool Envelope::holdSustain(int16_t& level)
{
    if (delay > 0 || attack > 0 || hold > 0 || decay > 0) return false;
    level = static_cast<int16_t>(offset + sustainLevel);
    current = level;
    return true;
}

void Envelope::release(int32_t n)
{
    n = std::max(n, int32_t{1});
    releaseRemaining = n;
    // Ramp levels are relative, so the offset is taken off current first.
    setupRamp(static_cast<int16_t>(current - offset), startLevel, offset, n);
}

int Envelope::renderRelease(int16_t* buffer, int n)
{
    if (releaseRemaining > n) {
        renderRamp(buffer, n);
        releaseRemaining -= n;
        return 0;
    }
    // With 40 samples remaining and n at 64, 40 come from the ramp and 24 hold the start level.
    // Later calls find 0 remaining and fill the whole block.
    const int ramp = std::max(releaseRemaining, int32_t{0});
    renderRamp(buffer, ramp);
    fill(buffer + ramp, n - ramp, static_cast<int16_t>(offset + startLevel));
    releaseRemaining = 0;
    return 1;
}

} // namespace kv9
