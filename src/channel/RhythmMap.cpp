/*
 * Copies the channel's control record into the map's own request for each note, so
 * SoundFontChannel must fill in key, velocity and counts before it calls noteOn. Only noteOn
 * passes the request on to the player.
 */
#include "channel/RhythmMap.h"

#include <algorithm>

#include "channel/SoundFontChannel.h"
#include "midi/MidiMessage.h"
#include "voice/VoiceManager.h"

namespace kv9 {

RhythmMap::RhythmMap(int port, int index, ChannelTable* engine, VoiceManager* player)
    : port(port), index(index), engine(engine), player(player)
{
}

RhythmMap::~RhythmMap() = default;

void RhythmMap::reset()
{
    program = 0;
    bankMsb = 0;
    bankLsb = 0;
}

void RhythmMap::setProgram(int value)
{
    program = static_cast<uint8_t>(std::clamp(value, 0, 127));
}

void RhythmMap::noteOn(const MidiMessage& message, SoundFontChannel& channel)
{
    if (message.data[1] == 0) return;
    request = channel.voiceControl();
    // The channel's own record lets a key overlap itself; a drum hit cuts the previous one.
    request.allowOverlap = 0;
    if (player != nullptr) player->noteOn(request);
}

void RhythmMap::noteOff(const MidiMessage& message, SoundFontChannel& channel)
{
    const uint8_t key = message.data[0] & 0x7F;
    request = channel.voiceControl();
    request.key = key;
    // SoundFontChannel calls this before PartChannel::noteOff, so the count is the one from before
    // this release.
    request.heldCount = channel.keyCount(key);
}

} // namespace kv9
