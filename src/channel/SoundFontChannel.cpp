#include "channel/SoundFontChannel.h"

#include "channel/ChannelTables.h"
#include "channel/RhythmMap.h"
#include "midi/Controllers.h"
#include "midi/MidiMessage.h"
#include "voice/VoiceManager.h"

namespace kv9 {

namespace {
namespace cc = midi::cc;
}

SoundFontChannel::SoundFontChannel(int port, int index, ChannelTable& engine, VoiceManager& voices,
                                   int outputCount)
    : PartChannel(port, index, &engine), ChannelVoiceBlock(voices, *this, outputCount)
{
}

SoundFontChannel::~SoundFontChannel() = default;

int SoundFontChannel::reset()
{
    initBlock();
    // The setters the part reset calls already run the overrides below, so each change is
    // broadcast as it is made.
    const int result = PartChannel::reset();
    updateTuning();
    updatePitch();
    updateVolumeAndPan();
    // Every reset selects bank 0, program 0; the engine assigns rhythm duty afterwards.
    setProgram(0);
    return result;
}

void SoundFontChannel::noteOn(const MidiMessage& message)
{
    if (!receives(ReceiveSwitch::NoteMessage) || !midi::carriesData(message, 2)) return;
    const uint8_t key = message.data[0];
    const uint8_t velocity = message.data[1];
    if (key < keyRangeLow() || key > keyRangeHigh()) return;
    // Every note-on brings the record's pitch up to date, so tuning changes reach new notes.
    updatePitch();
    if (velocity != 0) {
        record.key = key;
        record.heldCount = keyCounts[key];
        record.velocity = curvedVelocity(velocity);
        record.velocityAttenuation = sharedChannelTables().velocity[record.velocity];
        if (!isRhythmPart()) {
            monoKey = key;
            voiceManager.noteOn(record);
        } else if (rhythmMap != nullptr)
            rhythmMap->noteOn(message, *this);
    }
    // Counting; a velocity of 0 comes back to noteOff below.
    PartChannel::noteOn(message);
}

void SoundFontChannel::noteOff(const MidiMessage& message)
{
    if (!receives(ReceiveSwitch::NoteMessage) || !midi::carriesData(message, 1)) return;
    const uint8_t key = message.data[0];
    if (isRhythmPart()) {
        if (rhythmMap != nullptr) rhythmMap->noteOff(message, *this);
        PartChannel::noteOff(message);
        return;
    }
    record.key = key;
    record.heldCount = keyCounts[key];
    if (controllers[cc::kSustain] >= midi::kPedalDown) {
        voiceManager.sustainNoteOff(record);
    } else if (mode == kMonoMode) {
        // Only the key that sounds hands the line back to another held key; releasing a key
        // that was already cut must not start the sounding one a second time.
        int returnKey = kNoKey;
        if (key == monoKey) {
            returnKey = findOtherHeldKey(key);
            monoKey = static_cast<uint8_t>(returnKey);
        }
        voiceManager.noteOff(record, returnKey);
    } else {
        voiceManager.noteOff(record, kNoKey);
    }
    PartChannel::noteOff(message);
}

void SoundFontChannel::controlChange(const MidiMessage& message)
{
    const bool resetsControllers =
        midi::carriesData(message, 2) && message.data[0] == cc::kResetAllControllers;
    const bool pedalWasDown = controllers[cc::kSustain] >= midi::kPedalDown;
    PartChannel::controlChange(message);
    if (!resetsControllers) return;
    // Reset All Controllers writes bend, modulation, expression and the pedal straight into
    // the stored state; the sound follows here, or notes held by the pedal would hang and a
    // part faded out by expression would stay silent.
    if (pedalWasDown) voiceManager.pedalUp(record);
    record.vibratoExtra = static_cast<int16_t>(50 * controllers[cc::kModulation] / 127);
    voiceManager.broadcastVibrato(record);
    updatePitch();
    updateVolumeAndPan();
}

void SoundFontChannel::setModulation(int value)
{
    PartChannel::setModulation(value);
    record.vibratoExtra = static_cast<int16_t>(50 * value / 127);
    voiceManager.broadcastVibrato(record);
}

void SoundFontChannel::setVolume(int value)
{
    PartChannel::setVolume(value);
    updateVolumeAndPan();
}

void SoundFontChannel::setPan(int value)
{
    PartChannel::setPan(value);
    updatePan(true);
}

void SoundFontChannel::setExpression(int value)
{
    PartChannel::setExpression(value);
    updateVolumeAndPan();
}

void SoundFontChannel::setSustain(int value)
{
    // The pedal goes up when it crosses below the half-way mark.
    if (controllers[cc::kSustain] >= midi::kPedalDown && value < midi::kPedalDown)
        voiceManager.pedalUp(record);
    PartChannel::setSustain(value);
}

void SoundFontChannel::setResonance(int value)
{
    PartChannel::setResonance(value);
    record.resonanceOffset = static_cast<int16_t>(controllers[cc::kResonance] - 64);
    voiceManager.broadcastResonance(record);
}

void SoundFontChannel::setReleaseTime(int value)
{
    PartChannel::setReleaseTime(value);
    record.releaseOffset = record.filterReleaseOffset = static_cast<int16_t>(value - 64);
}

void SoundFontChannel::setAttackTime(int value)
{
    PartChannel::setAttackTime(value);
    record.attackOffset = record.filterAttackOffset = static_cast<int16_t>(value - 64);
}

void SoundFontChannel::setBrightness(int value)
{
    PartChannel::setBrightness(value);
    record.cutoffOffset = static_cast<int16_t>(controllers[cc::kBrightness] - 64);
    voiceManager.broadcastCutoff(record);
}

void SoundFontChannel::setDecayTime(int value)
{
    PartChannel::setDecayTime(value);
    record.decayOffset = record.filterDecayOffset = static_cast<int16_t>(value - 64);
}

void SoundFontChannel::setVibratoRate(int value)
{
    PartChannel::setVibratoRate(value);
    record.vibratoRateOffset = static_cast<int16_t>(controllers[cc::kVibratoRate] - 64);
    voiceManager.broadcastVibrato(record);
}

void SoundFontChannel::setVibratoDepth(int value)
{
    PartChannel::setVibratoDepth(value);
    record.vibratoDepthOffset = static_cast<int16_t>(controllers[cc::kVibratoDepth] - 64);
    voiceManager.broadcastVibrato(record);
}

void SoundFontChannel::setVibratoDelay(int value)
{
    PartChannel::setVibratoDelay(value);
    record.vibratoDelayOffset = static_cast<int16_t>(controllers[cc::kVibratoDelay] - 64);
}

void SoundFontChannel::setFineTuning(int value)
{
    PartChannel::setFineTuning(value);
    updateTuning();
}

void SoundFontChannel::setCoarseTuning(int value)
{
    PartChannel::setCoarseTuning(value);
    updateTuning();
}

void SoundFontChannel::allNotesOff()
{
    PartChannel::allNotesOff();
    monoKey = kNoKey;
    voiceManager.allNotesOff(record);
}

void SoundFontChannel::allSoundOff()
{
    PartChannel::allSoundOff();
    voiceManager.silenceChannel(record);
    // Drum hits belong to the map's record and ignore note-offs; All Sound Off must still
    // silence them.
    if (isRhythmPart() && rhythmMap != nullptr) voiceManager.silenceChannel(rhythmMap->request);
}

void SoundFontChannel::monoOn(int value)
{
    PartChannel::monoOn(value);
    if (mode == 3) record.mono = 1;
}

void SoundFontChannel::polyOn(int value)
{
    PartChannel::polyOn(value);
    if (mode != 3) record.mono = 0;
}

void SoundFontChannel::setProgram(int value)
{
    if (!receives(ReceiveSwitch::ProgramChange)) return;
    PartChannel::setProgram(value);
    const uint8_t bank = controllers[cc::kBankSelect];
    // A missing preset leaves the channel without regions: silent until the next change.
    if (!isRhythmPart())
        voiceManager.selectPreset(record, bank, controllers[cc::kBankSelectLsb], program);
    else if (rhythmMap != nullptr)
        voiceManager.selectPreset(record, bank, rhythmMap->bankLsb, program);
}

void SoundFontChannel::pitchBend(const MidiMessage& message)
{
    PartChannel::pitchBend(message);
    updatePitch();
}

void SoundFontChannel::setMasterVolume(int value)
{
    PartChannel::setMasterVolume(value);
    updateVolumeAndPan();
}

void SoundFontChannel::setMasterBalance(int value)
{
    PartChannel::setMasterBalance(value);
    updatePan(true);
}

void SoundFontChannel::setMasterKeyShift(int value)
{
    PartChannel::setMasterKeyShift(value);
    applyKeyShift();
}

void SoundFontChannel::setMasterFineTune(int value)
{
    PartChannel::setMasterFineTune(value);
    updatePitch();
}

void SoundFontChannel::setRhythmPart(int part, RhythmMap* map)
{
    // The drum flag must be right before the part's program change selects the drum set.
    record.drum = part != 0 ? 1 : 0;
    PartChannel::setRhythmPart(part, map);
    // A rhythm request without a map leaves the channel melodic; so must the record.
    record.drum = isRhythmPart() ? 1 : 0;
    applyKeyShift();
}

void SoundFontChannel::setPartKeyShift(int value)
{
    PartChannel::setPartKeyShift(value);
    applyKeyShift();
}

void SoundFontChannel::applyKeyShift()
{
    // Drums are never transposed; the voice manager ignores transpose for them anyway.
    if (!isRhythmPart()) setKeyShift(partKeyShift() + masterKeyShift - 128);
}

} // namespace kv9
