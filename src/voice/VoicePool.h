// The generic half of the voice manager: a fixed array of voices, the free, active and released
// lists, polyphony, allocation and stealing with a 10 ms fade ring (the stolen voices' deferred
// fades in DeferredFades), and block rendering.
#pragma once

#include <cstdint>
#include <memory>

#include "Capacities.h"
#include "voice/DeferredFades.h"
#include "voice/FilterGroup.h"
#include "voice/Voice.h"
#include "voice/VoiceControl.h"
#include "voice/VoiceList.h"

namespace kv9 {

class VoicePool {
public:
    // Host thread. maxVoices is limited to 1..kMaxVoices, outputCount to 1..kOutputCount.
    VoicePool(int maxVoices, int outputCount);
    virtual ~VoicePool();

    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;

    // Host thread, audio stopped: creates what is missing (voices, rings), sets polyphony, rate
    // and block size, and empties the fade ring.
    virtual int resume();
    // Host thread, audio stopped. A rate of 0 or below means kDefaultSampleRate. A real change
    // of rate stops every voice at once (their times and pitch steps belong to the old rate).
    virtual int setSampleRate(float rate);
    // Host thread, audio stopped. A size of 0 or below means kDefaultBlockSize.
    virtual int setBlockSize(int n);
    // Audio thread. The pool has no presets.
    virtual int selectPreset(VoiceControl& control, int bank, int bankLsb, int program)
    {
        return 0;
    }
    // Audio thread: starts a voice for the note in control (the key, velocity and held count).
    virtual int noteOn(const VoiceControl& control);
    // Audio thread: releases control's voices of the key in control. previousKey (255: none) is
    // the key a mono channel returns to; the pool ignores it.
    virtual int noteOff(VoiceControl& control, int previousKey);

    // Host or audio thread between render slices: n >= 0 uses min(n, maxVoices) voices, n < 0
    // keeps the current number (all voices the first time). Every voice falls silent at once.
    int setPolyphony(int n);

    // Audio thread, between render slices; control is the channel's record.
    int allNotesOff(const VoiceControl& control);     // release held and pedal-held voices
    void silenceChannel(const VoiceControl& control); // cut every voice with a 10 ms fade
    void sustainNoteOff(const VoiceControl& control); // a note-off while the pedal is down
    void pedalUp(const VoiceControl& control);        // release the pedal-held voices
    void broadcastPitch(const VoiceControl& control);
    void broadcastPan(const VoiceControl& control);
    void broadcastCutoff(const VoiceControl& control);
    void broadcastResonance(const VoiceControl& control);
    void broadcastVibrato(const VoiceControl& control);

    // Audio thread: adds (render) or writes (renderReplacing) n samples into outputs, one pointer
    // per output (each may be null). n must not exceed the block size. inputs is ignored.
    void render(const float* const* inputs, float* const* outputs, int n);
    void renderReplacing(const float* const* inputs, float* const* outputs, int n);

    // At most `limit` stolen voices (0..kMaxFadingVoices, as far as spare voices exist) fade
    // over the slices that follow their steal; beyond it a steal renders the whole fade at once.
    // The samples are the same either way. Host thread, or audio thread between slices.
    void setDeferredFadeLimit(int limit);
    // Stolen voices still fading over the coming slices. Audio thread (or host while stopped).
    int fadingCount() const { return fades_.count(); }

