/*
 * Combines MIDI routing and voice management in one object by inheriting from both. The
 * per-channel setters take effect only once create has filled the channel table, since they look
 * their target up there and do nothing when soundFontChannel returns null. Rate and block size are
 * limited here, then passed to VoiceManager.
 */
#include "engine/SoundFontEngine.h"

#include <algorithm>
#include <new>

#include "Capacities.h"
#include "channel/RhythmMap.h"
#include "channel/SoundFontChannel.h"
#include "soundfont/ResultCodes.h"

namespace kv9 {

SoundFontEngine::SoundFontEngine(int ports, int channelsPerPort, int rhythmMapsPerPort,
                                 int polyphony, int outputs, int fileSlots)
    : MidiEngine(ports, channelsPerPort, rhythmMapsPerPort),
      VoiceManager(polyphony, outputs, fileSlots, ports, channelsPerPort)
{
}

SoundFontEngine::~SoundFontEngine() = default;

int SoundFontEngine::create()
{
    for (int p = 0; p < MidiEngine::portCount; ++p) {
        for (int c = 0; c < channelsPerPort; ++c) {
            if (channels[p][c] != nullptr) continue;
            channels[p][c] = new (std::nothrow) SoundFontChannel(p, c, *this, *this, outputCount());
            if (channels[p][c] == nullptr) return Result::outOfMemory;
        }
        for (int m = 0; m < rhythmMapCount; ++m) {
            if (rhythmMaps[p][m] != nullptr) continue;
            rhythmMaps[p][m] = new (std::nothrow) RhythmMap(p, m, this, this);
            if (rhythmMaps[p][m] == nullptr) return Result::outOfMemory;
        }
    }
    // The channels' reset talks to the voice manager, so its objects must exist first.
    if (const int result = VoiceManager::resume(); result != 0) return result;
    // The loops above used the same limits as the base, so it finds no empty slot and goes
    // straight on to reset.
    return MidiEngine::create();
}

int SoundFontEngine::setSampleRate(float rate)
{
    // Clamping alone would let NaN through, as both of its comparisons are false. Infinity passes
    // this test and is clamped to 384000; 4000 becomes 8000.
    if (!(rate > 0.0f)) // also catches NaN
        rate = kDefaultSampleRate;
    return VoiceManager::setSampleRate(
        std::clamp(rate, kMinEngineSampleRate, kMaxEngineSampleRate));
}

int SoundFontEngine::setBlockSize(int frames)
{
    // Only the upper end is limited: 20000 becomes 8192, while 0 and negative counts reach
    // VoiceManager unchanged.
    return VoiceManager::setBlockSize(std::min(frames, kMaxEngineBlockSize));
}

SoundFontChannel* SoundFontEngine::soundFontChannel(int port, int channel) const
{
    // The cast gives null for a null pointer as well as for another class, so callers need just
    // one test.
    return dynamic_cast<SoundFontChannel*>(MidiEngine::channel(port, channel));
}

void SoundFontEngine::setOscillatorMode(int port, int channel, int value)
{
    if (SoundFontChannel* target = soundFontChannel(port, channel))
        target->setOscillatorMode(value);
}

void SoundFontEngine::setAmpMode(int port, int channel, int value)
{
    if (SoundFontChannel* target = soundFontChannel(port, channel)) target->setAmpMode(value);
}

void SoundFontEngine::setFilterMode(int port, int channel, int value)
{
    if (SoundFontChannel* target = soundFontChannel(port, channel)) target->setFilterMode(value);
}

void SoundFontEngine::setOutputBus(int port, int channel, int bus)
{
    // A bus is a pair of outputs; with two outputs only pair 0 exists.
    if (bus < 0 || bus * 2 >= outputCount()) return;
    // With two outputs, bus 1 gives 2 >= 2 and has returned above; with one output, bus 0 still
    // passes.
    if (SoundFontChannel* target = soundFontChannel(port, channel)) target->setOutputBus(bus);
}

} // namespace kv9
