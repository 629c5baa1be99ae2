/*
 * Keeps the stored MIDI state of one channel up to date from messages and engine calls.
 * controlChange turns controller numbers into calls of virtual setters that end in
 * storeController, so a derived class can step in while the base value stays in range. Parameter
 * selection lasts between messages: controllers 98 to 101 choose an RPN or NRPN, and later data
 * entry goes to the one chosen last. Key counts follow the note messages and are emptied when the
 * channel moves to another receive port or channel.
 */
#include "channel/MidiChannel.h"

#include "midi/Controllers.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace kv9 {

namespace {

namespace cc = midi::cc;
namespace rpn = midi::rpn;

std::uint8_t clamp7(int v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0, 127));
}
std::uint16_t clamp14(int v)
{
    return static_cast<std::uint16_t>(std::clamp(v, 0, 16383));
}

} // namespace

MidiChannel::MidiChannel(int port, int index, ChannelTable* engine)
    : port(port), index(index), engine(engine)
{
}

MidiChannel::~MidiChannel() = default;

// Masks the number and clamps the value, so a bad argument still lands inside the array: number
// 130 writes entry 2, and value 200 is stored as 127.
void MidiChannel::storeController(int n, int v)
{
    controllers[n & 0x7F] = clamp7(v);
}

int MidiChannel::reset()
{
    // Notes end here in any case, as setReceivePort clears them even when the port is unchanged;
    // setReceiveChannel does nothing if the channel is the same.
    setReceivePort(port);
    setReceiveChannel(index);
    std::fill(std::begin(keyCounts), std::end(keyCounts), 0);

    setModulation(0);
    setBankSelect(0);
    setVolume(100);
    setPan(64);
    setExpression(127);
    setBankSelectLsb(0);
    setSustain(0);
    controllers[cc::kSostenuto] = 0;
    controllers[cc::kSoftPedal] = 0;

    setResonance(64);
    setBrightness(64);
    setReleaseTime(64);
    setAttackTime(64);
    setDecayTime(64);
    setVibratoRate(64);
    setVibratoDepth(64);
    setVibratoDelay(64);

    resetParameterNumbers();

    // The order matters: monoOn(1) stores 1 as the mono channel count and switches to mono, then
    // polyOn(0) switches back, so a reset channel is poly with controller 126 at 1.
    monoOn(1);
    polyOn(0);

    setPitchBendSensitivity(2);
    setFineTuning(8192);
    setCoarseTuning(64);

    // Written directly, so no override of setProgram runs during a reset.
    program = 0;
    pitchBendValue = 8192;

    setMasterVolume(127);
    setMasterBalance(64);
    setMasterKeyShift(64);
    setMasterFineTune(0);
    return 0;
}

void MidiChannel::noteOff(const MidiMessage& message)
{
    if (!midi::carriesData(message, 1)) return;
    std::int32_t& count = keyCounts[message.data[0]];
    if (count > 0) --count;
}

// Counts overlapping presses: after two note ons for key 60 the count is 2, and one note off
// leaves it at 1, still held.
void MidiChannel::noteOn(const MidiMessage& message)
{
    if (!midi::carriesData(message, 2)) return;
    // Velocity 0 means note off in MIDI. The call is virtual, so a derived noteOff handles this
    // form as well.
    if (message.data[1] == 0) {
        noteOff(message);
        return;
    }
    std::int32_t& count = keyCounts[message.data[0]];
    if (count < INT32_MAX) ++count;
}

