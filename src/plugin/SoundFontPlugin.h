// The concrete plug-in: one object that is the host-facing frame, the engine and the file
// chooser at once. The engine is a base rather than a member so that the plug-in overrides its
// creation step and decides the concrete channel class (PluginChannel) and file class
// (SoundFontFileSlot).
//
// The plug-in owns its program state (every parameter value, the saved chunk), its list of
// recent files and the hand-over of banks to the audio thread. A bank is parsed on the thread
// that asks for it (for a load asked for on the audio thread: the plug-in's loader thread,
// BankLoader) and reaches the audio thread at a block boundary (BankExchange); the audio
// thread never opens, parses or frees a bank. Loads on different threads take turns on one
// lock. Parameter changes reach the engine on the audio thread at the end of the next block
// while processing runs, and at once while it is stopped.
//
// The editor (SoundFontEditor) is created in the constructor and lives as long as the plug-in;
// its window exists between the host's open and close. The plug-in asks it for the standby page
// on suspend and the panel on resume, the channel tells its activity display of MIDI activity
// (through ActivityLink, set from the editor's creation to its deletion), the file slot's
// messages go through its message box, and it reaches the plug-in through PluginEditorHost.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/SoundFontEngine.h"
#include "platform/FileChooser.h"
#include "plugin/ActivityLink.h"
#include "plugin/BankExchange.h"
#include "plugin/BankLoader.h"
#include "plugin/Parameters.h"
#include "plugin/PluginEditorHost.h"
#include "plugin/PluginFrame.h"
#include "plugin/RecentFiles.h"
#include "plugin/StateChunk.h"
#include "soundfont/LoadProgress.h"
#include "soundfont/SoundFontFileSlot.h"

