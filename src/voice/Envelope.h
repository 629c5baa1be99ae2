// Envelope: delay, attack, hold, decay and sustain stages, then a straight release back to the
// start level. Flat stages are constant fills, ramps come from Ramp. All levels are relative to
// the offset, which carries the note's base value (its pitch, its cutoff) so that a controller
// moves the whole envelope through setOffset.
#pragma once

#include "voice/Ramp.h"

namespace kv9 {

class Envelope : public Ramp {
public:
    // Host thread (voice construction).
    explicit Envelope(int shift) : Ramp(shift) {}

    // Prepares a note: stage lengths in samples, levels relative to `offset`. The sustain level
    // lies `sustainAmount` beyond the peak, towards the start level. Must be followed by render.
    // Audio thread.
    void setup(int16_t startLevel, int16_t peakLevel, int16_t offset, int32_t delay, int32_t attack,
               int32_t hold, int32_t decay, int16_t sustainAmount);
    // Writes n values, walking delay, attack, hold, decay, sustain; the result does not depend
    // on how the note is split into blocks. Audio thread.
    virtual void render(int16_t* buffer, int n);
    // Where the envelope holds its sustain level, render would only fill the block with it:
    // then answers true with that level and leaves the envelope as render of a block leaves it,
    // writing nothing, so that the caller can write the level together with what it adds.
    // Otherwise answers false and changes nothing. Audio thread.
    virtual bool holdSustain(int16_t& level);
    // Starts the release: a line of n samples (at least 1) from the current value back to the
    // start level. Audio thread.
    void release(int32_t n);
    // Writes n values of the release, then the start level. Returns 1 once the release has
    // completed within or before this call, else 0. Audio thread.
    virtual int renderRelease(int16_t* buffer, int n);

    // Samples still to run in each stage; a spent delay, attack or hold stage is marked -1.
    int32_t delay = 0;
    int32_t attack = 0;
    int32_t hold = 0;
    int32_t decay = 0;
    int32_t releaseRemaining = 0;
    int16_t sustainLevel = 0; // levels relative to the offset
    int16_t startLevel = 0;
    int16_t peakLevel = 0;

protected:
    // Where a block's walk through the stages ended.
    enum class Stage { kDelay, kAttack, kHold, kDecay, kSustain };

    // Stage transitions. Each prepares the ramp of the next stage that has samples to run.
    void enterAttack();
    void enterHold();
    void enterDecay();
    // Walks n values through the stages from the current one on, in the levels of buffer's type:
    // flat(buffer, count, level) renders a flat stage at a level (offset included),
    // rise(buffer, count) the attack and fall(buffer, count) the decay, each making its last
    // value the current one. Stages with samples left take what they have of the block, in
    // order; the stage reached when the block is used up runs with no values. Answers the stage
    // the block ended in.
    template <typename T, typename Flat, typename Rise, typename Fall>
    Stage walkStages(T* buffer, int n, Flat flat, Rise rise, Fall fall);
    // walkStages in whole levels: flat stages written by fill, the decay by renderRamp.
    template <typename Rise> Stage walkWholeStages(int16_t* buffer, int n, Rise rise);
    // Fills n values with `level` and makes it the current value.
    void fill(int16_t* buffer, int n, int16_t level);
};

template <typename T, typename Flat, typename Rise, typename Fall>
Envelope::Stage Envelope::walkStages(T* buffer, int n, Flat flat, Rise rise, Fall fall)
{
    // Runs a stage with `left` samples to go over what it has of the block. True when it takes
    // the rest of the block; otherwise the block moves past it and the stage is marked spent.
    auto runs = [&](int32_t& left, int32_t spent, auto render) {
        const int count = left > n ? n : static_cast<int>(left);
        render(buffer, count);
        if (left > n) {
            left -= n;
            return true;
        }
        buffer += count;
        n -= count;
        left = spent;
        return false;
    };
    auto at = [&flat](int16_t level) {
        return [&flat, level](T* to, int count) { flat(to, count, level); };
    };
    if (delay > 0) {
        if (runs(delay, -1, at(static_cast<int16_t>(offset + startLevel)))) return Stage::kDelay;
        enterAttack();
    }
    if (attack > 0) {
        if (runs(attack, -1, rise)) return Stage::kAttack;
        enterHold();
    }
    if (hold > 0) {
        if (runs(hold, -1, at(static_cast<int16_t>(offset + peakLevel)))) return Stage::kHold;
        enterDecay();
    }
    if (decay > 0 && runs(decay, 0, fall)) return Stage::kDecay;
    if (n > 0) flat(buffer, n, static_cast<int16_t>(offset + sustainLevel));
    return Stage::kSustain;
}

template <typename Rise>
Envelope::Stage Envelope::walkWholeStages(int16_t* buffer, int n, Rise rise)
{
    return walkStages(
        buffer, n, [this](int16_t* to, int count, int16_t level) { fill(to, count, level); }, rise,
        [this](int16_t* to, int count) { renderRamp(to, count); });
}

} // namespace kv9
