// The per-port object behind rhythm (drum) parts: it holds the drum set chosen on the parts
// that use it and plays their notes with drum behaviour. A new hit of a key cuts the one still
// sounding on it, and note-offs release nothing, so every hit rings to its natural end.
#pragma once

#include <cstdint>

#include "voice/VoiceControl.h"

namespace kv9 {

struct ChannelTable;
struct MidiMessage;
class SoundFontChannel;
class VoiceManager;

class RhythmMap {
public:
    // Host thread, while the engine creates its objects. Notes are played only when the engine
    // hands in its voice manager as `player`; the maps of a plain MIDI engine just keep the
    // drum set.
    RhythmMap(int port, int index, ChannelTable* engine, VoiceManager* player = nullptr);
    virtual ~RhythmMap();

    // Drum set back to program 0, bank 0. Host thread (engine reset).
    virtual void reset();
    // Audio thread (or host thread while stopped), from a rhythm part's program change.
    virtual void setProgram(int value);
    // Audio thread: a note-off of a rhythm part. Records the key; no voice is released.
    virtual void noteOff(const MidiMessage& message, SoundFontChannel& channel);
    // Audio thread: a note-on of a rhythm part. Velocity 0 plays nothing.
    virtual void noteOn(const MidiMessage& message, SoundFontChannel& channel);

    int port;
    int index;            // 0 first, 1 second map of the port
    ChannelTable* engine; // the owning engine's table, not owned
    uint8_t program = 0;
    uint8_t bankMsb = 0;
    uint8_t bankLsb = 0;
    uint8_t toneMap = 2; // stored for the parts; no effect on sound
    // The record of the map's last note. Drum voices belong to it rather than to the channel's
    // own record, so they ignore the channel's releases and broadcasts.
    VoiceControl request;

private:
    VoiceManager* player; // where notes go: the engine's voice manager, or null
};

} // namespace kv9