    int polyphony() const { return polyphony_; }
    int maxVoices() const { return maxVoices_; }
    int outputCount() const { return outputCount_; }
    float sampleRate() const { return sampleRate_; }
    int blockSize() const { return blockSize_; }
    int fadeLength() const { return fadeLength_; }
    int fadePosition() const { return fadePosition_; }
    bool fadeActive() const { return fadeActive_ != 0; }
    const VoiceList& freeList() const { return freeList_; }
    const VoiceList& activeList() const { return activeList_; }
    const VoiceList& releasedList() const { return releasedList_; }
    Voice* voice(int index) const
    {
        return index >= 0 && index < maxVoices_ ? voices_[index] : nullptr;
    }

protected:
    // The free voice for a new note of control, or a stolen one; -1 with polyphony 0.
    int allocate(const VoiceControl& control);
    // Cuts voice index, renders its fade into the ring and sets it idle.
    void steal(int index);
    // Before a voice renders as member slot (0..FilterGroup::kCapacity - 1) of a group: the
    // voice gets that slot's scratch buffers. The pool's own voices need none.
    virtual void useScratchSlot(int index, int slot) {}
    // Host thread (resume): a voice of the pool's own kind that takes a stolen voice's place in
    // its slot while the stolen one fades; null (the pool's own answer): no spares, a steal
    // renders its whole fade at once.
    virtual Voice* createSpareVoice() { return nullptr; }
    // The object in slot index was exchanged for a spare (audio thread).
    virtual void voiceReplaced(int index) {}
    // Before a fading voice, which has left its slot, renders a piece of its tail as member
    // slot (0..FilterGroup::kCapacity - 1) of a group (audio thread): the voice gets that
    // slot's scratch buffers.
    virtual void prepareFadingVoice(Voice* voice, int slot) {}
    // Renders the rest of every fading voice's tail into the ring now, in the order they were
    // stolen, and returns them to the spares: the ring then holds what it would hold had each
    // steal rendered its fade at once. Before anything that resets voices or scratch buffers or
    // takes away the sample data they read. Audio thread, or host thread while audio is stopped.
    void flushFades();
    // Steals every voice of list matching pred, moving it to the free list.
    template <typename Pred> void stealMatching(VoiceList& list, Pred pred);
    // Moves the voices of activeList for which pred holds to releasedList.
    template <typename Pred> int releaseMatching(Pred pred);

    int32_t outputCount_;
    int32_t polyphony_ = -1;
    int32_t maxVoices_;
    Voice* voices_[kMaxVoices] = {};
    VoiceList freeList_;
    VoiceList activeList_;
    VoiceList releasedList_;
    float sampleRate_ = kDefaultSampleRate;
    int32_t blockSize_ = kDefaultBlockSize;
    float* outputs_[kOutputCount] = {};

private:
    template <bool Replacing> void renderSlice(float* const* outputs, int n);
    // The voices of the slice, held then released, into members_.
    void collectMembers();
    // Runs the source stages of the count members from first on, their filters joining filters.
    void startGroup(int first, int count, int n, FilterGroup& filters);
    // Renders the members' slice and frees the voices that fell idle. joined < 0: the first
    // group starts here; otherwise its source stages and filters have already run.
    void renderVoices(int n, int joined);
    // Adds up to `samples` of v's fade into the ring from ring position `position` on (both
    // advanced); true when the voice fell idle.
    bool renderTail(Voice* v, int32_t& samples, int32_t& position);
    // Host thread: fading voices return to the spares without rendering (the ring is cleared).
    void dropFades();
    template <typename F> void forEachSpare(F&& f);

    // The ring as the deferred fades see it, its rings' pointers in channels.
    FadeRing fadeRing(float** channels) const;
    // The hooks of the deferred fades, with the pool as their context.
    static Voice* makeSpare(void* pool);
    static void prepareFading(void* pool, Voice* voice, int slot);

    // Every voice object the pool owns is in exactly one place: a slot of voices_, or a spare
    // or fading voice of fades_.
    DeferredFades fades_;

    // The slice's voices as renderVoices goes through them, and whether the members of the
    // group being rendered render this slice.
    int32_t members_[kMaxVoices] = {};
    int32_t memberCount_ = 0;
    bool rendering_[kMaxVoices] = {};

    std::unique_ptr<float[]> fadeRing_[kOutputCount];
    float ringRate_ = 0.0f; // the rate the rings were sized for
    int32_t fadeLength_ = 0;
    int32_t fadePosition_ = 0;
    int32_t fadeActive_ = 0;
};

template <typename Pred> void VoicePool::stealMatching(VoiceList& list, Pred pred)
{
    for (int i = 0; i < list.count();) {
        const int index = list[i];
        if (pred(voices_[index])) {
            steal(index);
            list.removeAt(i);
            freeList_.push(index);
        } else {
            ++i;
        }
    }
}

} // namespace kv9
