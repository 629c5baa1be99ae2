// The sound half of a SoundFont channel: the channel's VoiceControl record and the arithmetic
// that turns the channel's MIDI state into the record's centibels and cents. The record's
// address is the channel's identity in the voice manager.
#pragma once

#include <cstdint>

#include "voice/VoiceControl.h"

namespace kv9 {

class MidiChannel;
class VoiceManager;

// Every operation runs on the audio thread between render slices, or on the host thread while
// processing is stopped.
class ChannelVoiceBlock {
public:
    // `voiceManager` and `owner` are not owned; `outputCount` is the voice manager's output
    // channel count (1 or 2).
    ChannelVoiceBlock(VoiceManager& voiceManager, MidiChannel& owner, int outputCount);
    virtual ~ChannelVoiceBlock();

    // The three mode words arrive already translated into flag bits.
    virtual void setOscillatorMode(int32_t flags);
    virtual void setAmpMode(int32_t flags);
    virtual void setFilterMode(int32_t flags);
    // Moves the channel's sound to output pair `bus`; the engine only passes pairs that exist.
    virtual void setOutputBus(int32_t bus);
    // Fill the process-wide tables; run once, by the first block that is reset.
    virtual void buildVolumeTable();
    virtual void buildPanTables();
    virtual void buildVelocityTable();

    // Record back to its start values, with the owner's port and index as port and group;
    // builds the shared tables when no block has built them yet.
    void initBlock();
    // volumeAttenuation from master volume, expression and volume.
    void updateVolume();
    // The record's per-output attenuation from volume and pan position; with `broadcast` the
    // sounding voices follow at once.
    void updatePan(bool broadcast);
    void updateVolumeAndPan();
    // tuning in cents from the RPN fine and coarse tuning. Sounding voices follow at the next
    // pitch update.
    void updateTuning();
    // The record's pitch from bend, bend range, master fine tune and tuning; broadcast.
    void updatePitch();
    // Transpose in semitones, limited to two octaves either way.
    void setKeyShift(int shift);

    const VoiceControl& voiceControl() const { return record; }
    VoiceControl& voiceControl() { return record; }
    int16_t volumeAttenuationValue() const { return volumeAttenuation; }
    int16_t tuningValue() const { return tuning; }
    int32_t outputBusValue() const { return outputBus; }

protected:
    VoiceControl record;
    int16_t volumeAttenuation = 0;
    int16_t tuning = 0;
    VoiceManager& voiceManager;
    MidiChannel& owner;
    int32_t outputBus = 0;
    int32_t outputCount;
};

} // namespace kv9
