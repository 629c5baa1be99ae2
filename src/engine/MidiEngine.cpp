/*
 * Spreads incoming MIDI channel messages over a table of heap-allocated channel objects and keeps
 * the rhythm maps those channels can be tied to. Slots stay null until create fills them, and a
 * failed create leaves some null, so loops that call into a slot test it first. create finishes in
 * reset, which restores maps and channels and then applies volume and key shift through the
 * virtual setters, so a subclass override takes part.
 */
#include "engine/MidiEngine.h"

#include "channel/MidiChannel.h"
#include "channel/RhythmMap.h"
#include "soundfont/ResultCodes.h"

#include <algorithm>
#include <new>

namespace kv9 {

MidiEngine::MidiEngine(int ports, int channelsPerPort, int rhythmMapsPerPort)
    : ChannelTable(ports, channelsPerPort),
      rhythmMapCount(std::clamp(rhythmMapsPerPort, 1, kMaxRhythmMaps))
{
}

// Both loops walk the full arrays, not just the configured counts; unused slots are null, and
// deleting null does nothing. Clearing each pointer leaves no dangling entry for the base
// destructor, which runs afterwards.
MidiEngine::~MidiEngine()
{
    for (auto& maps : rhythmMaps)
        for (RhythmMap*& map : maps) {
            delete map;
            map = nullptr;
        }
    for (auto& row : channels)
        for (MidiChannel*& entry : row) {
            delete entry;
            entry = nullptr;
        }
}

int MidiEngine::create()
{
    for (int p = 0; p < portCount; ++p)
        for (int c = 0; c < channelsPerPort; ++c) {
            // Skipping filled slots also lets a call repeated after a failed allocation carry on
            // where it stopped.
            if (channels[p][c] != nullptr) continue;
            channels[p][c] = new (std::nothrow) MidiChannel(p, c, this);
            if (channels[p][c] == nullptr) return Result::outOfMemory;
        }
    for (int p = 0; p < portCount; ++p)
        for (int m = 0; m < rhythmMapCount; ++m) {
            if (rhythmMaps[p][m] != nullptr) continue;
            rhythmMaps[p][m] = new (std::nothrow) RhythmMap(p, m, this);
            if (rhythmMaps[p][m] == nullptr) return Result::outOfMemory;
        }
    reset();
    return 0;
}

void MidiEngine::routeMessage(const MidiMessage& message)
{
    if (message.status < 0x80 || message.status >= midi::kSystem) return;
    const std::uint8_t kind = message.status & 0xF0;
    // Status 0x93 splits into kind 0x90 and channel 3, counted from 0.
    const int midiChannel = message.status & 0x0F;
    if (kind == midi::kKeyPressure || kind == midi::kChannelPressure) return;
    if (!midi::carriesData(message, midi::dataLength(kind))) return;

    for (int p = 0; p < portCount; ++p)
        for (int c = 0; c < channelsPerPort; ++c) {
            MidiChannel* target = channels[p][c];
            // The search goes on after a match, because several channel objects may listen to the
            // same port and channel.
            if (target == nullptr || !target->listensTo(message.port, midiChannel)) continue;
            switch (kind) {
            case midi::kNoteOff:
                target->noteOff(message);
                break;
            case midi::kNoteOn:
                target->noteOn(message);
                break;
            case midi::kControlChange:
                target->controlChange(message);
                break;
            case midi::kProgramChange:
                if (target->receivesProgramChange()) target->programChange(message);
                break;
            case midi::kPitchBend:
                target->pitchBend(message);
                break;
            default:
                break;
            }
        }
}

int MidiEngine::setMasterKeyShift(int port, int value)
{
    if (port < 0 || port >= portCount) return 0;
    for (MidiChannel* entry : channels[port])
        if (entry != nullptr) entry->setMasterKeyShift(value);
    return 0;
}

int MidiEngine::setMasterVolume(int port, int value)
{
    if (port < 0 || port >= portCount) return 0;
    for (MidiChannel* entry : channels[port])
        if (entry != nullptr) entry->setMasterVolume(value);
    return 0;
}

int MidiEngine::reset()
{
    resetting = 1;
    for (int p = 0; p < portCount; ++p) {
        for (RhythmMap* map : rhythmMaps[p])
            if (map != nullptr) map->reset();
        for (int c = 0; c < channelsPerPort; ++c) {
            MidiChannel* entry = channels[p][c];
            if (entry == nullptr) continue;
            entry->reset();
            entry->setRhythmPart(0, nullptr);
        }
        // Must follow the channel loop: run earlier, entry->reset() could overwrite these values.
        setMasterVolume(p, 127);
        setMasterKeyShift(p, 64);
    }
    resetting = 0;
    return 0;
}

int MidiEngine::assignRhythmPart(int port, int channel, int map)
{
    if (port < 0 || port >= portCount || channel < 0 || channel >= channelsPerPort)
        return Result::invalidArgument;
    MidiChannel* entry = channels[port][channel];
    // A negative map number names no map either.
    if (entry == nullptr || map < 0 || map > rhythmMapCount) return 0;
    // Map numbers count from 1 here, unlike the index of rhythmMap: map 2 selects
    // rhythmMaps[port][1]. With rhythmMapCount 1, map 2 has already returned above and the channel
    // keeps its current assignment.
    if (map == 0)
        entry->setRhythmPart(0, nullptr);
    else
        entry->setRhythmPart(map, rhythmMaps[port][map - 1]);
    return 0;
}

RhythmMap* MidiEngine::rhythmMap(int port, int index) const
{
    if (port < 0 || port >= portCount || index < 0 || index >= rhythmMapCount) return nullptr;
    return rhythmMaps[port][index];
}

} // namespace kv9
