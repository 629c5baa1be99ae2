// The voice: plays one sound for one note. The base class holds what every voice kind shares
// (state, owner, the note's copies of the channel record, the fade and release-floor lengths)
// and the note protocol the voice manager drives; the three render stages are hooks that the
// SoundFont voice fills in.
#pragma once

#include <cstdint>

#include "Capacities.h"
#include "voice/VoiceControl.h"

namespace kv9 {

class FilterGroup;

// Voice states.
enum VoiceState : int32_t {
    kVoiceIdle = 0,
    kVoiceStarting = 1,
    kVoiceHeld = 2,
    kVoiceReleasing = 3,
    kVoiceSustained = 4, // held by the sustain pedal
};

// Every operation runs on the audio thread, or on the host thread while audio is stopped
// (reset, setSampleRate, setBlockSize).
class Voice {
public:
    // outputCount: outputs the voice mixes into, 1 or 2, fixed for its life.
    explicit Voice(int outputCount);
    virtual ~Voice() = default;

    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // setSampleRate(sampleRate), then setBlockSize(blockSize); state idle. First error.
    virtual int reset();
    // A rate of 0 or below means kDefaultSampleRate. Sets the fade (10 ms) and the release
    // floor (15 ms).
    virtual int setSampleRate(float rate);
    // A size of 0 or below means kDefaultBlockSize.
    virtual int setBlockSize(int n);
    // Starts a note for control: startPitch, startFilter, startAmp, then held.
    virtual int start(const VoiceControl& control);
    // The fast stop used for stealing; returns the number of samples of fade still to render.
    virtual int cut();

    // Notifications: the record changed; a voice ignores a record it does not belong to.
    virtual void pitchChanged(const VoiceControl& control) {}
    virtual void panChanged(const VoiceControl& control) {}
    virtual void vibratoChanged(const VoiceControl& control) {}
    virtual void cutoffChanged(const VoiceControl& control) {}
    virtual void resonanceChanged(const VoiceControl& control) {}

    // 1 when the voice belongs to control and was released (see the .cpp for the key rule).
    int noteOff(const VoiceControl& control, int allNotes);
    // 1 when a note-off under the sustain pedal turned the voice into a pedal-held one.
    int holdBySustain(const VoiceControl& control);
    // 1 when a pedal-held voice of control was released.
    int releaseSustained(const VoiceControl& control);
    // 1 when a new note of control with this exclusive class (or, at 0 or below, this key) must
    // cut the voice.
    int matchesForCut(const VoiceControl& control, int exclusiveClass) const;
    // Adds the next n samples into outputs (one pointer per output, each may be null); 1 when
    // the voice is idle afterwards. inputs is ignored.
    int renderBlock(const float* const* inputs, float* const* outputs, int n);
    // renderBlock in two halves, so that a manager rendering several voices can run their
    // filters side by side: renderSource runs the pitch and filter stages (the filter joins
    // group) and answers whether the voice renders this block; after group.run, renderMix runs
    // the amplifier stage for such a voice and answers 1 when the voice is idle afterwards.
    bool renderSource(int n, FilterGroup& group);
    int renderMix(float* const* outputs, int n, bool rendering);

    int32_t state() const { return state_; }
    // The manager sets a stolen voice idle once its fade is rendered.
    void setIdle() { state_ = kVoiceIdle; }
    const VoiceControl* owner() const { return owner_; }
    uint8_t key() const { return key_; }
    int32_t exclusiveClass() const { return exclusiveClass_; }
    int32_t heldCount() const { return heldCount_; }
    int32_t outputCount() const { return outputCount_; }
    int32_t fadeSamples() const { return fadeSamples_; }
    int32_t releaseFloor() const { return releaseFloor_; }
    int32_t pitchFlags() const { return pitchFlags_; }
    int32_t ampFlags() const { return ampFlags_; }
    int32_t filterFlags() const { return filterFlags_; }
    float sampleRate() const { return sampleRate_; }
    int32_t blockSize() const { return blockSize_; }

protected:
    virtual void startPitch();
    virtual void releasePitch() {}
    virtual void renderPitch(int n) {}
    virtual void startAmp();
    virtual void releaseAmp() {}
    virtual void renderAmp(float* const* outputs, int n) {}
    virtual void startFilter();
    virtual void releaseFilter() {}
    virtual void renderFilter(int n, FilterGroup& group) {}

    bool keyConditionHolds(const VoiceControl& control) const;
    bool ownedBy(const VoiceControl& control) const { return owner_ == &control; }
    bool sounding() const { return state_ >= kVoiceStarting && state_ <= kVoiceSustained; }

    int32_t state_ = kVoiceIdle;
    const VoiceControl* owner_ = nullptr;
    int32_t outputCount_;
    uint8_t key_ = 0;
    uint8_t velocity_ = 0;
    int32_t heldCount_ = 0;
    int32_t pitchFlags_ = 0;
    int32_t exclusiveClass_ = -1;
    int32_t ampFlags_ = 0;
    int32_t fadeSamples_ = 0;
    int32_t releaseFloor_ = 0;
    int32_t filterFlags_ = 0;
    float sampleRate_ = kDefaultSampleRate;
    int32_t blockSize_ = kDefaultBlockSize;
};

} // namespace kv9
