// The SoundFont half of the voice manager: SoundFont voices, region matching at note-on (mono
// mode, same-key and exclusive-class cuts), preset selection, the bank file slots and the
// scratch buffers every voice renders through. The engine derives from it.
#pragma once

#include <cstdint>
#include <memory>

#include "Capacities.h"
#include "soundfont/RegionSet.h"
#include "soundfont/SoundFontFile.h"
#include "voice/SoundFontVoice.h"
#include "voice/Tables.h"
#include "voice/VoicePool.h"

namespace kv9 {

class VoiceManager : public VoicePool {
public:
    // Host thread. File, port and group counts are forced to 1 (one file slot, one region set).
    VoiceManager(int maxVoices, int outputCount, int fileCount = 1, int portCount = 1,
                 int groupCount = 1);
    ~VoiceManager() override;

    // Host thread, audio stopped: creates the rate tables, the SoundFont voices, the file
    // objects and region sets still missing (Result::outOfMemory on failure), then the pool's
    // resume.
    int resume() override;
    // Host thread, audio stopped: also rebuilds the rate tables and every loaded preset.
    int setSampleRate(float rate) override;
    // Host thread, audio stopped: reallocates the scratch buffers, one pair per member of a
    // render group. Result::blockAllocationFailed when they cannot be had: the old buffers and
    // block size stay.
    int setBlockSize(int n) override;
    // Audio thread: releases the channel's held notes, then loads the preset into the channel's
    // region set (Result::presetNotFound when missing; with the process-wide fallback on, retried
    // as RegionSet describes). The switch: RegionSet::setPresetFallback.
    int selectPreset(VoiceControl& control, int bank, int bankLsb, int program) override;
    // Audio thread: one voice per region of the channel's set that holds the note. Mono mode,
    // the same-key cut (allowOverlap 0) and the exclusive-class cut stop voices of earlier
    // notes only; the regions of one note all sound.
    int noteOn(const VoiceControl& control) override;
    // Audio thread: releases the key's voices; in mono mode (not drums) previousKey < 128 is
    // then played again with control's key set to it.
    int noteOff(VoiceControl& control, int previousKey) override;

    // Per-channel settings the engine implements; nothing here. Audio thread.
    virtual void setOscillatorMode(int port, int group, int value) {}
    virtual void setAmpMode(int port, int group, int value) {}
    virtual void setFilterMode(int port, int group, int value) {}
    virtual void setOutputBus(int port, int group, int bus) {}

    // Host or audio thread: the region set of (port, group) plays file; out of range: nothing.
    void setFileOfSlot(int port, int group, int file);
    // Host thread: opens path into file slot file. Result::invalidArgument when file is out of
    // range, Result::nothingToActOn when the slot holds no object, else the file's open result.
    // Every voice playing from the slot stops first (with its fade) and the region sets using it
    // are emptied, since their regions point into the bank that the open replaces; the program must
    // be selected again.
    int openFile(int file, const char* path);
    // Host thread: unloads file slot file (same stopping as openFile).
    void closeFile(int file);
    // Audio thread, between render slices: puts replacement (may be null) into file slot file
    // and returns the object it held, which the caller releases off the audio thread. Voices
    // and region sets using the old object are stopped and emptied first. Without a slot
    // (file out of range) returns replacement unchanged. Allocates and frees nothing.
    SoundFontFile* exchangeFile(int file, SoundFontFile* replacement);

    // The file object of slot file, or null.
    SoundFontFile* file(int file) const;
    // Host thread, before resume: puts a file object of the caller's class into an empty slot
    // (taking ownership). false when the slot is out of range or taken (object not taken).
    bool installFile(int file, SoundFontFile* object);
    // The region set of (port, group), or null.
    RegionSet* regionSet(int port, int group) const;
    // The region set a channel record selects, or null.
    RegionSet* regionSetOf(const VoiceControl& control) const;
    // The rate tables the voices read (null before resume).
    const RateTables* rateTables() const { return rateTables_; }

    int fileCount() const { return fileCount_; }
    int portCount() const { return portCount_; }
    int groupCount() const { return groupCount_; }

protected:
    // Gives voice index the scratch buffers of group slot slot.
    void useScratchSlot(int index, int slot) override;
    // Steals every voice playing a region of a set whose file is object, empties those sets.
    void stopFileUsers(const SoundFontFile* object);
    // Spare SoundFont voices for the fades of stolen voices (VoicePool).
    Voice* createSpareVoice() override;
    void voiceReplaced(int index) override;
    void prepareFadingVoice(Voice* voice, int slot) override;

    int32_t fileCount_;
    int32_t portCount_;
    int32_t groupCount_;
    SoundFontFile* files_[kMaxFileSlots] = {};
    RegionSet* regionSets_[kMaxRegionSets] = {};
    int32_t fileOfSlot_[kMaxRegionSets] = {};
    SoundFontVoice* soundFontVoices_[kMaxVoices] = {}; // the voices_ that are SoundFont voices

private:
    // The SoundFont voice behind a voice object of this manager, or null.
    SoundFontVoice* soundFontVoiceOf(const Voice* voice) const;

    // Every SoundFont voice made, in slots or spare: voice objects change slots when stolen.
    SoundFontVoice* made_[kMaxVoices + kMaxFadingVoices] = {};
    int32_t madeCount_ = 0;
    const RateTables* rateTables_ = nullptr; // the process-wide set of the rate
    std::unique_ptr<float[]> floatScratch_;
    std::unique_ptr<int16_t[]> shortScratch_;
    int32_t scratchSize_ = 0;
};

} // namespace kv9
