// The fixed capacities and tunables of kv-9, in one place. Everything that sizes a table or an
// array at compile time lives here, so that two subsystems that must agree read the same name.
#pragma once

namespace kv9 {

// ---- Plugin shell ---------------------------------------------------------------------------
constexpr int kProgramCount = 1;
constexpr int kParameterCount = 112;
constexpr int kOutputCount = 2;
// MIDI events kept for one block; the queue lives inside the plug-in object so the audio path
// never allocates.
constexpr int kEventQueueSize = 4096;
constexpr int kProgramNameLength = 24;
constexpr double kDefaultSampleRate = 44100.0;
constexpr int kDefaultBlockSize = 1024;

// ---- Engine ---------------------------------------------------------------------------------
constexpr int kMaxPorts = 1;
constexpr int kMaxChannelsPerPort = 1;
constexpr int kMaxRhythmMaps = 2;

// ---- SoundFont bank -------------------------------------------------------------------------
constexpr int kMaxFileSlots = 1;
constexpr int kMaxRegionsPerChannel = 1280;
constexpr int kPathLength = 260;

// ---- Voices ---------------------------------------------------------------------------------
constexpr int kMaxVoices = 64;

}  // namespace kv9
