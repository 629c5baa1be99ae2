// The per-channel record a channel writes and its voices read. Its address is the channel's
// identity in the voice manager: a voice belongs to the record it was started with.
#pragma once

#include <cstdint>

#include "Capacities.h"

namespace kv9 {

// Bits of VoiceControl::pitchFlags.
constexpr int32_t kPitchEnvelopeFlag = 2; // the modulation envelope moves the pitch
constexpr int32_t kPitchLfoFlag = 4;      // vibrato and modulation LFO move the pitch
// Bits of VoiceControl::ampFlags.
constexpr int32_t kTremoloFlag = 4; // the modulation LFO moves the attenuation
// Bits of VoiceControl::filterFlags.
constexpr int32_t kFilterOnFlag = 1;       // the voice runs its lowpass
constexpr int32_t kFilterEnvelopeFlag = 2; // the modulation envelope moves the cutoff
constexpr int32_t kFilterLfoFlag = 4;      // the modulation LFO moves the cutoff

// Written by the channel on the audio thread (or while audio is stopped); voices and the voice
// manager only read it, except that a mono note-off writes the key it returns to.
struct VoiceControl {
    uint8_t key = 60;       // key of the note being started or released
    uint8_t velocity = 127; // velocity after the channel's velocity curve
    int16_t transpose = 0;  // semitones added to the key (-24..24)
    // Held instances of this key: at note-on those already held before this one, at note-off
    // those held including this one.
    int32_t heldCount = 0;
    int32_t allowOverlap = 1; // 0: a new note first cuts this record's voices of the same key
    int32_t drum = 0;         // drum channel: transpose and mono mode are ignored
    int16_t velocityAttenuation = 0; // centibels derived from the velocity
    // Centibels per output (volume, expression, master volume and pan law); 960 silences it.
    int16_t outputAttenuation[kOutputCount] = {0, 0};
    int16_t pitch = 0; // cents: pitch bend plus the channel's tuning
    int32_t pitchFlags = 7;
    int32_t ampFlags = 7;
    int32_t filterFlags = 7;
    int16_t cutoffOffset = 0;    // cutoff index steps added to the region's cutoff
    int16_t resonanceOffset = 0; // half resonance index steps
    int16_t vibratoExtra = 0;    // cents added to the vibrato depth (modulation wheel)
    int32_t port = 0;            // port and group select the channel's region set
    int32_t group = 0;
    int32_t mono = 0;         // monophonic mode
    int16_t attackOffset = 0; // volume envelope time offsets (controller value - 64)
    int16_t decayOffset = 0;
    int16_t releaseOffset = 0;
    int16_t filterAttackOffset = 0; // filter envelope time offsets
    int16_t filterDecayOffset = 0;
    int16_t filterReleaseOffset = 0;
    int16_t vibratoRateOffset = 0; // vibrato offsets
    int16_t vibratoDepthOffset = 0;
    int16_t vibratoDelayOffset = 0;
};

} // namespace kv9
