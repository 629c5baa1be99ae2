/*
 * Turns note timings into attenuation samples: the attack is read from a shared table, while the
 * delay and the later stages are left to the base class. setup must run before render, because it
 * derives the table step and rewinds the position. The rendering overrides share current, the last
 * level, and raise finished from it.
 */
#include "voice/VolumeEnvelope.h"

#include "voice/Tables.h"

namespace kv9 {

VolumeEnvelope::VolumeEnvelope() : Envelope(kAttackShift), attackCurve(sharedTables().attackCurve)
{
}

void VolumeEnvelope::setup(int16_t offsetValue, int32_t delaySamples, int32_t attackSamples,
                           int32_t holdSamples, int32_t decaySamples, int16_t sustain)
{
    Envelope::setup(kSilenceCentibels, 0, offsetValue, delaySamples, attackSamples, holdSamples,
                    decaySamples, sustain);
    if (attackSamples > 0) {
        // The position walks 0..1279 over the attack: the amplitude rises linearly.
        attackStep = (kAttackCurveEntries << kAttackShift) / attackSamples;
        // Starts one step early because render advances before it reads. With 4 attack samples the
        // step is 320 entries, so entries 0, 320, 640 and 960 are read.
        attackPosition = -attackStep;
    }
    finished = 0;
}

void VolumeEnvelope::render(int16_t* buffer, int n)
{
    if (renderDelay(buffer, n))
        return;
    if (attack > 0) {
        const int count = attack > n ? n : attack;
        int32_t position = attackPosition;
        const int32_t step = attackStep;
        const int16_t base = offset;
        // position stays below 1280 << 18 for the attack's samples: no clamp needed.
        for (int i = 0; i < count; ++i) {
            position += step;
            buffer[i] = static_cast<int16_t>(attackCurve[position >> kAttackShift] + base);
        }
        attackPosition = position;
        // With n at 0 nothing was written, and buffer[-1] would be read without this test.
        if (count > 0) current = buffer[count - 1];
        if (attack > n) {
            attack -= n;
            return;
        }
        buffer += count;
        n -= count;
        attack = -1;
        enterHold();
    }
    renderAfterAttack(buffer, n);
    // Delay and unfinished attack return earlier, so the silence a note starts from does not end
    // it.
    if (current >= kSilenceCentibels) finished = 1;
}

bool VolumeEnvelope::holdSustain(int16_t& level)
{
    if (!Envelope::holdSustain(level)) return false;
    if (current >= kSilenceCentibels) finished = 1;
    return true;
}

int VolumeEnvelope::renderRelease(int16_t* buffer, int n)
{
    const int done = Envelope::renderRelease(buffer, n);
    if (current >= kSilenceCentibels) finished = 1;
    return done;
}

} // namespace kv9
