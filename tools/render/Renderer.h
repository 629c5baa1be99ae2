// The render loop of kv9-render: plays a MIDI song through one or more plug-in instances block
// by block, each instance receiving only the messages of its MIDI channel at their exact
// sample offsets, and mixes the instances into one stereo stream.
#pragma once

#include "MidiFile.h"
#include "PluginHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv9::render {

// One plug-in instance and the MIDI channel it plays (0-based), or -1 for every channel.
struct Part {
    int channel = -1;
    std::unique_ptr<PluginInstance> instance;
};

struct RenderSettings {
    int sampleRate = kDefaultRenderRate;
    int blockSize = kDefaultRenderBlockSize;
    double tailSeconds = 3.0; // longest time rendered after the song's end
    float gain = 1.0f;        // linear factor applied to the mix before anything else sees it
    // After the song's end, a sample of the mix below this in both channels is silence; the
    // render ends once the mix has stayed silent for `silenceHold` seconds, and what it
    // wrote ends with the last sample that was not silent. Whole runs of silence are needed,
    // not one quiet block, so a zero crossing never ends a render, whatever the block size.
    float silenceLevel = 1.0e-5f; // -100 dBFS
    double silenceHold = 0.25;
    // Threads the instances render on (the caller's included); the mix is the same for any.
    int threads = 1;
    // Most MIDI events handed to one instance in one block; a block holding more is split.
    int maxEventsPerBlock = 4096;
};

struct RenderStats {
    std::int64_t frames = 0;     // frames written
    std::int64_t songFrames = 0; // frames up to the song's end
    float peak = 0.0f;           // largest absolute sample of the mix
    std::int64_t clipped = 0;    // samples beyond full scale
    double cpuSeconds = 0.0;     // process CPU time spent in the loop
    double wallSeconds = 0.0;
    std::int64_t blocks = 0;
};

// Receives each rendered piece of the mix, at most a block long; returning false stops the
// render with `message`.
using BlockSink =
    std::function<bool(const float* left, const float* right, int frames, std::string& message)>;
// Told the frames done and the frames expected (the song plus at most the tail) after each
// block.
using ProgressSink = std::function<void(std::int64_t done, std::int64_t expected)>;

// Resumes every part, renders, suspends them. False with a message when the sink failed or
// `stop` became non-zero (an interrupt).
bool renderSong(const MidiSong& song, std::vector<Part>& parts, const RenderSettings& settings,
                const BlockSink& sink, const ProgressSink& progress, const volatile int* stop,
                RenderStats& stats, std::string& message);

// Process CPU time in seconds, for the summary and the real-time factor.
double processCpuSeconds();

} // namespace kv9::render
