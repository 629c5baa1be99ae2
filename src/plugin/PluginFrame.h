// The plug-in's own layer over AudioEffectX. It keeps the MIDI events the host delivers before a
// block, splits the block's rendering at each event's sample offset so that every event takes
// effect at its own sample, turns each event into a MidiMessage for the engine, and decides when
// parameter changes reach the engine: at once while processing is suspended, at the end of the
// next block while it runs.
#pragma once

#include "Capacities.h"
#include "midi/MidiMessage.h"
#include "vst/AudioEffect.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace kv9 {

class ProgramState;

class PluginFrame : public AudioEffectX {
public:
    // Construction thread. With a host: input and output counts set, unique ID 'kv09', and the
    // host asked for idle calls.
    PluginFrame(vst::audioMasterCallback host, int programs, int parameters, int inputs,
                int outputs);
    // Host thread (effClose). The base then deletes the editor.
    ~PluginFrame() override;

    // ---- AudioEffect operations the frame implements ----
    // Audio thread: queues the MIDI events of the coming block; answers 1.
    int processEvents(vst::VstEvents* events) override;
    // Audio thread: one block, split at the queued events' offsets.
    void process(float** inputs, float** outputs, int frames) override;
    void processReplacing(float** inputs, float** outputs, int frames) override;
    // Any thread: the frame part of a parameter change (editor, then application).
    void setParameter(int index, float value) override;
    // Host thread: re-applies every stored value; reached only for a valid program number.
    void setProgram(int program) override;
    int getProgram() override;
    void setProgramName(const char* name) override;
    void getProgramName(char* text) override;
    bool getProgramNameIndexed(int category, int index, char* text) override;
    bool copyProgram(int destination) override;
    // Host thread: processing starts (resume) or stops (suspend).
    void resume() override;
    void suspend() override;
    vst::intptr canDo(const char* text) override;
    bool getEffectName(char* text) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    int getVendorVersion() override;
    int getPlugCategory() override;
    // Host thread (GUI): the mouse wheel message goes to the editor when there is one.
    vst::intptr vendorSpecific(vst::int32 index, vst::intptr value, void* ptr, float opt) override;

    // ---- the frame's own operations, in this order ----
    // Audio thread: add `frames` samples to each non-null output pointer.
    virtual void renderAccumulate(float** inputs, float** outputs, int frames) {}
    // Audio thread: as above, but overwrite.
    virtual void renderReplacing(float** inputs, float** outputs, int frames) {}
    // Audio thread: one message at its sample position inside the block.
    virtual void handleMessage(const MidiMessage& message) {}
    // Host thread (setProgram): push every stored parameter value again.
    virtual void reapplyProgram() {}
    // Audio thread at block end while active, else the setParameter caller's thread: turn stored
    // parameter values that differ from the applied ones into engine actions.
    virtual void applyParameters() {}

    // Any thread. Whether the caller must be treated as the audio thread: it is inside a
    // process call right now, or processing runs and the caller is a thread that processed
    // blocks before (hosts apply automation on it just before the block). Such a caller may not
    // load, free, lock or wait. Reads atomics only; no system call.
    bool onAudioThread() const;

    // ---- state ----
    bool constructionFailed = false;      // the concrete plug-in could not be built; main looks
    ProgramState* programState = nullptr; // the one program; set by the concrete plug-in
    // Flags shared between the host's threads and the audio thread.
    std::atomic<int> loadingProgram{0}; // 1 while setProgram re-applies the stored values
    std::atomic<int> applyPending{0};   // a parameter changed while active
    std::atomic<int> applying{0};       // 1 while applyParameters runs
    std::atomic<int> active{0};         // 1 between resume and suspend
    int eventCount = 0;                 // queued events, 0..kEventQueueSize
    vst::VstMidiEvent eventQueue[kEventQueueSize];

protected:
    // Audio thread, at the start of every block before its events, with `applying` set: work
    // that belongs to a block boundary. Default: nothing.
    virtual void blockStarts() {}

    // Any thread but the audio thread. While processing is stopped, runs `work` at once with
    // `applying` set and answers true; once processing runs, runs nothing and answers false
    // (the caller leaves the work to the audio thread). The stopped-work lock is taken before
    // `active` is looked at, and resume waits for that lock, so work begun here ends before the
    // first block and never overlaps one. Host threads doing such work take turns.
    // A host may suspend while its audio thread is still inside a last block: the work waits
    // for that block to end, and a block that starts meanwhile leaves the engine alone (see
    // runBlock). Only this host thread waits; the audio thread never does.
    template <typename Work> bool whileStopped(Work&& work)
    {
        // Reached from inside a block (one the host runs while suspending): that block's own
        // end or the next block does the work.
        if (processingThread_.load(std::memory_order_acquire) == std::this_thread::get_id())
            return false;
        std::lock_guard<std::mutex> hold(stoppedWork_);
        if (active.load(std::memory_order_acquire) != 0) return false;
        stoppedWorkRunning_.store(1, std::memory_order_seq_cst);
        while (processingThread_.load(std::memory_order_seq_cst) != std::thread::id())
            std::this_thread::yield();
        {
            Applying scope(applying);
            work();
        }
        stoppedWorkRunning_.store(0, std::memory_order_release);
        return true;
    }

private:
    // Raises `applying` for its lifetime: every application (a block's start and end, work
    // done while stopped) runs inside one.
    struct Applying {
        explicit Applying(std::atomic<int>& flag) : flag(flag)
        {
            flag.store(1, std::memory_order_release);
        }
        ~Applying() { flag.store(0, std::memory_order_release); }
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;
        std::atomic<int>& flag;
    };

    template <bool Replacing> void runBlock(float** outputs, int frames);
    void runApplyParameters(int position);
    // Audio thread: remembers the calling thread among the threads that process.
    void markAudioThread();

    std::mutex stoppedWork_; // held by a host thread applying while processing is stopped
    // The two sides of the hand-shake between a block and work done while stopped: each thread
    // raises its own mark (the audio thread: its id while it is inside a block), then looks at
    // the other's.
    std::atomic<int> stoppedWorkRunning_{0};          // a host thread's stopped work runs or waits
    std::atomic<std::thread::id> processingThread_{}; // the thread inside a process call
    // Threads that processed blocks, filled round robin by the audio thread only.
    std::atomic<std::thread::id> audioThreads_[kAudioThreadMarks] = {};
    int nextAudioMark_ = 0;
};

} // namespace kv9
