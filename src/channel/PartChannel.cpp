/*
 * Adds receive switches, a velocity curve and rhythm duty to the plain MIDI channel. Note and
 * controller messages are checked against the switches before they go on to the setters or the
 * base operations. Rhythm parts on one port that share a RhythmMap keep bank, program and tone map
 * in step: a change on one is written to the map and handed to the others by forEachPeerOnMap. The
 * assigning and syncing flags stop this handing on while a part takes values from its map or from
 * a peer.
 */
#include "channel/PartChannel.h"

#include <algorithm>
#include <iterator>

#include "channel/ChannelTable.h"
#include "channel/RhythmMap.h"
#include "midi/Controllers.h"

namespace kv9 {

namespace {

namespace cc = midi::cc;
namespace nrpn = midi::nrpn;

// Part settings are 7-bit values like the controllers; out-of-range arguments are kept inside.
uint8_t sevenBit(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 127));
}
} // namespace

PartChannel::PartChannel(int port, int index, ChannelTable* engine)
    : MidiChannel(port, index, engine)
{
    std::fill(std::begin(receiveSwitches), std::end(receiveSwitches), uint8_t{1});
    rebuildVelocityCurve();
}

PartChannel::~PartChannel() = default;

int PartChannel::reset()
{
    for (int i = 0; i <= int(ReceiveSwitch::Soft); ++i)
        receiveSwitches[i] = 1;
    assignMode = 1;
    // Rhythm duty is dropped before the setters run; otherwise setToneMap here and
    // setBankSelect(0) in the base reset would overwrite the shared map with start values.
    rhythmPart = 0;
    rhythmMap = nullptr;

    setPartKeyShift(64);
    setPitchOffsetFine(128);
    setVelocitySenseDepth(64);
    setVelocitySenseOffset(64);
    setKeyRangeLow(0);
    setKeyRangeHigh(127);
    setControllerNumber1(16);
    setControllerNumber2(17);
    setReceiveSwitch(ReceiveSwitch::BankSelect, 1);
    setReceiveSwitch(ReceiveSwitch::BankSelectLsb, 1);
    setToneMap(2);
    setEqualiserSwitch(1);

    return MidiChannel::reset();
}

void PartChannel::noteOff(const MidiMessage& message)
{
    if (receives(ReceiveSwitch::NoteMessage)) MidiChannel::noteOff(message);
}

void PartChannel::noteOn(const MidiMessage& message)
{
    if (receives(ReceiveSwitch::NoteMessage)) MidiChannel::noteOn(message);
}

void PartChannel::controlChange(const MidiMessage& message)
{
    if (!midi::carriesData(message, 2)) return;
    const int number = message.data[0];
    const int value = message.data[1];
    // Channel mode messages pass every switch: All Notes Off must silence a part that
    // ignores controllers.
    if (number >= cc::kAllSoundOff) {
        MidiChannel::controlChange(message);
        return;
    }
    // This switch stands before the individual ones: a volume change, for example, needs both to
    // be on.
    if (!receives(ReceiveSwitch::ControlChange)) return;
    switch (number) {
    case cc::kBankSelect:
        if (receives(ReceiveSwitch::BankSelect)) setBankSelect(value);
        break;
    case cc::kVolume:
        if (receives(ReceiveSwitch::Volume)) setVolume(value);
        break;
    case cc::kPan:
        // Position 0 would sit one step off the centre of 1..127.
        if (receives(ReceiveSwitch::Panpot)) setPan(value == 0 ? 1 : value);
        break;
    case cc::kExpression:
        if (receives(ReceiveSwitch::Expression)) setExpression(value);
        break;
    case cc::kBankSelectLsb:
        // With its switch off this stores 0 instead of keeping the old value, and on a rhythm part
        // that 0 also goes to the map.
        setBankSelectLsb(receives(ReceiveSwitch::BankSelectLsb) ? value : 0);
        break;
    case cc::kSustain:
        if (receives(ReceiveSwitch::Hold)) setSustain(value);
        break;
    default:
        MidiChannel::controlChange(message);
        break;
    }
}

// Peers get syncBankSelect, which only stores, so they don't pass the value on again. During an
// assignment the value comes from the map itself, and the peers are left alone.
void PartChannel::setBankSelect(int value)
{
    if (rhythmPart != 0 && rhythmMap != nullptr) {
        rhythmMap->bankMsb = sevenBit(value);
        if (!assigning)
            forEachPeerOnMap([value](PartChannel& peer) { peer.syncBankSelect(value); });
    }
    MidiChannel::setBankSelect(value);
}

void PartChannel::setBankSelectLsb(int value)
{
    if (rhythmPart != 0 && rhythmMap != nullptr) {
        rhythmMap->bankLsb = sevenBit(value);
        if (!assigning)
            forEachPeerOnMap([value](PartChannel& peer) { peer.syncBankSelectLsb(value); });
    }
    MidiChannel::setBankSelectLsb(value);
}

void PartChannel::nrpnDataEntry(int value)
{
    // Only the sound-controller NRPNs (MSB 1) are understood; each reaches the setter of its
    // controller so both paths share one stored value.
    if ((nrpnNumber >> 8) != nrpn::kSoundControllers) return;
    switch (nrpnNumber & 0xFF) {
    case nrpn::kVibratoRate:
        setVibratoRate(value);
        break;
    case nrpn::kVibratoDepth:
        setVibratoDepth(value);
        break;
    case nrpn::kVibratoDelay:
        setVibratoDelay(value);
        break;
    case nrpn::kBrightness:
        setBrightness(value);
        break;
    case nrpn::kResonance:
        setResonance(value);
        break;
    case nrpn::kAttackTime:
        setAttackTime(value);
        break;
    case nrpn::kDecayTime:
        setDecayTime(value);
        break;
    case nrpn::kReleaseTime:
        setReleaseTime(value);
        break;
    default:
        break;
    }
}

