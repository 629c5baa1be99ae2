// VolumeEnvelope: the amplitude envelope of a voice, in centibels of attenuation (960 silence,
// 0 full level). Its attack walks attackCurve so the amplitude, not the attenuation, rises
// linearly; the other stages are those of Envelope with 18 fraction bits.
#pragma once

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

    int32_t attackPosition = 0; // position in attackCurve with 18 fraction bits
    int32_t attackStep = 0;
    int32_t finished = 0; // 1 once the envelope is inaudible; the voice then ends

private:
    const int16_t* attackCurve;
};

} // namespace kv9
