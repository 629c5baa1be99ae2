// The conversions from generator units into the 0..127 indexes and centibels a voice works
// with. Single-precision arithmetic, results cut toward zero unless a comment says otherwise.
// Thread: any; the delay table is built once, on first use (see warmDelayTable).
#pragma once

#include <cstdint>

namespace kv9::conv {

// Cents to a cutoff index: |c| limited to 348.682..13332.676 (10 Hz .. about 20 kHz) maps
// linearly onto 0..127, with the sign of c.
int cutoffIndex(float cents);

// An LFO frequency in Hz to a 0..127 rate index.
int lfoRateIndex(float hertz);

// A vibrato depth in cents (not negative) to a 0..127 depth index.
int vibratoDepthIndex(float cents);

// A delay in timecents to a 0..127 delay index, through a table over -12000..5000.
int delayIndex(int timecents);
// Builds the delay table if it is not built yet; the region set calls it at construction so
// the first program change on the audio thread finds it ready.
void warmDelayTable();

// Centibels of attenuation for one side of the linear pan law: 960 below a gain of 0.00001.
int panAttenuation(float gain);

// Hz of an LFO whose frequency generator is c cents above 8.176 Hz.
float lfoHertz(int cents);

} // namespace kv9::conv