void PartChannel::monoOn(int value)
{
    // The base refuses counts above 16, so the same limit below keeps a refused message from
    // changing controller 126.
    MidiChannel::monoOn(value);
    // A part plays mono on one channel only, whatever count the message asked for.
    if (value <= 16) storeController(cc::kMonoOn, 1);
}

void PartChannel::setProgram(int value)
{
    // Guards direct calls too, so with the switch off setRhythmPart leaves the program as it was.
    if (!receives(ReceiveSwitch::ProgramChange)) return;
    MidiChannel::setProgram(value);
    // The map takes the program only while the bank MSB is 0. A peer runs its setProgram with
    // syncing set; without that flag two parts would call each other endlessly.
    if (rhythmPart != 0 && rhythmMap != nullptr && controllers[cc::kBankSelect] == 0) {
        rhythmMap->setProgram(program);
        if (!assigning && !syncing)
            forEachPeerOnMap([value](PartChannel& peer) { peer.syncProgram(value); });
    }
}

void PartChannel::syncBankSelect(int value)
{
    if (rhythmPart != 0) storeController(cc::kBankSelect, value);
}

void PartChannel::syncBankSelectLsb(int value)
{
    if (rhythmPart != 0) storeController(cc::kBankSelectLsb, value);
}

// Unlike the bank syncs, this goes through the virtual setProgram, so the peer's own receive
// switch and bank still decide.
void PartChannel::syncProgram(int value)
{
    syncing = true;
    if (rhythmPart != 0) setProgram(value);
    syncing = false;
}

void PartChannel::setReceiveSwitch(ReceiveSwitch which, uint8_t value)
{
    receiveSwitches[int(which)] = sevenBit(value);
}

void PartChannel::setAssignMode(int value)
{
    assignMode = sevenBit(value);
}

bool PartChannel::receivesProgramChange() const
{
    return receives(ReceiveSwitch::ProgramChange);
}

void PartChannel::setRhythmPart(int part, RhythmMap* map)
{
    assigning = true;
    if (part != rhythmPart) {
        allNotesOff();
        if (part != 0) {
            // A nonzero part without a map only ends the notes; the previous duty and map stay.
            if (map != nullptr) {
                rhythmMap = map;
                rhythmPart = static_cast<uint8_t>(part);
                // The part takes the drum set last chosen on its map.
                setToneMap(map->toneMap);
                // Bank goes before program, because setProgram reads the stored bank MSB to decide
                // whether the map is involved.
                setBankSelect(map->bankMsb);
                setProgram(map->program);
            }
        } else {
            // Cleared before the setters, so their zeros stay on this part and don't reach a map
            // that other parts may still use.
            rhythmMap = nullptr;
            rhythmPart = 0;
            setBankSelect(0);
            setProgram(0);
        }
    }
    assigning = false;
}

void PartChannel::setPartKeyShift(int value)
{
    partKeyShiftValue = sevenBit(value);
}

// 128 is the centre here, so the setting spans a full byte.
void PartChannel::setPitchOffsetFine(int value)
{
    pitchOffsetFineValue = static_cast<uint8_t>(std::clamp(value, 0, 255));
}

void PartChannel::setVelocitySenseDepth(int value)
{
    velocityDepth = sevenBit(value);
    rebuildVelocityCurve();
}

void PartChannel::setVelocitySenseOffset(int value)
{
    velocityOffset = sevenBit(value);
    rebuildVelocityCurve();
}

void PartChannel::setKeyRangeLow(int value)
{
    keyLow = sevenBit(value);
}

void PartChannel::setKeyRangeHigh(int value)
{
    keyHigh = sevenBit(value);
}

void PartChannel::setControllerNumber1(int value)
{
    controllerNumbers[0] = sevenBit(value);
}

void PartChannel::setControllerNumber2(int value)
{
    controllerNumbers[1] = sevenBit(value);
}

void PartChannel::setToneMap(int value)
{
    const uint8_t stored = sevenBit(value);
    if (rhythmPart != 0 && rhythmMap != nullptr) {
        rhythmMap->toneMap = stored;
        // The field of each peer is set directly; calling its setToneMap would send the value
        // round again.
        if (!assigning)
            forEachPeerOnMap([stored](PartChannel& peer) { peer.toneMapValue = stored; });
    }
    toneMapValue = stored;
}

void PartChannel::setEqualiserSwitch(int value)
{
    equaliser = sevenBit(value);
}

void PartChannel::rebuildVelocityCurve()
{
    // Depth scales around 64 = unity; offset 64 adds nothing, each step away moves every
    // velocity by 2.
    for (int k = 0; k < 128; ++k) {
        // At depth 32 and offset 74, velocity 100 becomes 32 * 100 / 64 + 148 - 128 = 70. At depth
        // 127 and offset 64 it comes to 198 and is held at 127.
        const int curved = velocityDepth * k / 64 + 2 * velocityOffset - 128;
        velocityCurve[k] = static_cast<uint8_t>(std::clamp(curved, 0, 127));
    }
}

// Reaches rhythm parts on the same map and port, leaving out this part and channels that are not a
// PartChannel. Nothing is called while the engine is resetting.
template <typename Action> void PartChannel::forEachPeerOnMap(Action action)
{
    if (engine == nullptr || engine->resetting != 0) return;
    for (int c = 0; c < engine->channelsPerPort; ++c) {
        auto* peer = dynamic_cast<PartChannel*>(engine->channel(port, c));
        if (peer != nullptr && peer != this && peer->rhythmPart != 0 &&
            peer->rhythmMap == rhythmMap)
            action(*peer);
    }
}

} // namespace kv9
