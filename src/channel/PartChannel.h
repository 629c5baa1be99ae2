// The second layer of the MIDI channel: the settings of a multi-timbral part on top of the
// controller dispatch. Receive switches filter messages, a rhythm-part assignment makes the
// channel play drums through a RhythmMap shared with the other rhythm parts of its port, the
// velocity curve comes from a sense depth and offset, a key range bounds the notes, and the
// sound-controller NRPNs reach the same setters as their controllers. No sound is made here;
// SoundFontChannel does that.
#pragma once

#include <cstdint>

#include "channel/MidiChannel.h"

namespace kv9 {

class RhythmMap;

// The receive switches of a part, in the order of their setters.
enum class ReceiveSwitch : uint8_t {
    PitchBend,
    ChannelPressure,
    ProgramChange,
    ControlChange,
    PolyPressure,
    NoteMessage,
    Rpn,
    Nrpn,
    Modulation,
    Volume,
    Panpot,
    Expression,
    Hold,
    Sostenuto,
    Soft,
    BankSelect,
    BankSelectLsb,
};
constexpr int kReceiveSwitchCount = 17;

// Every operation runs on the audio thread between render slices, or on the host thread while
// processing is stopped.
class PartChannel : public MidiChannel {
public:
    PartChannel(int port, int index, ChannelTable* engine);
    ~PartChannel() override;

    int reset() override;
    void noteOff(const MidiMessage& message) override;
    void noteOn(const MidiMessage& message) override;
    void controlChange(const MidiMessage& message) override;
    void setBankSelect(int value) override;
    void setBankSelectLsb(int value) override;
    void nrpnDataEntry(int value) override;
    void monoOn(int value) override;
    void setProgram(int value) override;

    // Receiving side of map sharing: another rhythm part of the port changed the map.
    virtual void syncBankSelect(int value);
    virtual void syncBankSelectLsb(int value);
    virtual void syncProgram(int value);

    virtual void setReceiveSwitch(ReceiveSwitch which, uint8_t value);
    virtual void setAssignMode(int value);
    // Part 0 makes the channel melodic; 1 and 2 make it a rhythm part playing through `map`
    // (the port's first or second rhythm map). A null map for part 1 or 2 changes only the
    // notes: they are all released and the assignment stays as it was.
    void setRhythmPart(int part, RhythmMap* map) override;
    bool receivesProgramChange() const override;
    virtual void setPartKeyShift(int value);
    virtual void setPitchOffsetFine(int value);
    virtual void setVelocitySenseDepth(int value);
    virtual void setVelocitySenseOffset(int value);
    virtual void setKeyRangeLow(int value);
    virtual void setKeyRangeHigh(int value);
    virtual void setControllerNumber1(int value);
    virtual void setControllerNumber2(int value);
    virtual void setToneMap(int value);
    virtual void setEqualiserSwitch(int value);

    // A switch counts as on only when it holds exactly 1.
    bool receives(ReceiveSwitch which) const { return receiveSwitches[int(which)] == 1; }
    uint8_t receiveSwitch(ReceiveSwitch which) const { return receiveSwitches[int(which)]; }
    bool isRhythmPart() const { return rhythmPart != 0; }
    uint8_t rhythmPartNumber() const { return rhythmPart; }
    RhythmMap* rhythmMapInUse() const { return rhythmMap; }
    uint8_t assignModeValue() const { return assignMode; }
    uint8_t partKeyShift() const { return partKeyShiftValue; }
    uint8_t pitchOffsetFine() const { return pitchOffsetFineValue; }
    uint8_t velocitySenseDepth() const { return velocityDepth; }
    uint8_t velocitySenseOffset() const { return velocityOffset; }
    uint8_t keyRangeLow() const { return keyLow; }
    uint8_t keyRangeHigh() const { return keyHigh; }
    uint8_t controllerNumber1() const { return controllerNumbers[0]; }
    uint8_t controllerNumber2() const { return controllerNumbers[1]; }
    uint8_t toneMap() const { return toneMapValue; }
    uint8_t equaliserSwitch() const { return equaliser; }
    uint8_t curvedVelocity(uint8_t velocity) const { return velocityCurve[velocity & 0x7F]; }

protected:
    RhythmMap* rhythmMap = nullptr; // shared with the port's other rhythm parts, not owned
    uint8_t receiveSwitches[kReceiveSwitchCount];
    uint8_t assignMode = 1;
    uint8_t rhythmPart = 0; // 0 melodic, 1 or 2 the port's first or second map
    uint8_t partKeyShiftValue = 64;
    uint8_t pitchOffsetFineValue = 128;
    uint8_t velocityDepth = 64;
    uint8_t velocityOffset = 64;
    uint8_t keyLow = 0;
    uint8_t keyHigh = 127;
    uint8_t controllerNumbers[2] = {16, 17};
    uint8_t toneMapValue = 2;
    uint8_t equaliser = 1;
    uint8_t velocityCurve[128];
    bool assigning = false; // set while setRhythmPart runs: map changes are not shared
    bool syncing = false;   // set while syncProgram runs

private:
    void rebuildVelocityCurve();
    // The other channels of this port that play through the same rhythm map; sharing is off
    // while the engine resets.
    template <typename Action> void forEachPeerOnMap(Action action);
};

} // namespace kv9
