// The centibel tables every SoundFont channel shares: the volume and velocity curves and the
// two halves of the pan law. One copy exists in the process; the first channel that is reset
// fills it (ChannelVoiceBlock::initBlock) and every channel only reads it afterwards.
#pragma once

#include <cstdint>

namespace kv9 {

constexpr int kChannelTableSize = 128;
// Attenuation that silences an output; also the floor of every table entry.
constexpr int16_t kSilentCentibels = 960;

using CentibelTable = int16_t[kChannelTableSize];

struct ChannelTables {
    CentibelTable volume;   // controller 7, controller 11 and master volume, squared law
    CentibelTable velocity; // curved velocity, the same squared law
    CentibelTable panLeft;  // left output by pan position 1..127 (entry 0 repeats entry 1)
    CentibelTable panRight; // the mirror of panLeft
};

// Attenuation in centibels of a linear gain: 960 for gains below 0.00001, otherwise
// -200 * log10(gain) cut toward zero. Any thread.
int16_t centibelsOf(double gain);

// Fills a table with centibelsOf((i / 127)^2). Any thread; writes only `table`.
void fillSquareLawTable(CentibelTable& table);

// Fills the left and right pan tables with the constant-power-like law of the part's panpot.
// Any thread; writes only the two tables.
void fillPanTables(CentibelTable& left, CentibelTable& right);

// The process-wide tables. Read on the audio thread; written once, while the first channel is
// reset (host thread, before any audio runs).
ChannelTables& sharedChannelTables();

} // namespace kv9