void MidiChannel::controlChange(const MidiMessage& message)
{
    if (!midi::carriesData(message, 2)) return;
    const int n = message.data[0];
    const int v = message.data[1];
    switch (n) {
    case cc::kBankSelect:
        setBankSelect(v);
        break;
    case cc::kModulation:
        setModulation(v);
        break;
    case cc::kDataEntry:
        // Selecting one kind clears the other flag. With neither selected the value is dropped and
        // not stored as a controller either.
        if (nrpnSelected)
            nrpnDataEntry(v);
        else if (rpnSelected)
            rpnDataEntry(v);
        break;
    case cc::kVolume:
        setVolume(v);
        break;
    // Pan 0 is raised to 1, so that 64 is the centre of 1..127.
    case cc::kPan:
        setPan(v == 0 ? 1 : v);
        break;
    case cc::kExpression:
        setExpression(v);
        break;
    case cc::kGeneralPurpose1:
        setGeneralPurpose1(v);
        break;
    case cc::kGeneralPurpose2:
        setGeneralPurpose2(v);
        break;
    case cc::kGeneralPurpose3:
        setGeneralPurpose3(v);
        break;
    case cc::kGeneralPurpose4:
        setGeneralPurpose4(v);
        break;
    case cc::kBankSelectLsb:
        setBankSelectLsb(v);
        break;
    case cc::kDataEntryLsb:
        if (rpnSelected) rpnDataEntryLsb(v);
        break;
    case cc::kGeneralPurposeLsb1:
        setGeneralPurposeLsb1(v);
        break;
    case cc::kGeneralPurposeLsb2:
        setGeneralPurposeLsb2(v);
        break;
    case cc::kGeneralPurposeLsb3:
        setGeneralPurposeLsb3(v);
        break;
    case cc::kGeneralPurposeLsb4:
        setGeneralPurposeLsb4(v);
        break;
    case cc::kSustain:
        setSustain(v);
        break;
    case cc::kResonance:
        setResonance(v);
        break;
    case cc::kReleaseTime:
        setReleaseTime(v);
        break;
    case cc::kAttackTime:
        setAttackTime(v);
        break;
    case cc::kBrightness:
        setBrightness(v);
        break;
    case cc::kDecayTime:
        setDecayTime(v);
        break;
    case cc::kVibratoRate:
        setVibratoRate(v);
        break;
    case cc::kVibratoDepth:
        setVibratoDepth(v);
        break;
    case cc::kVibratoDelay:
        setVibratoDelay(v);
        break;
    case cc::kGeneralPurpose5:
        setGeneralPurpose5(v);
        break;
    case cc::kGeneralPurpose6:
        setGeneralPurpose6(v);
        break;
    case cc::kGeneralPurpose7:
        setGeneralPurpose7(v);
        break;
    case cc::kGeneralPurpose8:
        setGeneralPurpose8(v);
        break;
    case cc::kNrpnLsb:
        storeController(cc::kNrpnLsb, v);
        // MSB and LSB take a byte each, not seven bits, so 127/127 gives 127 * 256 + 127 = 32639,
        // which is kNoParameter.
        nrpnNumber = static_cast<std::uint16_t>(controllers[cc::kNrpnMsb] * 256 + v);
        nrpnSelected = 1;
        rpnSelected = 0;
        break;
    case cc::kNrpnMsb:
        storeController(cc::kNrpnMsb, v);
        nrpnNumber = static_cast<std::uint16_t>(v * 256 + controllers[cc::kNrpnLsb]);
        nrpnSelected = 1;
        rpnSelected = 0;
        break;
    case cc::kRpnLsb:
    case cc::kRpnMsb:
        // The number is rebuilt after the store, so either half may come first. After a reset, MSB
        // 0 alone gives 0 * 256 + 127 = 127, which rpnDataEntry ignores; LSB 0 then gives 0, the
        // pitch bend range.
        storeController(n, v);
        rpnNumber =
            static_cast<std::uint16_t>(controllers[cc::kRpnMsb] * 256 + controllers[cc::kRpnLsb]);
        // The null RPN also drops an NRPN selection.
        if (rpnNumber == kNoParameter) {
            resetParameterNumbers();
        } else {
            rpnSelected = 1;
            nrpnSelected = 0;
        }
        break;
    case cc::kAllSoundOff:
        if (v == 0) allSoundOff();
        break;
    case cc::kResetAllControllers:
        // Reset controllers: written straight into the state, no setter is called.
        pitchBendValue = 8192;
        // Volume, pan, bank, program and the parameter selection keep their values, and overrides
        // of the setters aren't told of this change.
        controllers[cc::kModulation] = 0;
        controllers[cc::kExpression] = 127;
        controllers[cc::kSustain] = 0;
        controllers[cc::kSostenuto] = 0;
        controllers[cc::kSoftPedal] = 0;
        break;
    case cc::kAllNotesOff:
    case cc::kOmniOff:
    case cc::kOmniOn:
        if (v == 0) allNotesOff();
        break;
    case cc::kMonoOn:
        monoOn(v);
        break;
    case cc::kPolyOn:
        polyOn(v);
        break;
    default:
        // Numbers without a case, such as sostenuto and soft pedal, are still stored, so
        // controllerValue can report them.
        storeController(n, v);
        break;
    }
}

