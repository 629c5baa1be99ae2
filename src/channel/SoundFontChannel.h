// The MIDI channel that makes sound: the part settings of PartChannel joined with the
// ChannelVoiceBlock that holds the channel's VoiceControl record. Every change that sounding
// voices must follow is written into the record and broadcast through the voice manager; notes,
// sustain and preset selection go to the voice manager with the record as the channel's
// identity. A rhythm part plays its notes through its RhythmMap instead.
#pragma once

#include <cstdint>

#include "channel/ChannelVoiceBlock.h"
#include "channel/PartChannel.h"

namespace kv9 {

struct ChannelTable;
class VoiceManager;

// Every operation runs on the audio thread between render slices, or on the host thread while
// processing is stopped.
class SoundFontChannel : public PartChannel, public ChannelVoiceBlock {
public:
    // Host thread, while the engine creates its channels: `engine` is the engine's channel
    // table, `voices` its voice manager; neither is owned.
    SoundFontChannel(int port, int index, ChannelTable& engine, VoiceManager& voices,
                     int outputCount);
    ~SoundFontChannel() override;

    int reset() override;
    void noteOff(const MidiMessage& message) override;
    void noteOn(const MidiMessage& message) override;
    void controlChange(const MidiMessage& message) override;
    void setModulation(int value) override;
    void setVolume(int value) override;
    void setPan(int value) override;
    void setExpression(int value) override;
    void setSustain(int value) override;
    void setResonance(int value) override;
    void setReleaseTime(int value) override;
    void setAttackTime(int value) override;
    void setBrightness(int value) override;
    void setDecayTime(int value) override;
    void setVibratoRate(int value) override;
    void setVibratoDepth(int value) override;
    void setVibratoDelay(int value) override;
    void setFineTuning(int value) override;
    void setCoarseTuning(int value) override;
    void allNotesOff() override;
    void allSoundOff() override;
    void monoOn(int value) override;
    void polyOn(int value) override;
    void setProgram(int value) override;
    void pitchBend(const MidiMessage& message) override;
    void setMasterVolume(int value) override;
    void setMasterBalance(int value) override;
    void setMasterKeyShift(int value) override;
    void setMasterFineTune(int value) override;
    void setRhythmPart(int part, RhythmMap* map) override;
    void setPartKeyShift(int value) override;

    // Note-ons of `key` not yet matched by a note-off.
    int32_t keyCount(uint8_t key) const { return keyCounts[key & 0x7F]; }

private:
    void applyKeyShift();

    uint8_t monoKey = kNoKey; // the key a mono line sounds on, kNoKey when none
};

} // namespace kv9
