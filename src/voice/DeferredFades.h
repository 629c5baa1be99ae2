// The fades of stolen voices deferred over the slices after their steals. A stolen voice leaves
// its slot to a spare voice (so the slot takes the new note at once) and renders its 10 ms tail
// in the very pieces a steal rendering at once would use, each piece when the fade ring first
// needs part of it, into a tail store of its own, from which every slice adds its part into the
// ring. The samples are the same as a steal rendering its whole fade at once, whatever the
// slices. VoicePool owns one and the ring they play into.
#pragma once

#include <cstdint>
#include <memory>

#include "Capacities.h"
#include "voice/Voice.h"

namespace kv9 {

// The fade ring the tails play into, as the pool holds it for one call.
struct FadeRing {
    float* const* channels; // outputCount rings of length samples
    int outputCount;
    int32_t length;
    int32_t position; // where the samples of the next slice start
    int blockSize;    // the longest piece a voice renders at once
};

class FilterGroup;

class DeferredFades {
public:
    // Called before a fading voice, which has left its slot, renders a piece of its tail as
    // member slot (0..FilterGroup::kCapacity - 1) of a render group.
    using Prepare = void (*)(void* context, Voice* voice, int slot);

    DeferredFades() = default;
    ~DeferredFades();
    DeferredFades(const DeferredFades&) = delete;
    DeferredFades& operator=(const DeferredFades&) = delete;

    // Host thread: the spares, made once by make(context) until it answers null or
    // kMaxFadingVoices exist.
    void makeSpares(Voice* (*make)(void*), void* context);
    bool sparesMade() const { return sparesMade_; }
    int spareCount() const { return spareCount_; }
    Voice* spare(int i) const { return spares_[i]; }

    // Host thread: stores for kMaxFadingVoices tails of outputCount x fadeLength samples where
    // spares exist, else none. Result 0 or Result::blockAllocationFailed.
    int sizeStores(int32_t fadeLength, int outputCount);
    bool hasStores() const { return tailStore_ != nullptr; }

    // At most limit (0..kMaxFadingVoices) fades are deferred at a time.
    void setLimit(int limit);
    int limit() const { return limit_; }
    // Fades still to play, in the order of their steals.
    int count() const { return count_; }

    // Audio thread: defers the fade of v (samples of tail, starting at ring position position)
    // and answers the spare that takes its slot, or null (no spare, store or room: the caller
    // renders the fade at once).
    Voice* defer(Voice* v, int32_t samples, int32_t position);
    // Audio thread: adds the tails' next n samples into the ring from ring.position on, and
    // returns the voices whose tails ended to the spares.
    void render(const FadeRing& ring, int n, Prepare prepare, void* context);
    // render in three steps, so that tails can run their filters in a group of held voices:
    // renderApart picks at most `room` tails whose next n samples are exactly one piece of n
    // samples to render with that group, renders the other tails' pieces and answers the
    // number picked; startJoined runs the picked tails' source stages into group, as members
    // firstSlot on; after group.run, finishJoined mixes them into their stores and adds every
    // tail's n samples into the ring, as render does.
    int renderApart(const FadeRing& ring, int n, int room, Prepare prepare, void* context);
    void startJoined(int firstSlot, int n, FilterGroup& group, Prepare prepare, void* context);
    void finishJoined(const FadeRing& ring, int n);
    // Renders the rest of every tail into the ring now, in the order of their steals, and
    // returns the voices to the spares.
    void flush(const FadeRing& ring, Prepare prepare, void* context);
    // Host thread: the fading voices return to the spares without rendering (the caller clears
    // the ring).
    void drop();

private:
    struct Fading {
        Voice* voice;
        int32_t total;         // samples of the whole tail
        int32_t rendered;      // samples rendered into the store
        int32_t played;        // samples added into the ring
        int32_t piecePosition; // ring position the next piece would start at
        int32_t store;         // place in tailStore_
        bool idle;             // the voice fell idle: nothing after `rendered`
        bool joined;           // its next piece renders in a group of held voices
        bool sourced;          // the joined piece's source stage ran
    };
    // Renders pieces until upTo[i] samples of fade i's tail are in its store. Fades whose next
    // pieces have the same length render them as one group, their filters side by side.
    void renderAhead(const FadeRing& ring, const int32_t* upTo, Prepare prepare, void* context);
    // Renders the next piece (piece samples) of the count fades of members as one group.
    void renderGroup(const FadeRing& ring, const int32_t* members, int count, int piece,
                     Prepare prepare, void* context);
    // The length of f's next piece.
    static int pieceOf(const FadeRing& ring, const Fading& f);
    // Adds the tail's samples played..upTo into the ring from ring position `position` on.
    void addTail(const FadeRing& ring, Fading& f, int32_t upTo, int32_t position) const;
    float* tailOf(int32_t store, int output) const;
    // The voice of a finished fade back to the spares.
    void retire(const Fading& f);

    // Every voice object here is in exactly one place: spares_ or fading_.
    Voice* spares_[kMaxFadingVoices] = {};
    int32_t spareCount_ = 0;
    bool sparesMade_ = false;
    Fading fading_[kMaxFadingVoices] = {};
    int32_t count_ = 0;
    bool storeTaken_[kMaxFadingVoices] = {};
    // kMaxFadingVoices stores of storeOutputs_ x storeLength_ samples.
    std::unique_ptr<float[]> tailStore_;
    int32_t storeLength_ = 0;
    int storeOutputs_ = 0;
    int32_t limit_ = kMaxFadingVoices;
};

} // namespace kv9
