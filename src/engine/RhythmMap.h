// The per-port object behind a rhythm (drum) part: the drum set and bank chosen on the rhythm
// parts that share it. The engine owns two per port and resets them with everything else.
//
// This is the MIDI side of the map. Playing its notes (noteOff, noteOn, after setProgram in slot
// order) needs the voice manager and joins when the SoundFont engine derives from MidiEngine.
//
// Threads: audio thread between render slices, or the host's thread while processing is stopped.
#pragma once

#include <cstdint>

namespace kv9 {

class MidiEngine;

class RhythmMap {
public:
    // `engine` is not owned.
    RhythmMap(int port, int index, MidiEngine* engine);

    // ---- virtual operations, slot order ----
    virtual ~RhythmMap();
    // Program and both bank bytes back to 0.
    virtual void reset();
    virtual void setProgram(int value);

    int port;
    int index; // 0 for the port's first map, 1 for its second
    MidiEngine* engine;
    std::uint8_t program = 0;
    std::uint8_t bankMsb = 0; // controller 0 chosen on a rhythm part of this map
    std::uint8_t bankLsb = 0; // controller 32 chosen there
    std::uint8_t toneMap = 2; // the tone map of the rhythm parts using this map
};

} // namespace kv9