void MidiChannel::setBankSelect(int v)
{
    storeController(cc::kBankSelect, v);
}
void MidiChannel::setModulation(int v)
{
    storeController(cc::kModulation, v);
}
void MidiChannel::setVolume(int v)
{
    storeController(cc::kVolume, v);
}
void MidiChannel::setPan(int v)
{
    storeController(cc::kPan, v);
}
void MidiChannel::setExpression(int v)
{
    storeController(cc::kExpression, v);
}
void MidiChannel::setGeneralPurpose1(int v)
{
    storeController(cc::kGeneralPurpose1, v);
}
void MidiChannel::setGeneralPurpose2(int v)
{
    storeController(cc::kGeneralPurpose2, v);
}
void MidiChannel::setGeneralPurpose3(int v)
{
    storeController(cc::kGeneralPurpose3, v);
}
void MidiChannel::setGeneralPurpose4(int v)
{
    storeController(cc::kGeneralPurpose4, v);
}
void MidiChannel::setBankSelectLsb(int v)
{
    storeController(cc::kBankSelectLsb, v);
}
void MidiChannel::setGeneralPurposeLsb1(int v)
{
    storeController(cc::kGeneralPurposeLsb1, v);
}
void MidiChannel::setGeneralPurposeLsb2(int v)
{
    storeController(cc::kGeneralPurposeLsb2, v);
}
void MidiChannel::setGeneralPurposeLsb3(int v)
{
    storeController(cc::kGeneralPurposeLsb3, v);
}
void MidiChannel::setGeneralPurposeLsb4(int v)
{
    storeController(cc::kGeneralPurposeLsb4, v);
}
void MidiChannel::setSustain(int v)
{
    storeController(cc::kSustain, v);
}
void MidiChannel::setResonance(int v)
{
    storeController(cc::kResonance, v);
}
void MidiChannel::setReleaseTime(int v)
{
    storeController(cc::kReleaseTime, v);
}
void MidiChannel::setAttackTime(int v)
{
    storeController(cc::kAttackTime, v);
}
void MidiChannel::setBrightness(int v)
{
    storeController(cc::kBrightness, v);
}
void MidiChannel::setDecayTime(int v)
{
    storeController(cc::kDecayTime, v);
}
void MidiChannel::setVibratoRate(int v)
{
    storeController(cc::kVibratoRate, v);
}
void MidiChannel::setVibratoDepth(int v)
{
    storeController(cc::kVibratoDepth, v);
}
void MidiChannel::setVibratoDelay(int v)
{
    storeController(cc::kVibratoDelay, v);
}
void MidiChannel::setGeneralPurpose5(int v)
{
    storeController(cc::kGeneralPurpose5, v);
}
void MidiChannel::setGeneralPurpose6(int v)
{
    storeController(cc::kGeneralPurpose6, v);
}
void MidiChannel::setGeneralPurpose7(int v)
{
    storeController(cc::kGeneralPurpose7, v);
}
void MidiChannel::setGeneralPurpose8(int v)
{
    storeController(cc::kGeneralPurpose8, v);
}

int MidiChannel::controllerValue(int n)
{
    return controllers[n & 0x7F];
}

void MidiChannel::rpnDataEntry(int v)
{
    switch (rpnNumber) {
    case rpn::kPitchBendSensitivity:
        setPitchBendSensitivity(v);
        break;
    case rpn::kFineTuning:
        // Zeroes the lower seven bits, so the LSB has to follow the MSB: MSB 64 gives 8192, then
        // LSB 5 gives 8197.
        setFineTuning(v * 128);
        break;
    case rpn::kCoarseTuning:
        setCoarseTuning(v);
        break;
    default:
        break;
    }
}

