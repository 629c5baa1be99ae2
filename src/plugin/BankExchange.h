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
    // first, and a bank published before that the audio thread has not taken yet is deleted
    // instead of being played.
    void publish(SoundFontFile* fresh);

    // Audio thread at a block boundary, or the host thread while processing is stopped. Puts
    // the published bank, if any, into the slot and hands the replaced object back. Returns
    // true when a bank was put in; `holdsBank` then tells whether it holds a loaded bank (the
    // program must be sent again). Allocates and frees nothing.
    bool adoptPending(bool& holdsBank);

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

    // Any thread, for tests: a published bank waits for the audio thread.
    bool hasPending() const { return pending_.load(std::memory_order_acquire) != nullptr; }

private:
    // Audio side: a free place for a handed-back object (only the audio thread fills places,
    // only collect empties them, so a place found free stays free until it is used).
    int freeRetiredPlace() const;
    void retire(int place, SoundFontFile* object);

    VoiceManager& voices_;
    int slot_;
    std::atomic<SoundFontFile*> pending_{nullptr};
    std::atomic<SoundFontFile*> retired_[kRetiredBankCapacity] = {};
    std::atomic<SoundFontFile*> hostBank_{nullptr};
};

} // namespace kv9
