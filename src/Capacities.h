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
// The product's name, as hosts, dialogs and the settings folder show it.
constexpr const char kProductName[] = "kv-9";
// The rate and block size everything runs at until the host says otherwise, and what a rate or
// size that is not positive stands for.
constexpr float kDefaultSampleRate = 44100.0f;
constexpr int kDefaultBlockSize = 1024;
// Threads the frame remembers as having called process: hosts with a pool of audio threads
// may hand one plug-in to another thread from block to block.
constexpr int kAudioThreadMarks = 4;
// How often the bank loader looks for a load the audio thread asked for (it cannot be woken
// from there without a system call); a load starts at most this late.
constexpr int kBankLoaderPollMilliseconds = 20;

// ---- Engine ---------------------------------------------------------------------------------
constexpr int kMaxPorts = 1;
constexpr int kMaxChannelsPerPort = 1;
constexpr int kMaxRhythmMaps = 2;

// ---- SoundFont bank -------------------------------------------------------------------------
constexpr int kMaxFileSlots = 1;
constexpr int kMaxRegionsPerChannel = 1280;
constexpr int kPathLength = 260;      // path buffer, terminator included
constexpr int kFileNameLength = 128;  // file name and extension, terminator included
constexpr int kBankNameLength = 128;  // bank name buffer; INAM keeps 127 characters
constexpr int kPresetNameLength = 24; // 20 name characters, terminator, padding
constexpr int kMaxRiffDepth = 8;      // LIST nesting walked; deeper lists are skipped
constexpr int kMaxRegionsPerSet = kMaxRegionsPerChannel;
// Generator records one preset resolution may read (about 10 ms of work on a hostile bank;
// real banks need a few thousand for their largest preset).
constexpr long kMaxResolveWork = 1L << 19;

// ---- Voices ---------------------------------------------------------------------------------
// Lookup tables of the voice DSP. Indexes in centibels, cents and timecents run over fixed
// ranges; every reader clamps into them.
constexpr int kSilenceCentibels = 960; // attenuation at which a voice is inaudible
constexpr int kAttenuationEntries = kSilenceCentibels + 1;
constexpr int kPitchRangeCents = 12000; // pitch lookups cover -12000..12000 cents
constexpr int kPitchEntries = 2 * kPitchRangeCents + 1;
constexpr int kMinTimecents = -12000; // about 1 ms
constexpr int kMaxTimecents = 8000;   // about 100 s
constexpr int kTimecentEntries = kMaxTimecents - kMinTimecents + 1;
constexpr int kIndexEntries = 128; // 0..127 controller-style indexes
constexpr int kMaxIndex = kIndexEntries - 1;
constexpr int kAttackCurveEntries = 1280; // attack amplitude steps of the volume envelope
constexpr int kAttackShift = 18;          // fraction bits of the volume envelope
// The amplifier's curve moves in fine centibels, 1/32 cB each. A curve in whole centibels steps
// the gain by 0.1 dB at a time: a fading tone then carries a staircase about 45 dB below it,
// heard as grit; at 1/32 cB they lie some 30 dB lower, about 80 dB below the tone.
constexpr int kFineCentibelBits = 5;
constexpr int kFineSilence = kSilenceCentibels << kFineCentibelBits;
constexpr int kFineAttenuationEntries = kFineSilence + 1;
// Cutoff limits of a filter built for a voice before the voice narrows them.
constexpr float kFilterMaxCutoff = 7350.0f;
constexpr float kFilterStartCutoff = 22050.0f;
static_assert(kAttackCurveEntries << kAttackShift > 0, "attack step must fit in 32 bits");
static_assert(kAttackShift >= kFineCentibelBits, "fine levels come from the envelope's fraction");

constexpr int kMaxVoices = 64;
// Stolen voices that may fade over the following blocks at once (the fade of a steal beyond
// them renders in the block of its note-on, as it always did): room for a 64-note chord that
// steals every voice.
constexpr int kMaxFadingVoices = kMaxVoices;
// Voice manager and voice timing. A stolen voice fades over kFadeSeconds into the fade ring; a
// released note never ends faster than kReleaseFloorSeconds (shorter releases click).
constexpr float kFadeSeconds = 0.01f;
constexpr float kReleaseFloorSeconds = 0.015f;
// A change of a sounding voice's volume or pan glides over kGainRampSeconds instead of
// jumping in one sample (a jump clicks).
constexpr float kGainRampSeconds = 0.001f;
constexpr float kVoiceMinCutoff = 100.0f; // lowest cutoff of a voice's filter, Hz
constexpr int kPhaseBits = 14;            // fraction bits of the oscillator phase
constexpr int kMaxRegionSets = kMaxPorts * kMaxChannelsPerPort; // one per channel

} // namespace kv9