void MidiChannel::rpnDataEntryLsb(int v)
{
    if (rpnNumber == rpn::kFineTuning) setFineTuning((fineTuning & ~0x7F) + clamp7(v));
}

// The base knows no NRPN; a derived class gives the numbers their meaning.
void MidiChannel::nrpnDataEntry(int v) {}

void MidiChannel::setPitchBendSensitivity(int v)
{
    pitchBendSensitivity = clamp7(v);
}
void MidiChannel::setFineTuning(int value)
{
    fineTuning = clamp14(value);
}
void MidiChannel::setCoarseTuning(int v)
{
    coarseTuning = clamp7(v);
}

void MidiChannel::allNotesOff()
{
    std::fill(std::begin(keyCounts), std::end(keyCounts), 0);
}
// Same effect as allNotesOff at this level; the separate slot lets a derived class tell the two
// apart.
void MidiChannel::allSoundOff()
{
    std::fill(std::begin(keyCounts), std::end(keyCounts), 0);
}

void MidiChannel::monoOn(int v)
{
    if (v > 16) return;
    mode = kMonoMode;
    storeController(cc::kMonoOn, v);
}

// Values other than 0 are ignored. Controller 126 keeps the count from the last accepted monoOn.
void MidiChannel::polyOn(int v)
{
    if (v == 0) mode = kPolyMode;
}

void MidiChannel::programChange(const MidiMessage& message)
{
    if (!midi::carriesData(message, 1)) return;
    setProgram(message.data[0]);
}

void MidiChannel::setProgram(int v)
{
    program = clamp7(v);
}

// The low seven bits come first in the message: bytes 0 and 64 give 64 * 128 + 0 = 8192, the
// centre.
void MidiChannel::pitchBend(const MidiMessage& message)
{
    if (!midi::carriesData(message, 2)) return;
    pitchBendValue = static_cast<std::uint16_t>(message.data[1] * 128 + message.data[0]);
}

void MidiChannel::setMasterVolume(int v)
{
    masterVolume = clamp7(v);
}
void MidiChannel::setMasterBalance(int v)
{
    masterBalance = clamp7(v);
}
void MidiChannel::setMasterKeyShift(int v)
{
    masterKeyShift = clamp7(v);
}
// Clamped before the cast, which would otherwise change the value: 40000 is stored as 32767.
void MidiChannel::setMasterFineTune(int v)
{
    masterFineTune = static_cast<std::int16_t>(std::clamp(v, INT16_MIN, INT16_MAX));
}

bool MidiChannel::listensTo(int p, int channel) const
{
    return p == receivePort && channel == receiveChannel;
}

// Held notes must end, because their note offs would still come in on the old port and miss this
// channel, leaving counts stuck above zero.
void MidiChannel::setReceivePort(int p)
{
    allNotesOff();
    receivePort = static_cast<std::uint8_t>(p);
}

// The early return keeps a repeated setting from cutting held notes.
void MidiChannel::setReceiveChannel(int c)
{
    if (c == receiveChannel) return;
    receiveChannel = static_cast<std::uint8_t>(c);
    allNotesOff();
}

// The upward search wins even when a lower key is closer: with 58 and 72 held, key 60 gives 72. A
// key outside 0..127 still searches the whole array.
int MidiChannel::findOtherHeldKey(int key) const
{
    for (int k = std::max(key + 1, 0); k < kKeyCount; ++k)
        if (keyCounts[k] > 0) return k;
    for (int k = std::min(key - 1, kKeyCount - 1); k >= 0; --k)
        if (keyCounts[k] > 0) return k;
    return kNoKey;
}

// The four controller values must go back together with the numbers, since controlChange rebuilds
// a number from them; an old half left behind would pair with the next half received.
void MidiChannel::resetParameterNumbers()
{
    for (int n = cc::kNrpnLsb; n <= cc::kRpnMsb; ++n)
        controllers[n] = 127;
    nrpnNumber = kNoParameter;
    rpnNumber = kNoParameter;
    nrpnSelected = 0;
    rpnSelected = 0;
}

} // namespace kv9
