#include "voice/VolumeEnvelope.h"

#include "voice/FixedPoint.h"
#include "voice/RenderKernels.h"
#include "voice/Tables.h"

#include <algorithm>

namespace kv9 {

namespace {

constexpr int kFineShift = VolumeEnvelope::kFineRampShift; // ramp bits below a fine step
// Bits of the attack position's fraction that weigh two neighbouring positions.
constexpr int kWeightBits = 8;

} // namespace

VolumeEnvelope::VolumeEnvelope()
    : Envelope(kAttackShift), attackCurve(sharedTables().attackCurve),
      fineAttackCurve(sharedTables().fineAttackCurve)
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
        attackPosition = -attackStep;
    }
    finished = 0;
    // Until its first block the note stands at its start level, silence (a note-off or a cut
    // before then finds it inaudible, whatever the previous note left behind).
    current = static_cast<int16_t>(std::min(offsetValue + kSilenceCentibels, INT16_MAX));
    fineCurrent = int32_t{current} << kFineCentibelBits;
}

void VolumeEnvelope::attackWhole(int16_t* buffer, int count)
{
    int32_t position = attackPosition;
    const int32_t step = attackStep;
    const int16_t base = offset;
    // position stays below 1280 << 18 for the attack's samples: no clamp needed.
    for (int i = 0; i < count; ++i) {
        position += step;
        buffer[i] = static_cast<int16_t>(attackCurve[position >> kAttackShift] + base);
    }
    attackPosition = position;
    if (count > 0) current = buffer[count - 1];
}

void VolumeEnvelope::render(int16_t* buffer, int n)
{
    const Stage stage =
        walkWholeStages(buffer, n, [this](int16_t* to, int count) { attackWhole(to, count); });
    // The delay and the attack start from silence: only a later stage can end the note.
    if (stage >= Stage::kHold && current >= kSilenceCentibels) finished = 1;
    fineCurrent = int32_t{current} << kFineCentibelBits;
}

bool VolumeEnvelope::holdSustain(int16_t& level)
{
    if (!Envelope::holdSustain(level)) return false;
    if (current >= kSilenceCentibels) finished = 1;
    fineCurrent = int32_t{current} << kFineCentibelBits;
    return true;
}

int VolumeEnvelope::renderRelease(int16_t* buffer, int n)
{
    const int done = Envelope::renderRelease(buffer, n);
    if (current >= kSilenceCentibels) finished = 1;
    fineCurrent = int32_t{current} << kFineCentibelBits;
    return done;
}

void VolumeEnvelope::fillFine(int32_t* buffer, int n, int16_t level)
{
    const int32_t fine = int32_t{level} << kFineCentibelBits;
    fineFill(buffer, n, fine);
    current = level;
    fineCurrent = fine;
}

void VolumeEnvelope::rampFine(int32_t* buffer, int n)
{
    if (n <= 0) return;
    // As renderRamp, keeping the bits of the accumulator down to a fine step.
    fineRamp(buffer, n, accumulator, slope, kFineShift);
    current = fixed::level(accumulator, shift);
    fineCurrent = buffer[n - 1];
}

void VolumeEnvelope::attackFine(int32_t* buffer, int count)
{
    int32_t position = attackPosition;
    const int32_t step = attackStep;
    const int32_t base = int32_t{offset} << kFineCentibelBits;
    constexpr int32_t kFraction = (1 << kAttackShift) - 1;
    // Between positions k and k + 1 the level glides from one entry to the next, weighed by
    // the position's fraction: the amplitude rises without the steps of the whole positions.
    for (int i = 0; i < count; ++i) {
        position += step;
        const int32_t k = position >> kAttackShift;
        const int32_t w = (position & kFraction) >> (kAttackShift - kWeightBits);
        const int32_t from = fineAttackCurve[k];
        buffer[i] = base + from + (((fineAttackCurve[k + 1] - from) * w) >> kWeightBits);
    }
    attackPosition = position;
    if (count > 0) {
        current = static_cast<int16_t>(attackCurve[position >> kAttackShift] + offset);
        fineCurrent = buffer[count - 1];
    }
}

void VolumeEnvelope::renderFine(int32_t* buffer, int n)
{
    // The stages of render, stage for stage.
    const Stage stage = walkStages(
        buffer, n, [this](int32_t* to, int count, int16_t level) { fillFine(to, count, level); },
        [this](int32_t* to, int count) { attackFine(to, count); },
        [this](int32_t* to, int count) { rampFine(to, count); });
    if (stage == Stage::kSustain && current >= kSilenceCentibels) finished = 1;
}

int VolumeEnvelope::renderReleaseFine(int32_t* buffer, int n)
{
    int done = 0;
    if (releaseRemaining > n) {
        rampFine(buffer, n);
        releaseRemaining -= n;
    } else {
        const int ramp = std::max(releaseRemaining, int32_t{0});
        rampFine(buffer, ramp);
        fillFine(buffer + ramp, n - ramp, static_cast<int16_t>(offset + startLevel));
        releaseRemaining = 0;
        done = 1;
    }
    if (current >= kSilenceCentibels) finished = 1;
    return done;
}

void VolumeEnvelope::skipRamp(bool released, int n)
{
    if (n <= 0) return;
    accumulator = fixed::add(
        accumulator, static_cast<int32_t>(static_cast<uint32_t>(slope) * static_cast<uint32_t>(n)));
    current = fixed::level(accumulator, shift);
    fineCurrent = accumulator >> kFineShift;
    if (released) {
        releaseRemaining -= n;
        if (current >= kSilenceCentibels) finished = 1;
    } else {
        decay -= n;
    }
}

void VolumeEnvelope::release(int32_t n)
{
    Envelope::release(n);
    // The line runs from the fine level last reached to the start level in the same number of
    // samples, one step short of it at the end as every ramp.
    const int64_t from = int64_t{fineCurrent} << kFineShift;
    const int64_t to = int64_t{static_cast<int16_t>(offset + startLevel)} << kAttackShift;
    slope = static_cast<int32_t>((to - from) / length);
    accumulator = static_cast<int32_t>(from - slope);
}

} // namespace kv9
