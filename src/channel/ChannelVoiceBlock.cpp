/*
 * Turns a channel's controller, bend and tuning values into one VoiceControl record, which the
 * broadcasts hand to the voice manager. Two results are cached between steps: updatePan adds the
 * attenuation left by updateVolume, and updatePitch adds the cents left by updateTuning, so each
 * pair must run in that order. The volume and pan steps read process-wide tables, so initBlock has
 * to come first.
 */
#include "channel/ChannelVoiceBlock.h"

#include <algorithm>
#include <mutex>

#include "channel/ChannelTables.h"
#include "channel/MidiChannel.h"
#include "voice/VoiceManager.h"

namespace kv9 {

namespace {

// Integer division rounding toward minus infinity: a bend one step below centre must lower the
// pitch by a cent, not leave it where it is.
int floorDivide(int numerator, int denominator)
{
    int quotient = numerator / denominator;
    // Division cuts toward zero, so an inexact quotient with mixed signs is one too high: -200 /
    // 8192 gives 0 and becomes -1.
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
    return quotient;
}

// Process-wide like the tables it guards; a flag per object would refill them while other channels
// read.
std::once_flag tablesBuilt;

} // namespace

ChannelVoiceBlock::ChannelVoiceBlock(VoiceManager& voiceManager, MidiChannel& owner,
                                     int outputCount)
    : voiceManager(voiceManager), owner(owner), outputCount(outputCount)
{
}

ChannelVoiceBlock::~ChannelVoiceBlock() = default;

void ChannelVoiceBlock::setOscillatorMode(int32_t flags)
{
    record.pitchFlags = flags;
}

void ChannelVoiceBlock::setAmpMode(int32_t flags)
{
    record.ampFlags = flags;
}

void ChannelVoiceBlock::setFilterMode(int32_t flags)
{
    record.filterFlags = flags;
}

void ChannelVoiceBlock::setOutputBus(int32_t bus)
{
    outputBus = bus;
    updateVolumeAndPan();
}

void ChannelVoiceBlock::buildVolumeTable()
{
    fillSquareLawTable(sharedChannelTables().volume);
}

void ChannelVoiceBlock::buildPanTables()
{
    ChannelTables& tables = sharedChannelTables();
    fillPanTables(tables.panLeft, tables.panRight);
}

void ChannelVoiceBlock::buildVelocityTable()
{
    fillSquareLawTable(sharedChannelTables().velocity);
}

void ChannelVoiceBlock::initBlock()
{
    // Drops modes, pitch and attenuations set earlier, while outputBus, volumeAttenuation and
    // tuning keep their values.
    record = VoiceControl{};
    record.port = owner.port;
    record.group = owner.index;
    // Two plug-in instances may be constructed on two threads at once; the first one builds.
    std::call_once(tablesBuilt, [this] {
        buildVolumeTable();
        buildPanTables();
        buildVelocityTable();
    });
}

void ChannelVoiceBlock::updateVolume()
{
    const ChannelTables& tables = sharedChannelTables();
    // Adding centibels multiplies the gains: one control at 64 and two at 127 give 119 + 0 + 0.
    volumeAttenuation = static_cast<int16_t>(tables.volume[owner.masterVolume & 0x7F] +
                                             tables.volume[owner.controllerValue(11) & 0x7F] +
                                             tables.volume[owner.controllerValue(7) & 0x7F]);
}

void ChannelVoiceBlock::updatePan(bool broadcast)
{
    const ChannelTables& tables = sharedChannelTables();
    const int position = std::clamp(owner.controllerValue(10) + owner.masterBalance - 64, 1, 127);
    for (int i = 0; i < outputCount && i < kOutputCount; ++i) {
        // Outputs pair up by bus, even left and odd right; a bus matching no pair silences them
        // all.
        if (i / 2 == outputBus) {
            const int16_t pan = (i % 2 == 1) ? tables.panRight[position] : tables.panLeft[position];
            record.outputAttenuation[i] = static_cast<int16_t>(volumeAttenuation + pan);
        } else {
            record.outputAttenuation[i] = kSilentCentibels;
        }
    }
    if (broadcast) voiceManager.broadcastPan(record);
}

void ChannelVoiceBlock::updateVolumeAndPan()
{
    updateVolume();
    updatePan(false);
    voiceManager.broadcastPan(record);
}

void ChannelVoiceBlock::updateTuning()
{
    // In cents, zero at 8192 and 64: fine 4096 with coarse 65 gives -50 + 100 = 50.
    tuning = static_cast<int16_t>(floorDivide((owner.fineTuning - 8192) * 100, 8192) +
                                  (owner.coarseTuning - 64) * 100);
}

void ChannelVoiceBlock::updatePitch()
{
    // Full downward bend at sensitivity 2 gives -200 cents.
    const int bend =
        floorDivide((owner.pitchBendValue - 8192) * owner.pitchBendSensitivity * 100, 8192);
    record.pitch = static_cast<int16_t>(bend + owner.masterFineTune / 10 + tuning);
    voiceManager.broadcastPitch(record);
}

void ChannelVoiceBlock::setKeyShift(int shift)
{
    // Limited to two octaves either way, and stored without a broadcast.
    record.transpose = static_cast<int16_t>(std::clamp(shift, -24, 24));
}

} // namespace kv9