namespace kv9 {

class SoundFontEditor;

// What main asks the engine for; each count is clamped by the class that uses it.
struct EngineSettings {
    int ports = 1;
    int channelsPerPort = 1;
    int rhythmMapsPerPort = 2;
    int polyphony = 64;
    int outputs = 2;
    int fileSlots = 1;
};

// Bytes the editor gives fileEntryText and programEntryText: "%d: " and a name of up to 127
// characters.
constexpr int kEntryTextSize = 144;

// effVendorSpecific with this index asks why the last load of file slot `value` failed: `ptr`
// receives the reason as the editor's message box shows it ("File Open Error", a line break,
// then the file name and what is wrong), NUL-terminated and at most `opt` bytes (opt is a
// byte count, 1 to 65536). The answer is 1 when a reason was written, 0 when the slot's last
// load succeeded (or none failed). Hosts that do not know the query never send it; kv9-render
// does, to say why a bank was refused.
constexpr vst::int32 kVendorLoadFailureIndex = vst::fourCC('k', 'v', '9', 'R');
// effVendorSpecific with this index (value and ptr unused) answers how far a bank load running
// now on any thread has come, 0 to 100 (percent), 0 while a load is asked for but not begun (a
// restore or a file change waiting for the loader thread), or -1 while none runs or waits. It
// reads atomics only, so a host may ask from any thread; kv9-render asks after effSetChunk,
// which leaves the load to the loader thread, until the answer is -1 (and draws its progress
// bar meanwhile).
constexpr vst::int32 kVendorLoadProgressIndex = vst::fourCC('k', 'v', '9', 'P');

// The host-facing operations resume, setSampleRate and setBlockSize share their names (but not
// their results) with the voice manager's; a class deriving from both could override neither.
// The frame side therefore forwards them to hooks of their own names.
class HostFrame : public PluginFrame {
public:
    using PluginFrame::PluginFrame;
    // Host thread.
    void setSampleRate(float rate) final { hostSetSampleRate(rate); }
    void setBlockSize(int frames) final { hostSetBlockSize(frames); }
    void resume() final { hostResume(); }

protected:
    virtual void hostSetSampleRate(float rate) { PluginFrame::setSampleRate(rate); }
    virtual void hostSetBlockSize(int frames) { PluginFrame::setBlockSize(frames); }
    virtual void hostResume() { PluginFrame::resume(); }
};

class SoundFontPlugin : public HostFrame,
                        public SoundFontEngine,
                        public FileChooser,
                        private FileSlotOwner {
public:
    // Construction thread. On failure `constructionFailed` is set and the object must be
    // destroyed; main does that and hands the host null. `observer`, when given (tests), is
    // told every action the parameter application takes on the part, after it was taken; it
    // must outlive the plug-in.
    SoundFontPlugin(vst::audioMasterCallback host, const EngineSettings& settings,
                    ParameterTarget* observer = nullptr);
    // Host thread (effClose), processing stopped. Bases are destroyed in the reverse order of
    // their construction: the file chooser part, the engine (voice manager, then channels and
    // rhythm maps), then the frame with the program state and the editor.
    ~SoundFontPlugin() override;

    // Construction thread: fills the channel table with PluginChannel and the file slots with
    // SoundFontFileSlot owned by this plug-in, then the engine's own creation step. Result code
    // as SoundFontEngine::create.
    int create() override;

    // Audio thread. A host that says it renders offline gets the bank a restore or a file
    // change asked for: the block first waits for the loader thread's work (offline has no
    // deadline). In real time the block plays at once, from the bank held until then.
    void process(float** inputs, float** outputs, int frames) override;
    void processReplacing(float** inputs, float** outputs, int frames) override;
    void renderAccumulate(float** inputs, float** outputs, int frames) override;
    void renderReplacing(float** inputs, float** outputs, int frames) override;
    void handleMessage(const MidiMessage& message) override;

    // Host thread. Rate and block size go to the voice manager as well.
    void hostSetSampleRate(float rate) override;
    void hostSetBlockSize(int frames) override;
    void setBlockSizeAndSampleRate(int frames, float rate) override;
    void hostResume() override;
    void suspend() override;
    bool getOutputProperties(int index, vst::VstPinProperties* properties) override;
    // Host thread (GUI). The mouse wheel (the frame's) and the host's display scale ('PreS',
    // 'AeCs', opt = scale) for the editor. Host thread: kv-9's own query of why the last load
    // failed (kVendorLoadFailureIndex, below).
    vst::intptr vendorSpecific(vst::int32 index, vst::intptr value, void* ptr, float opt) override;

    // ---- parameters ----
    // Any thread (host, editor, or the audio thread for automation). Stores the value, does the
    // immediate work of the file parameter, then the frame's part (editor, application). A
    // change of the file parameter from the host (its audio thread or any other) is only
    // recorded, and the plug-in's loader thread carries it out shortly after (the bank then
    // reaches the audio thread as every load does); the host never waits for a bank. The
    // editor's own changes (a user's load) and a program being re-applied load on their
    // thread. Loads on different threads take turns.
    void setParameter(int index, float value) override;
    // Any thread. The stored value; 0 for an index without a parameter. For the file
    // parameter, a change still waiting for the loader is answered (and saved by getChunk):
    // the host reads back what it asked for.
    float getParameter(int index) override;
    // Host thread. Texts of the parameter table; the label is empty.
    void getParameterName(int index, char* text) override;
    void getParameterDisplay(int index, char* text) override;
    void getParameterLabel(int index, char* text) override;
    bool canParameterBeAutomated(int index) override { return true; }
    // Host thread (setProgram): every used parameter set again from its stored value, then the
    // editor told every value.
    void reapplyProgram() override;
    // Audio thread at a block's end while processing runs, else the caller's thread.
    void applyParameters() override;

    // Host/editor thread. Loads the bank named by `path` (copied into the program state first;
    // null: the stored path) into file slot `slot`. The bank is parsed here and handed to the
    // audio thread, which puts it in at its next block (at once while processing is stopped).
    // 0, or the failure's code (the slot is then emptied and the file parameter turned off).
    int loadSoundFont(const char* path, int slot);
    // Editor thread: the user chose `path` for the slot. Loaded as loadSoundFont does, with the
    // user's messages; the bank held plays until the new one replaces it. The file parameter's
    // resulting value then reaches the editor and the host (automation).
    void openFileForUser(const char* path, int slot);
    // Host/editor thread. Stores `path` (at most kPathLength - 1 characters) as the slot's
    // path; nothing is loaded.
    void setFilePath(const char* path, int slot);
    // Host/editor thread. "<slot>: <file name>" while the slot holds a file, else "-----";
    // `text` holds kEntryTextSize bytes.
    void fileEntryText(char* text, int slot);
    // Host/editor thread. "<program>: <preset name>" of the slot's bank (bank LSB 0), or
    // "<program>: -----" when the slot is off or the preset is missing; `text` (kEntryTextSize
    // bytes) may be null. 0, or -1 when "-----" was used.
    int programEntryText(char* text, int drum, int bank, int program, int slot);
    // Editor thread. Calls `visit(bank, program, name)` for every preset of the slot's bank
    // (banks and programs 0 to 127, the drum presets when `drum` is above 0), in rising order.
    // Reads the loaded bank's unchanging data, never waiting for a load.
    template <class Visit> void forEachPreset(int drum, int slot, Visit&& visit)
    {
        const std::shared_ptr<const SoundFontBank> held = shownBankOf(slot);
        if (!held) return;
        char name[kBankNameLength];
        for (int bank = 0; bank < 128; ++bank)
            for (int program = 0; program < 128; ++program)
                if (held->parser().presetName(bank, 0, program, drum > 0 ? 1 : 0, name) == 0)
                    visit(bank, program, static_cast<const char*>(name));
    }
    // Editor thread. The loaded bank's name, copyright and comment (INAM, ICOP, ICMT), each
    // empty when the slot holds no bank or the bank has none.
    void bankInfo(int slot, std::string& name, std::string& copyright, std::string& comment);
    // Editor thread. The bank the editor shows for the slot (while its file parameter is on),
    // kept alive by the reference; null when there is none.
    std::shared_ptr<const SoundFontBank> shownBankOf(int slot);
    // Any thread. The program is sent to the channel again at the next application.
    void resendProgram(int channel);
    // Editor thread. True while the slot's bank is wanted but missing (the last load could not
    // open its file); `path` (kPathLength bytes, may be null) then receives the stored path.
    bool missingFile(int slot, char* path);
    // Editor thread, around the editor's own change of a file parameter: the loads it starts
    // were asked for by the user, and only they tell the user why a bank did not load.
    void beginUserLoad() { userLoadThread_.store(std::this_thread::get_id()); }
    void endUserLoad() { userLoadThread_.store(std::thread::id{}); }

    // ---- program and chunk ----
    // Host thread. Re-applies the stored program. When it has a bank to load and the host
    // answers the process level query, the whole re-application (the bank first, then every
    // value that follows it) is left to the loader thread and this returns at once; the bank
    // held plays until the new one is in. (A host that does not answer cannot tell the plug-in
    // when it renders offline, so there the bank loads here, as before.) A restore
    // asked for later replaces one still waiting or loading (the load running is stopped).
    // File requests made before it are dropped: the program decides.
    void setProgram(int program) override;
    // Host thread. The version 5 block, owned by the plug-in until the next call. Never waits
    // for a bank load.
    int getChunk(void** data, bool isPreset) override;
    // Host thread. Takes an accepted block (sizes and versions of StateChunk): the values are
    // stored at once (getParameter and getChunk answer them), then the program is re-applied
    // as setProgram does, its bank loaded on the loader thread; 0 when refused (nothing
    // changes, and a running load goes on).
    int setChunk(void* data, int size, bool isPreset) override;

    // Host thread (tests): replaces the editor and deletes the one it replaces. The part's
    // activity goes to the new one's display, if it has one; no flash is inside the old one when
    // it is deleted, also while processing runs.
    void setEditor(EffectEditor* newEditor) override;

    // Editor thread: the editor's window while it is open, null after it closed (the parent of
    // the file slot's messages).
    void setEditorWindow(void* window) { editorWindow_.store(window, std::memory_order_release); }

    // Host/editor thread (any thread but the audio thread). The list of recent banks, read
    // from the user's store at its first use (a host that only scans the plug-in never touches
    // the settings folder); null when there is no memory for it.
    RecentFiles* recentFiles();
    // Any thread, for tests: the loader thread runs (it is started by the first load or bank
    // path of an instance).
    bool loaderRunning() const { return loader_.running(); }
    // Any thread, for tests: the loader has carried out (or dropped) every request made so far.
    bool loaderIdle() const { return loader_.idle(); }
    // Any thread, atomics only: no restore or file change waits for the loader thread or is
    // being carried out there. (While the loader does not run, requests are carried out on the
    // thread that makes them, and this is true.)
    bool loadSettled() const
    {
        return !loader_.running() || settledSerial_.load(std::memory_order_acquire) ==
                                         requestSerial_.load(std::memory_order_acquire);
    }
    // Host/editor thread: the bank object the host side shows (null while none is held).
    SoundFontFile* hostBank() const { return bankExchange_.hostBank(); }
    // Any thread: a running load stops at its next check (a newer choice or a close replaces
    // it); it fails with Result::cancelled and tells nobody.
    void cancelLoad() { loadProgress_.cancel(); }
    // Any thread: how far the running (or last) load has come, 0 to LoadProgress::kWhole.
    int loadPermille() const { return loadProgress_.permille(); }
    // Any thread: the running load's progress in percent, 0 while the loader has work waiting,
    // -1 while no load runs or waits.
    int loadingPercent() const
    {
        if (loadRunning_.load(std::memory_order_acquire)) return loadProgress_.permille() / 10;
        return loadSettled() ? -1 : 0;
    }
    // Any thread, for tests: a loaded bank still waits for the audio thread.
    bool bankPending() const { return bankExchange_.hasPending(); }

    // The rate and block size the sound side runs at: the host's values, or kDefaultSampleRate
    // when the host gives no rate above 0 and kDefaultBlockSize when it gives a negative block
    // size.
    float engineSampleRate() const { return engineRate; }
    int engineBlockSize() const { return engineFrames; }

private:
    // What the application pass acts on: the part's channel and the engine.
    class Target final : public ParameterTarget {
    public:
        Target(SoundFontPlugin& plugin, ParameterTarget* observer)
            : plugin(plugin), observer(observer)
        {
        }
        void controlChange(int controller, int value) override;
        void programChange(int program) override;
        void setPolyphony(int voices) override;
        void closeFile(int slot) override;
        void setOutputBus(int bus) override;
        void assignRhythmPart(int map) override;
        void setFileOfSlot(int slot) override;
        void setVelocitySenseDepth(int depth) override;
        void setVelocitySenseOffset(int offset) override;
        // The slot was emptied by an unload request; only the observer is told.
        void closed(int slot)
        {
            if (observer != nullptr) observer->closeFile(slot);
        }

    private:
        SoundFontPlugin& plugin;
        ParameterTarget* observer;
    };

    // FileSlotOwner, on the loading thread. Only a load the user started in the editor shows
    // a message: one for a restore, for automation (the loader thread, the audio thread's
    // wish) or for an offline host would hold a thread nobody may be there to release.
    bool hasEditor() const override
    {
        return getEditor() != nullptr &&
               userLoadThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }
    void* editorWindow() const override { return editorWindow_.load(std::memory_order_acquire); }
    void showMessage(const char* message) override;

    // Host thread, loads held: the file parameter's immediate work.
    void setFileParameter(float value);
    // Any thread: the file parameter's change, left to the loader thread.
    void deferFileParameter(float value);
    // Loader thread: the restore waiting (if any), then the last file change recorded after it.
    void carryOutRequests();
    // Loader thread (or a host thread when the loader cannot run): the last change the audio
    // thread recorded.
    void carryOutFileRequest();
    // Host thread, load lock held: the stored program is re-applied on the loader thread
    // (false: the loader cannot run, and the caller re-applies it itself).
    bool queueRestore();
    // Host thread, before taking the load lock for a restore: a running load (on any thread)
    // stops at its next check, and one the loader begins before the caller has the lock stops
    // at once; the caller lowers restoresWaiting_ again once it holds the lock.
    void supersedeLoads();
    // Re-applies the stored program on this thread, loading its bank here.
    void reapplyHere(int program);
    // Audio thread: waits for the loader's work when the host renders offline.
    void awaitLoadsOffline();
    // Host thread: the host answers the process level query, so a block of an offline render
    // can wait for the loader. Only such a host gets its restores and file changes carried out
    // in the background; for another one they load on its thread, as its export needs.
    bool hostTellsOffline();
    // Any thread: the file value the newest change waiting for the loader asked for; false
    // when none waits.
    bool fileWish(float& value) const;
    // Host thread: the loader runs from the moment the instance has a bank path.
    void startLoaderForPath();
    // The mode parameters 109 to 111 that differ from their applied copies, into the engine.
    void applyModes();
    // Hands a freshly opened slot object to the audio thread; completes at once while
    // processing is stopped.
    void handOver(SoundFontFileSlot* fresh);
    // Audio thread at a block boundary (a host thread while stopped), with the frame's applying
    // flag set: a published bank goes into the slot (or the slot is emptied), and the program
    // is sent again at once so the block's notes play from the new bank.
    void takePublishedBank();
    void blockStarts() override { takePublishedBank(); }
    // Host thread: what the audio thread left for a host thread is done while processing is
    // stopped (a published bank put in).
    void takePublishedBankWhileStopped()
    {
        whileStopped([this] { takePublishedBank(); });
    }
    // Host thread (never the audio thread): objects the audio thread handed back are deleted,
    // unless a load is running (the loader thread collects itself, and the banks it could
    // delete are the ones the host side reads under the same lock).
    void collectBanks();

    // Holds the load lock. When the outermost hold of a thread lets go, the bank its loads put
    // in last is added to the recent files, outside the lock: the store's disk writes never
    // hold up another load or the editor.
    class LoadHold {
    public:
        explicit LoadHold(SoundFontPlugin& plugin);
        ~LoadHold();
        LoadHold(const LoadHold&) = delete;
        LoadHold& operator=(const LoadHold&) = delete;

    private:
        SoundFontPlugin& plugin_;
    };
    // Loading thread: what the failure query answers from now on (nothing after a good load).
    void noteLoadFailure(int result, const char* path, const char* detail);
    // Host thread, load lock held: the stored path as the editor shows it.
    void showPath();

    Target target_;
    StateChunk chunk_;
    std::mutex chunkBytes_; // getChunk's bytes, for hosts that save on two threads at once
    // Held (through LoadHold) by every load and by what writes the stored path or the bank the
    // host side shows: setFileParameter, loadSoundFont, setFilePath, setProgram and the chunk
    // calls. Recursive, as a restore loads its bank inside setProgram. Never taken on the audio
    // thread, nor by the editor's reads (the entry texts read shownPath_ and shownBank_).
    std::recursive_mutex loading_;
    int loadDepth_ = 0;                    // under loading_: holds of the holding thread
    char recentPending_[kPathLength] = {}; // under loading_: a loaded bank for the recent files
    // What the editor reads without the load lock: the stored path and the bank loaded last
    // (its data never changes). Held only to copy them; never while loading or writing.
    std::mutex shownMutex_;
    char shownPath_[kPathLength] = {};
    std::string loadFailure_; // why the last load failed; empty after a good one
    std::shared_ptr<const SoundFontBank> shownBank_;
    std::mutex recentFilesCreation_;
    std::unique_ptr<RecentFiles> recentFiles_; // read from its store when first needed
    BankExchange bankExchange_;
    // The thread that re-applies a program now (setProgram); its own file loads run at once even
    // when a host calls setProgram on a thread that also processes.
    std::atomic<std::thread::id> restoringThread_{};
    std::atomic<float> fileRequest_{0.0f};   // the file value asked for last (loader's work)
    std::atomic<bool> fileTurnedOff_{false}; // an off was asked for since the last carried out
    // Counts the audio thread's file requests. A restore (setProgram) notes the count it saw,
    // under the load lock; the loader carries out a request only when one came after that, so
    // automation made before a restore never undoes what the restore loaded or left off.
    std::atomic<std::uint32_t> fileRequestCount_{0};
    // Written under loading_; read without it to tell whether a request waits (fileWish).
    std::atomic<std::uint32_t> fileRequestsRestoredOver_{0};
    // Restores left to the loader: each one queued counts restoreQueued_ up; the loader
    // re-applies the stored program (the newest state) when it differs from restoreDone_, so
    // restores queued one after another are carried out once. A restore on a host thread
    // counts itself in restoresWaiting_ from before it takes the load lock until it holds it;
    // meanwhile no load on the loader thread goes on.
    std::uint32_t restoreQueued_ = 0; // under loading_
    std::uint32_t restoreDone_ = 0;   // under loading_
    std::atomic<int> restoresWaiting_{0};
    // Every piece of work left to the loader raises requestSerial_; the loader stores the serial
    // it saw before its work as settledSerial_ when the work is done.
    std::atomic<std::uint32_t> requestSerial_{0};
    std::atomic<std::uint32_t> settledSerial_{0};
    // The last load of the slot failed because the file could not be opened (missing): the
    // program still wants it, and the saved state says so.
    std::atomic<bool> bankMissing_{false};
    // The running load's progress and its cancel switch (loads take turns, so one serves them
    // all); closing_ is raised first thing in the destructor, so no load starts after it.
    LoadProgress loadProgress_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> loadRunning_{false}; // a bank is being parsed now (on any thread)
    BankLoader loader_; // stopped first thing in the destructor, before anything it uses goes
    // The editor the plug-in made (null after a test replaced it); deleted by the frame. The
    // part's channel reaches its activity display through activity_, set from its creation
    // until just before it is deleted.
    SoundFontEditor* editor_ = nullptr;
    ActivityLink activity_;
    std::atomic<void*> editorWindow_{nullptr};
    std::atomic<std::thread::id> userLoadThread_{}; // the editor's thread during a user's load
    PluginEditorHost editorHost_{*this};
    float engineRate = kDefaultSampleRate;
    // The rate a bank being loaded resolves its presets for: the engine's, readable on the
    // loader thread while a host thread changes it.
    std::atomic<float> presetRate_{kDefaultSampleRate};
    int engineFrames = kDefaultBlockSize;
};

} // namespace kv9
