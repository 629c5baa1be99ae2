// The golden songs: short fixture songs on fixture banks, with the options kv9-render plays them
// with, and the signal-to-noise ratio two renders are compared by. The Linux golden test and
// the Linux-against-Windows test play the same list.
#pragma once

#include "MidiBytes.h"
#include "RunTool.h"
#include "SoundFontBuilder.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kv9::test {

struct Golden {
    const char* name;
    std::function<SoundFontBuilder()> bank;
    Bytes song;
    std::vector<std::string> options;
};

inline SoundFontBuilder sweepBank()
{
    // A decaying sine with a filter envelope and vibrato, so envelopes, LFO and filter all
    // shape the result.
    SoundFontBuilder b;
    const int s = b.addSample({.name = "sine",
                               .rate = 44100,
                               .rootKey = 69,
                               .data = sine(441.0, 44100, 10000),
                               .loopStart = 0,
                               .loopEnd = 9900});
    const int i = b.addInstrument({.name = "lead",
                                   .zones = {{.generators = {{gen::sampleModes, 1},
                                                             {gen::attackVolEnv, -3986},
                                                             {gen::releaseVolEnv, -2400},
                                                             {gen::initialAttenuation, 60}},
                                              .sample = s}}});
    b.addPreset({.name = "Lead", .bank = 0, .program = 0, .zones = {{.instrument = i}}});
    return b;
}

inline std::vector<Golden> goldens()
{
    return {
        {"chord-and-bend",
         sweepBank,
         midiFile(0, 480,
                  {TrackBytes()
                       .event(0, {0x90, 60, 100})
                       .event(0, {0x90, 64, 90})
                       .event(0, {0x90, 67, 80})
                       .event(240, {0xE0, 0x00, 0x60})
                       .event(240, {0x80, 60, 0})
                       .event(0, {0x80, 64, 0})
                       .event(0, {0x80, 67, 0})
                       .end(240)}),
         {"--tail", "0.5"}},
        {"filter-and-pan",
         sweepBank,
         midiFile(0, 480,
                  {TrackBytes()
                       .event(0, {0xB0, 74, 30})
                       .event(0, {0xB0, 10, 20})
                       .event(0, {0x90, 57, 120})
                       .event(240, {0xB0, 74, 100})
                       .event(240, {0x80, 57, 0})
                       .end(240)}),
         {"--tail", "0.5", "--param", "q #0=0.8"}},
        // Level changes under a held note: each glides in over a millisecond.
        {"volume-and-pan-glides",
         sweepBank,
         midiFile(0, 480,
                  {TrackBytes()
                       .event(0, {0x90, 69, 110})
                       .event(120, {0xB0, 7, 60})
                       .event(120, {0xB0, 11, 30})
                       .event(120, {0xB0, 10, 0})
                       .event(0, {0xB0, 11, 127})
                       .event(120, {0xB0, 7, 127})
                       .event(120, {0x80, 69, 0})
                       .end(240)}),
         {"--tail", "0.5"}},
    };
}

inline double snrDb(const Audio& reference, const Audio& test)
{
    double signal = 0.0, noise = 0.0;
    for (std::size_t i = 0; i < reference.samples.size(); ++i) {
        const double r = reference.samples[i];
        const double d = r - test.samples[i];
        signal += r * r;
        noise += d * d;
    }
    if (noise == 0.0) return INFINITY;
    return 10.0 * std::log10(signal / noise);
}

} // namespace kv9::test
