// VolumeEnvelope: the amplitude envelope of a voice, in centibels of attenuation (960 silence,
// 0 full level). Its attack walks attackCurve so the amplitude, not the attenuation, rises
// linearly; the other stages are those of Envelope with 18 fraction bits.
//
// The amplifier reads the envelope in fine centibels (kFineCentibelBits fraction bits, 32-bit
// values): renderFine and renderReleaseFine walk the same stages as render and renderRelease
// and leave the envelope in the same state, with each value the exact level of the ramp, or of
// the attack between two of its positions, where render writes its whole centibels. render,
// renderRelease and holdSustain stay the envelope's view in whole centibels.
#pragma once

#include "Capacities.h"
#include "voice/Envelope.h"

namespace kv9 {

class VolumeEnvelope : public Envelope {
public:
    // Builds the shared tables on first use. Host thread (voice construction).
    VolumeEnvelope();

    // Prepares a note: from silence (960) to full level (0) plus `offset`, decaying to the
    // attenuation `sustain`. Audio thread.
    void setup(int16_t offset, int32_t delay, int32_t attack, int32_t hold, int32_t decay,
               int16_t sustain);
    // As Envelope, and sets `finished` once the level has reached silence after the attack.
    // Audio thread.
    void render(int16_t* buffer, int n) override;
    // As Envelope, and sets `finished` when the level stands at silence. Audio thread.
    int renderRelease(int16_t* buffer, int n) override;
    // As Envelope, and sets `finished` as render would. Audio thread.
    bool holdSustain(int16_t& level) override;

    // render in fine centibels, offset included: each value v lies within a centibel of what
    // render writes (v >> kFineCentibelBits is it, except inside the attack, which glides from
    // one position's level to the next). Same state afterwards. Audio thread.
    void renderFine(int32_t* buffer, int n);
    // renderRelease in fine centibels. Audio thread.
    int renderReleaseFine(int32_t* buffer, int n);
    // Starts the release as Envelope does, over n samples (at least 1) back to silence, but from
    // the fine level the envelope last reached, so that the fade begins without a step. Hides
    // Envelope::release. Audio thread.
    void release(int32_t n);

    // Samples renderFine (renderReleaseFine when released) would now spend on the decay's (the
    // release's) ramp before the ramp's last sample; 0 outside the decay and the release. Over
    // them the envelope's fine levels are accumulator >> kFineRampShift after each step of
    // slope. Audio thread.
    int32_t rampAhead(bool released) const
    {
        if (released) return releaseRemaining > 1 ? releaseRemaining - 1 : 0;
        if (delay > 0 || attack > 0 || hold > 0) return 0;
        return decay > 1 ? decay - 1 : 0;
    }
    // Moves n of those samples (n at most rampAhead) along the ramp as renderFine or
    // renderReleaseFine would, writing nothing: for an amplifier that mixed them from the ramp
    // itself. Audio thread.
    void skipRamp(bool released, int n);
    static constexpr int kFineRampShift = kAttackShift - kFineCentibelBits;

    // The last level rendered in fine centibels, offset included (the start level after setup).
    int32_t fineCurrent = 0;

    int32_t attackPosition = 0; // position in attackCurve with 18 fraction bits
    int32_t attackStep = 0;
    int32_t finished = 0; // 1 once the envelope is inaudible; the voice then ends

private:
    // The attack stage of render: count values, advancing the position.
    void attackWhole(int16_t* buffer, int count);
    // The attack stage of renderFine: count values, advancing the position.
    void attackFine(int32_t* buffer, int count);
    // The fine levels of n steps of the current ramp.
    void rampFine(int32_t* buffer, int n);
    void fillFine(int32_t* buffer, int n, int16_t level);

    const int16_t* attackCurve;
    const int32_t* fineAttackCurve;
};

} // namespace kv9
