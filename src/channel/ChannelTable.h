// The table of channel objects, ports x channels per port, as the channels see it. The engine
// fills it and is it; a channel reaches the other channels of its port through it (rhythm parts
// share their map's settings) and learns from it whether the whole table is being reset, without
// knowing the engine above it.
#pragma once

#include "Capacities.h"

namespace kv9 {

class MidiChannel;

struct ChannelTable {
    // Construction thread. Port and channel counts are forced to 1..kMaxPorts and
    // 1..kMaxChannelsPerPort. The table starts empty.
    ChannelTable(int ports, int channelsPerPort);

    // Any thread. The channel object of (port, index), or null for an empty slot or an index
    // outside the table.
    MidiChannel* channel(int port, int index) const;

    MidiChannel* channels[kMaxPorts][kMaxChannelsPerPort] = {};
    int portCount;
    int channelsPerPort;
    int resetting = 0; // 1 while the engine resets every channel
};

} // namespace kv9
