// A SoundFont 2 bank as the voice manager and the plug-in hold it: it probes a file, loads it
// (or takes the bank another instance of the process loaded from the same file, SoundFontBank)
// and answers the preset queries from it.
//
// While loaded, the regions built from it point into the bank's block: closing, probing,
// reopening or destroying the file object may release the bank and invalidates them. Only a
// host thread does any of these (the bank may be freed then).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Capacities.h"
#include "soundfont/SoundFontBank.h"
#include "soundfont/SoundFontParser.h"

namespace kv9 {

class SoundFontFile : public SoundFontStream {
public:
    SoundFontFile() = default;
    ~SoundFontFile() override;

    // Looks at the file's first 12 bytes: Result::ok for "RIFF", size, "sfbk";
    // Result::notSoundFont otherwise; open or
    // read failures as the stream reports them. Unloads the bank first, in every case.
    // Thread: host.
    int probe(const char* name) override;
    // The same on a block: a length of 1 to 11 is refused with Result::notSoundFont; 0 stands for a
    // block of unstated length.
    int probeMemory(const void* block, std::int32_t length) override;
    // Probes (first load after construction or close), then loads the bank, or shares the one
    // already loaded from the same unchanged file; its presets are resolved at the output rate
    // (setOutputRate). Result::ok; the probe's or the parser's code; Result::outOfMemory when the
    // bank cannot be created. Thread: host.
    int open(const char* name) override;
    // The same for a caller's block (not copied; it must outlive the bank).
    int attach(const void* block, std::int32_t length) override;
    // Lets go of the bank (freed when no other file object holds it). Thread: host.
    void close() override;

    // Host thread (audio stopped, or an object the audio thread does not hold yet): the rate
    // program changes resolve their presets for. The loaded bank's presets are looked up
    // resolved at this rate (built once per bank and rate); later loads use it too.
    void setOutputRate(float rate);
    float outputRate() const { return outputRate_; }

    std::int32_t size() const override;
    const std::uint8_t* data() const override;
    int presetCount() const override;

    // Forwarded to the parser; -1 without one. Thread: as SoundFontParser. buildRegions copies
    // the preset's regions resolved at load time when outputRate is the file's output rate and
    // resolves them from the bank's zones otherwise.
    virtual int findPreset(int bank, int bankLsb, int program, int drum,
                           std::uint16_t* outIndex) const;
    virtual int presetName(int bank, int bankLsb, int program, int drum, char* destination) const;
    virtual int buildRegions(int bank, int bankLsb, int program, int drum, float outputRate,
                             Region* regions, int* outCount, int capacity,
                             char* nameDestination) const;

    // 1 after a successful open or attach through this object.
    int isLoaded() const { return fileLoaded_; }
    // Why the last failed load failed, for the user's message: what could not be read (which
    // sample, which codec), the system's reason a file could not be opened, or that the file
    // holds no bank; empty after a success or a failure the result code says all of.
    // Thread: host.
    const char* loadFailure() const { return loadFailure_.c_str(); }
    // -1: not yet probed; 0: probed and is a bank.
    int probeState() const { return probeState_; }
    // The parser, or null (for tests and tools that inspect the chunk table).
    const SoundFontParser* parser() const { return bank_ ? &bank_->parser() : nullptr; }
    // The loaded bank (shared with the other file objects that opened the same file), or null.
    // Thread: host, or audio for the object in the voice manager's slot.
    const std::shared_ptr<const SoundFontBank>& bank() const { return bank_; }
    // The presets resolved at the output rate, or null. Thread: as bank().
    const ResolvedPresets* resolvedPresets() const { return presets_.get(); }

private:
    template <class Load> int load(Load&& loadBank);
    void dropBank();
    // Gives a failure that has no reason yet the one its result code and the system tell;
    // returns result.
    int explainFailure(int result);

    std::shared_ptr<const SoundFontBank> bank_;
    std::shared_ptr<const ResolvedPresets> presets_;
    std::string loadFailure_;
    float outputRate_ = kDefaultSampleRate;
    bool triedLoad_ = false; // a load reached the parser once
    int probeState_ = -1;
    int fileLoaded_ = 0;
};

} // namespace kv9
