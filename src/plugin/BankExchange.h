// The hand-over of SoundFont banks between the thread that loads them and the audio thread.
//
// A bank is parsed on the loading thread into a fresh file object, which is then published
// here. The audio thread takes it at the next block boundary and puts it into the voice
// manager's slot with exchangeFile, which first stops every voice reading the old bank; the old
// object comes back here and is deleted later on a host thread, when nothing reads it any more.
// An unload on the audio thread (the file parameter turned off, applied at a block's end) only
// empties the slot and hands the object back the same way. Nothing on the audio side allocates,
// frees, locks or waits: every hand-over is one atomic exchange of a pointer.
//
// While processing is stopped there is no audio thread to wait for, and the loading thread
// completes the same steps itself.
#pragma once

#include <atomic>

#include "soundfont/SoundFontFile.h"

namespace kv9 {

class VoiceManager;

// Objects handed back by the audio thread and not yet deleted. Between two collections the
// audio thread hands back at most two (the bank it replaced when it took a published one, and
// that one again when it is unloaded in the same stretch), since every publication collects
// first; the room for four leaves a margin, and the audio side never hands back without room.
constexpr int kRetiredBankCapacity = 4;

class BankExchange {
public:
    // Construction thread. `voices` owns the slot's object; `slot` is the file slot served.
    BankExchange(VoiceManager& voices, int slot);
    // Destruction thread, audio stopped: deletes the objects still waiting in either direction.
    // The object in the voice manager's slot belongs to the voice manager.
    ~BankExchange();

    BankExchange(const BankExchange&) = delete;
    BankExchange& operator=(const BankExchange&) = delete;

    // Construction thread: the object installed into the slot before processing started; the
    // host side reads presets from it until a bank is published.
    void setInstalled(SoundFontFile* object) { hostBank_.store(object, std::memory_order_release); }

    // Loading (host) thread. Hands `fresh` (already opened, or empty after a failed open) to
    // the audio thread; it is owned here from now on. Objects handed back earlier are deleted
    // first, and a request published before that the audio thread has not taken yet is
    // dropped (the newest request wins; an overtaken bank is deleted instead of being played).
    void publish(SoundFontFile* fresh);
    // Any thread (the file parameter may be turned off by automation on the audio thread; this
    // allocates and frees nothing). Asks the audio thread to empty the slot at its next block;
    // a later publish overtakes the request, a later request overtakes a bank not yet taken
    // (which is then deleted by the next host-thread call).
    void requestUnload();

    // What adoptPending did.
    enum class Adopted {
        nothing,  // no request waited (or no room yet to hand the old object back)
        bank,     // a loaded bank went into the slot
        empty,    // the object of a failed load went in: the slot holds no bank
        unloaded, // the slot was emptied
    };
    // Audio thread at a block boundary, or the host thread while processing is stopped. Carries
    // out the waiting request and hands the replaced object back. Allocates and frees nothing.
    Adopted adoptPending();

    // Audio thread (the application pass), or the host thread while processing is stopped.
    // Empties the slot: its voices stop, its object is handed back. False, changing nothing,
    // when there is no room to hand the object back (the caller asks again at its next pass).
    bool detach();

    // Host thread (never the audio thread). Deletes every object the audio thread handed back.
    void collect();

    // Host/editor thread. The bank the host side shows: the one published last (or installed),
    // null after it was unloaded and collected. Only the host thread deletes objects, in
    // collect, so the pointer stays valid on that thread between its own calls.
    SoundFontFile* hostBank() const { return hostBank_.load(std::memory_order_acquire); }

    // Any thread, for tests: a request waits for the audio thread.
    bool hasPending() const { return pending_.load(std::memory_order_acquire) != nullptr; }

private:
    // Audio side: a free place for a handed-back object (only the audio thread fills places,
    // only collect empties them, so a place found free stays free until it is used).
    int freeRetiredPlace() const;
    void retire(int place, SoundFontFile* object);

    VoiceManager& voices_;
    int slot_;
    // The waiting request: a fresh object, the unload mark, or null.
    std::atomic<SoundFontFile*> pending_{nullptr};
    // Objects an unload request overtook before the audio thread took them; only the audio
    // thread's hand-back places may be written there, so they wait in a place of their own
    // for the host thread (one is enough: each publish collects first).
    std::atomic<SoundFontFile*> overtaken_{nullptr};
    std::atomic<SoundFontFile*> retired_[kRetiredBankCapacity] = {};
    std::atomic<SoundFontFile*> hostBank_{nullptr};
};

} // namespace kv9
