// The MIDI state machine of one channel: 128 controller values, RPN and NRPN selection with data
// entry, pitch bend and its range, tuning, program, mono/poly mode and a count of held notes per
// key. Every recognised controller becomes a call of a virtual setter; the setters here only
// store, and the derived channel classes override them to filter messages and to make sound.
//
// The order of the virtual operations is shared by the whole channel family; derived classes
// override by slot and call the base operation first unless they say otherwise.
//
// Threads: every operation runs on the audio thread between render slices, or on the host's
// thread while processing is stopped. Nothing is locked.
//
// Stored MIDI values stay inside their MIDI ranges (controllers, keys and 7-bit settings 0..127,
// 14-bit values 0..16383) whatever a caller passes, so later table lookups need no checks.
#pragma once

#include "midi/MidiMessage.h"

#include <cstdint>

namespace kv9 {

struct ChannelTable;
class RhythmMap;

class MidiChannel {
public:
    static constexpr int kKeyCount = 128;
    static constexpr int kControllerCount = 128;
    static constexpr std::uint16_t kNoParameter = 0x7F7F; // RPN/NRPN 127/127: none selected
    static constexpr std::uint8_t kPolyMode = 2;
    static constexpr std::uint8_t kMonoMode = 3;
    static constexpr std::uint8_t kNoKey = 255; // findOtherHeldKey: no other key is held

    // Created by the engine for table entry (port, index); `engine` is not owned.
    MidiChannel(int port, int index, ChannelTable* engine);

    // ---- virtual operations, slot order ----
    virtual ~MidiChannel();                                 // 0
    virtual int reset();                                    // 1: start state; 0
    virtual void noteOff(const MidiMessage& message);       // 2
    virtual void noteOn(const MidiMessage& message);        // 3
    virtual void controlChange(const MidiMessage& message); // 4: the dispatch
    virtual void setBankSelect(int v);                      // 5: controller 0
    virtual void setModulation(int v);                      // 6: controller 1
    virtual void setVolume(int v);                          // 7: controller 7
    virtual void setPan(int v);                             // 8: controller 10
    virtual void setExpression(int v);                      // 9: controller 11
    virtual void setGeneralPurpose1(int v);                 // 10: controller 16
    virtual void setGeneralPurpose2(int v);                 // 11: controller 17
    virtual void setGeneralPurpose3(int v);                 // 12: controller 18
    virtual void setGeneralPurpose4(int v);                 // 13: controller 19
    virtual void setBankSelectLsb(int v);                   // 14: controller 32
    virtual void setGeneralPurposeLsb1(int v);              // 15: controller 48
    virtual void setGeneralPurposeLsb2(int v);              // 16: controller 49
    virtual void setGeneralPurposeLsb3(int v);              // 17: controller 50
    virtual void setGeneralPurposeLsb4(int v);              // 18: controller 51
    virtual void setSustain(int v);                         // 19: controller 64
    virtual void setResonance(int v);                       // 20: controller 71
    virtual void setReleaseTime(int v);                     // 21: controller 72
    virtual void setAttackTime(int v);                      // 22: controller 73
    virtual void setBrightness(int v);                      // 23: controller 74
    virtual void setDecayTime(int v);                       // 24: controller 75
    virtual void setVibratoRate(int v);                     // 25: controller 76
    virtual void setVibratoDepth(int v);                    // 26: controller 77
    virtual void setVibratoDelay(int v);                    // 27: controller 78
    virtual void setGeneralPurpose5(int v);                 // 28: controller 80
    virtual void setGeneralPurpose6(int v);                 // 29: controller 81
    virtual void setGeneralPurpose7(int v);                 // 30: controller 82
    virtual void setGeneralPurpose8(int v);                 // 31: controller 83
    virtual int controllerValue(int n);                     // 32: stored value, n modulo 128
    virtual void rpnDataEntry(int v);                       // 33: data entry MSB for the RPN
    virtual void rpnDataEntryLsb(int v);                    // 34: data entry LSB for the RPN
    virtual void nrpnDataEntry(int v);                      // 35: data entry MSB for the NRPN
    virtual void setPitchBendSensitivity(int v);            // 36: RPN 0, semitones
    virtual void setFineTuning(int value);                  // 37: RPN 1, 14-bit, 8192 = none
    virtual void setCoarseTuning(int v);                    // 38: RPN 2, 64 = none
    virtual void allNotesOff();                             // 39
    virtual void allSoundOff();                             // 40
    virtual void monoOn(int v);                             // 41: controller 126
    virtual void polyOn(int v);                             // 42: controller 127
    virtual void programChange(const MidiMessage& message); // 43
    virtual void setProgram(int v);                         // 44
    virtual void pitchBend(const MidiMessage& message);     // 45
    virtual void setMasterVolume(int v);                    // 46: 127 = full
    virtual void setMasterBalance(int v);                   // 47: 64 = centre
    virtual void setMasterKeyShift(int v);                  // 48: semitones, 64 = none
    virtual void setMasterFineTune(int v);                  // 49: tenths of a cent, signed

    // ---- engine-facing operations of the part layer ----
    // The engine reaches every channel through this base, so the two operations of the part
    // layer that it calls are declared here. A plain MIDI channel has no rhythm duty and takes
    // every program change; the part layer overrides both.
    // The engine's reset and assignRhythmPart: 0 = melodic, 1 or 2 = rhythm part on `map`.
    virtual void setRhythmPart(int part, RhythmMap* map) {}
    // Whether the engine may hand this channel program changes (the receive switch).
    virtual bool receivesProgramChange() const { return true; }

    // ---- non-virtual operations ----
    bool listensTo(int port, int channel) const;
    // All notes off, then stores `p`.
    void setReceivePort(int p);
    // When `c` differs from the stored channel: stores it, then all notes off.
    void setReceiveChannel(int c);
    // The nearest held key above `key`, else the nearest below, else kNoKey.
    int findOtherHeldKey(int key) const;
    // Controllers 98..101 back to 127, both parameter numbers none, neither selected.
    void resetParameterNumbers();

    // ---- state, in this order ----
    int port;
    int index;
    std::uint8_t receivePort = 0;
    std::uint8_t receiveChannel = 0;
    ChannelTable* engine; // the engine's table this channel sits in
    std::uint8_t mode = kPolyMode;
    std::uint8_t controllers[kControllerCount] = {};
    std::uint16_t nrpnNumber = kNoParameter;
    std::int32_t nrpnSelected = 0;
    std::uint16_t rpnNumber = kNoParameter;
    std::int32_t rpnSelected = 0;
    std::uint8_t pitchBendSensitivity = 2;
    std::uint16_t fineTuning = 8192;
    std::uint8_t coarseTuning = 64;
    std::uint8_t program = 0;
    std::uint16_t pitchBendValue = 8192; // 14-bit, 8192 = centre
    std::uint8_t masterVolume = 127;
    std::uint8_t masterBalance = 64;
    std::int16_t masterFineTune = 0;
    std::uint8_t masterKeyShift = 64;
    std::int32_t keyCounts[kKeyCount] = {};

protected:
    // Stores a controller value, kept to 0..127.
    void storeController(int n, int v);
};

} // namespace kv9
