#include "channel/MidiChannel.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace kv9 {

namespace {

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

void MidiChannel::storeController(int n, int v)
{
    controllers[n & 0x7F] = clamp7(v);
}

int MidiChannel::reset()
{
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
    controllers[66] = 0;
    controllers[67] = 0;

    setResonance(64);
    setBrightness(64);
    setReleaseTime(64);
    setAttackTime(64);
    setDecayTime(64);
    setVibratoRate(64);
    setVibratoDepth(64);
    setVibratoDelay(64);

    resetParameterNumbers();

    monoOn(1);
    polyOn(0);

    setPitchBendSensitivity(2);
    setFineTuning(8192);
    setCoarseTuning(64);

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

void MidiChannel::noteOn(const MidiMessage& message)
{
    if (!midi::carriesData(message, 2)) return;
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
    case 0:
        setBankSelect(v);
        break;
    case 1:
        setModulation(v);
        break;
    case 6:
        if (nrpnSelected)
            nrpnDataEntry(v);
        else if (rpnSelected)
            rpnDataEntry(v);
        break;
    case 7:
        setVolume(v);
        break;
    // Pan 0 is raised to 1, so that 64 is the centre of 1..127.
    case 10:
        setPan(v == 0 ? 1 : v);
        break;
    case 11:
        setExpression(v);
        break;
    case 16:
        setGeneralPurpose1(v);
        break;
    case 17:
        setGeneralPurpose2(v);
        break;
    case 18:
        setGeneralPurpose3(v);
        break;
    case 19:
        setGeneralPurpose4(v);
        break;
    case 32:
        setBankSelectLsb(v);
        break;
    case 38:
        if (rpnSelected) rpnDataEntryLsb(v);
        break;
    case 48:
        setGeneralPurposeLsb1(v);
        break;
    case 49:
        setGeneralPurposeLsb2(v);
        break;
    case 50:
        setGeneralPurposeLsb3(v);
        break;
    case 51:
        setGeneralPurposeLsb4(v);
        break;
    case 64:
        setSustain(v);
        break;
    case 71:
        setResonance(v);
        break;
    case 72:
        setReleaseTime(v);
        break;
    case 73:
        setAttackTime(v);
        break;
    case 74:
        setBrightness(v);
        break;
    case 75:
        setDecayTime(v);
        break;
    case 76:
        setVibratoRate(v);
        break;
    case 77:
        setVibratoDepth(v);
        break;
    case 78:
        setVibratoDelay(v);
        break;
    case 80:
        setGeneralPurpose5(v);
        break;
    case 81:
        setGeneralPurpose6(v);
        break;
    case 82:
        setGeneralPurpose7(v);
        break;
    case 83:
        setGeneralPurpose8(v);
        break;
    case 98:
        storeController(98, v);
        nrpnNumber = static_cast<std::uint16_t>(controllers[99] * 256 + v);
        nrpnSelected = 1;
        rpnSelected = 0;
        break;
    case 99:
        storeController(99, v);
        nrpnNumber = static_cast<std::uint16_t>(v * 256 + controllers[98]);
        nrpnSelected = 1;
        rpnSelected = 0;
        break;
    case 100:
    case 101:
        storeController(n, v);
        rpnNumber = static_cast<std::uint16_t>(controllers[101] * 256 + controllers[100]);
        // The null RPN also drops an NRPN selection.
        if (rpnNumber == kNoParameter) {
            resetParameterNumbers();
        } else {
            rpnSelected = 1;
            nrpnSelected = 0;
        }
        break;
    case 120:
        if (v == 0) allSoundOff();
        break;
    case 121:
        // Reset controllers: written straight into the state, no setter is called.
        pitchBendValue = 8192;
        controllers[1] = 0;
        controllers[11] = 127;
        controllers[64] = 0;
        controllers[66] = 0;
        controllers[67] = 0;
        break;
    case 123:
    case 124:
    case 125:
        if (v == 0) allNotesOff();
        break;
    case 126:
        monoOn(v);
        break;
    case 127:
        polyOn(v);
        break;
    default:
        storeController(n, v);
        break;
    }
}

void MidiChannel::setBankSelect(int v)
{
    storeController(0, v);
}
void MidiChannel::setModulation(int v)
{
    storeController(1, v);
}
void MidiChannel::setVolume(int v)
{
    storeController(7, v);
}
void MidiChannel::setPan(int v)
{
    storeController(10, v);
}
void MidiChannel::setExpression(int v)
{
    storeController(11, v);
}
void MidiChannel::setGeneralPurpose1(int v)
{
    storeController(16, v);
}
void MidiChannel::setGeneralPurpose2(int v)
{
    storeController(17, v);
}
void MidiChannel::setGeneralPurpose3(int v)
{
    storeController(18, v);
}
void MidiChannel::setGeneralPurpose4(int v)
{
    storeController(19, v);
}
void MidiChannel::setBankSelectLsb(int v)
{
    storeController(32, v);
}
void MidiChannel::setGeneralPurposeLsb1(int v)
{
    storeController(48, v);
}
void MidiChannel::setGeneralPurposeLsb2(int v)
{
    storeController(49, v);
}
void MidiChannel::setGeneralPurposeLsb3(int v)
{
    storeController(50, v);
}
void MidiChannel::setGeneralPurposeLsb4(int v)
{
    storeController(51, v);
}
void MidiChannel::setSustain(int v)
{
    storeController(64, v);
}
void MidiChannel::setResonance(int v)
{
    storeController(71, v);
}
void MidiChannel::setReleaseTime(int v)
{
    storeController(72, v);
}
void MidiChannel::setAttackTime(int v)
{
    storeController(73, v);
}
void MidiChannel::setBrightness(int v)
{
    storeController(74, v);
}
void MidiChannel::setDecayTime(int v)
{
    storeController(75, v);
}
void MidiChannel::setVibratoRate(int v)
{
    storeController(76, v);
}
void MidiChannel::setVibratoDepth(int v)
{
    storeController(77, v);
}
void MidiChannel::setVibratoDelay(int v)
{
    storeController(78, v);
}
void MidiChannel::setGeneralPurpose5(int v)
{
    storeController(80, v);
}
void MidiChannel::setGeneralPurpose6(int v)
{
    storeController(81, v);
}
void MidiChannel::setGeneralPurpose7(int v)
{
    storeController(82, v);
}
void MidiChannel::setGeneralPurpose8(int v)
{
    storeController(83, v);
}

int MidiChannel::controllerValue(int n)
{
    return controllers[n & 0x7F];
}

void MidiChannel::rpnDataEntry(int v)
{
    switch (rpnNumber) {
    case 0:
        setPitchBendSensitivity(v);
        break;
    case 1:
        setFineTuning(v * 128);
        break;
    case 2:
        setCoarseTuning(v);
        break;
    default:
        break;
    }
}

void MidiChannel::rpnDataEntryLsb(int v)
{
    if (rpnNumber == 1) setFineTuning((fineTuning & ~0x7F) + clamp7(v));
}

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
void MidiChannel::allSoundOff()
{
    std::fill(std::begin(keyCounts), std::end(keyCounts), 0);
}

void MidiChannel::monoOn(int v)
{
    if (v > 16) return;
    mode = kMonoMode;
    storeController(126, v);
}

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
void MidiChannel::setMasterFineTune(int v)
{
    masterFineTune = static_cast<std::int16_t>(std::clamp(v, INT16_MIN, INT16_MAX));
}

bool MidiChannel::listensTo(int p, int channel) const
{
    return p == receivePort && channel == receiveChannel;
}

void MidiChannel::setReceivePort(int p)
{
    allNotesOff();
    receivePort = static_cast<std::uint8_t>(p);
}

void MidiChannel::setReceiveChannel(int c)
{
    if (c == receiveChannel) return;
    receiveChannel = static_cast<std::uint8_t>(c);
    allNotesOff();
}

int MidiChannel::findOtherHeldKey(int key) const
{
    for (int k = std::max(key + 1, 0); k < kKeyCount; ++k)
        if (keyCounts[k] > 0) return k;
    for (int k = std::min(key - 1, kKeyCount - 1); k >= 0; --k)
        if (keyCounts[k] > 0) return k;
    return kNoKey;
}

void MidiChannel::resetParameterNumbers()
{
    for (int n = 98; n <= 101; ++n)
        controllers[n] = 127;
    nrpnNumber = kNoParameter;
    rpnNumber = kNoParameter;
    nrpnSelected = 0;
    rpnSelected = 0;
}

} // namespace kv9
