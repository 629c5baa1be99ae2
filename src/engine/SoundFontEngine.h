// The synthesis engine: the MIDI side (channels, rhythm maps) and the sound side (voices, banks,
// region sets) joined into one object. It fills the channel table with SoundFont channels, gives
// each port its rhythm maps, creates the voice manager's objects, and implements the voice
// manager's four per-channel settings.
#pragma once

#include "engine/MidiEngine.h"
#include "voice/VoiceManager.h"

namespace kv9 {

class SoundFontChannel;

// What the engine passes on to its voices of the host's rate and block size. A host that
// announces an absurd block size must not make the voices allocate gigabytes of scratch (the
// plug-in renders longer blocks in pieces anyway), and a rate far outside audio rates would
// overflow the voices' sample counts.
constexpr int kMaxEngineBlockSize = 8192;
constexpr float kMinEngineSampleRate = 8000.0f;
constexpr float kMaxEngineSampleRate = 384000.0f;

class SoundFontEngine : public MidiEngine, public VoiceManager {
public:
    // Construction thread. Ports and channels per port go to both bases; the counts are clamped
    // there (one port, one channel, one or two rhythm maps, 1..64 voices, one or two outputs,
    // one file slot).
    SoundFontEngine(int ports, int channelsPerPort, int rhythmMapsPerPort, int polyphony,
                    int outputs, int fileSlots);
    // Construction/destruction thread: the voice manager part first (voices, files, buffers),
    // then the MIDI part (rhythm maps, channels).
    ~SoundFontEngine() override;

    // Construction thread: SoundFont channels and rhythm maps for the empty slots, then the
    // voice manager's objects, then the MIDI engine's creation step with its reset. Result::ok,
    // Result::outOfMemory when an allocation failed, or the voice manager's failure unchanged.
    int create() override;

    // Host thread, audio stopped: the voice manager's, with the rate limited to
    // kMinEngineSampleRate..kMaxEngineSampleRate (0, negative or not a number: kDefaultSampleRate)
    // and the block size to at most kMaxEngineBlockSize (0 or negative: kDefaultBlockSize).
    int setSampleRate(float rate) override;
    int setBlockSize(int frames) override;

    // Where the plug-in applies parameters (audio thread while active, host thread while
    // suspended). Each hands the flag word to the channel's voice block; out-of-range ports or
    // channels and empty slots change nothing.
    void setOscillatorMode(int port, int channel, int value) override;
    void setAmpMode(int port, int channel, int value) override;
    void setFilterMode(int port, int channel, int value) override;
    // Moves the channel's sound to output pair `bus`; a pair beyond the outputs changes nothing.
    void setOutputBus(int port, int channel, int bus) override;

    // The SoundFont channel of (port, channel), or null for an empty slot, an index outside the
    // table or a channel of another class.
    SoundFontChannel* soundFontChannel(int port, int channel) const;
};

} // namespace kv9
