/*
 * Maps a port and channel index to a channel pointer. Clamping both counts to the array's
 * dimensions lets one bounds check guard every lookup.
 */
#include "channel/ChannelTable.h"

#include <algorithm>

namespace kv9 {

ChannelTable::ChannelTable(int ports, int channelsPerPort)
    : portCount(std::clamp(ports, 1, kMaxPorts)),
      channelsPerPort(std::clamp(channelsPerPort, 1, kMaxChannelsPerPort))
{
}

MidiChannel* ChannelTable::channel(int port, int index) const
{
    if (port < 0 || port >= portCount || index < 0 || index >= channelsPerPort) return nullptr;
    return channels[port][index];
}

} // namespace kv9
