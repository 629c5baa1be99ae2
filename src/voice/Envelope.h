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

    // Samples still to run in each stage; a spent delay or hold stage is marked -1.
    int32_t delay = 0;
    int32_t attack = 0;
    int32_t hold = 0;
    int32_t decay = 0;
    int32_t releaseRemaining = 0;
    int16_t sustainLevel = 0; // levels relative to the offset
    int16_t startLevel = 0;
    int16_t peakLevel = 0;

protected:
    // Stage transitions. Each prepares the ramp of the next stage that has samples to run.
    void enterAttack();
    void enterHold();
    void enterDecay();
    // The delay stage of render: fills what is left of the delay at the start level and enters
    // the attack when it ends, advancing buffer and n past it. True when the delay took the
    // whole block.
    bool renderDelay(int16_t*& buffer, int& n);
    // The hold, decay and sustain stages of render, from the current stage on.
    void renderAfterAttack(int16_t* buffer, int n);
    // Fills n values with `level` and makes it the current value.
    void fill(int16_t* buffer, int n, int16_t level);
};

} // namespace kv9
