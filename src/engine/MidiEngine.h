// The lower layer of the synthesis engine: owns the MIDI channel objects and the rhythm maps,
// routes each MidiMessage to the channel objects that listen to its port and channel, brings them
// all into their start state, and assigns a channel to melodic or rhythm duty.
//
// The table is ports x channels per port. Slots are filled by `create`, most derived class
// first: a subclass that wants its own channel or map class fills the empty slots with it and then
// calls the base `create`, which only fills what is still empty.
#pragma once

#include "Capacities.h"
#include "channel/ChannelTable.h"
#include "midi/MidiMessage.h"

namespace kv9 {

class MidiChannel;
class RhythmMap;

class MidiEngine : public ChannelTable {
public:
    // Construction thread. Port and channel counts are forced as the channel table forces them,
    // the rhythm maps per port to 1..kMaxRhythmMaps. Tables start empty.
    MidiEngine(int ports, int channelsPerPort, int rhythmMapsPerPort);

    // ---- virtual operations, slot order ----
    // Construction/destruction thread: deletes every rhythm map, then every channel object.
    virtual ~MidiEngine();
    // Construction thread: creates what is missing, then reset. Result::ok, or
    // Result::outOfMemory when an allocation failed (what was created stays and is deleted by the
    // destructor).
    virtual int create();
    // Audio thread: hands one message to every channel object that listens to it.
    virtual void routeMessage(const MidiMessage& message);
    // Any thread that applies parameters: `value` (64 = none) to every channel of `port`. 0.
    virtual int setMasterKeyShift(int port, int value);
    // As above for the master volume (127 = full). 0.
    virtual int setMasterVolume(int port, int value);

    // ---- non-virtual operations ----
    // Every rhythm map and channel to its start state, each channel melodic, master volume 127
    // and key shift 64 on every port. Always 0.
    int reset();
    // Makes a channel melodic (map 0) or a rhythm part on the port's first or second map.
    // Result::invalidArgument for a port or channel outside the table; Result::ok otherwise (an
    // empty slot or a map above the map count changes nothing).
    int assignRhythmPart(int port, int channel, int map);
    // The rhythm map `index` (0-based) of `port`, or null.
    RhythmMap* rhythmMap(int port, int index) const;

    RhythmMap* rhythmMaps[kMaxPorts][kMaxRhythmMaps] = {};
    int rhythmMapCount;

    MidiEngine(const MidiEngine&) = delete;
    MidiEngine& operator=(const MidiEngine&) = delete;
};

} // namespace kv9
