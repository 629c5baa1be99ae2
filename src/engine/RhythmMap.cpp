/*
 * Keeps a rhythm map's program within 0..127 and returns program and bank to 0 on reset, leaving
 * toneMap untouched.
 */
#include "engine/RhythmMap.h"

#include <algorithm>

namespace kv9 {

RhythmMap::RhythmMap(int port, int index, MidiEngine* engine)
    : port(port), index(index), engine(engine)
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
    program = static_cast<std::uint8_t>(std::clamp(value, 0, 127));
}

} // namespace kv9
