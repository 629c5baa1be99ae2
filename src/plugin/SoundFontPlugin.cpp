#include "plugin/SoundFontPlugin.h"

#include "Capacities.h"
#include "editor/SoundFontEditor.h"
#include "midi/Controllers.h"
#include "plugin/PluginChannel.h"
#include "plugin/ProgramState.h"
#include "soundfont/RegionSet.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/Streams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace kv9 {

namespace {
constexpr char kEmptyEntry[] = "-----";
// After the file name of a bank that is wanted but missing.
constexpr char kMissingMark[] = "(missing)";
// The host's display scale: effVendorSpecific with index 'PreS', value 'AeCs', opt = scale.
constexpr vst::int32 kVendorScaleIndex = vst::fourCC('P', 'r', 'e', 'S');
constexpr vst::intptr kVendorScaleValue = vst::fourCC('A', 'e', 'C', 's');
// A warning with a single OK button, the file slot's message box style.
constexpr int kMessageWarningOk = 0x30;

// Used parameters in the order a program is re-applied.
// clang-format off
constexpr int kReapplyOrder[] = {
    kParamPoly, kParamIgnoreBank, kParamFile, kParamChannel,
    kParamTune, kParamKey, kParamVolume, kParamPan,
    kParamBus, kParamType, kParamBank, kParamBankLsb,
    kParamProgram, kParamBendRange, kParamPortamentoTime, kParamPortamentoSwitch,
    kParamMono, kParamVelocityDepth, kParamVelocityOffset, kParamCutoff,
    kParamResonance, kParamAttack, kParamDecay, kParamRelease,
    kParamSustain, kParamAttack2, kParamDecay2, kParamRelease2,
    kParamSustain2, kParamVibratoRate, kParamVibratoDepth, kParamVibratoDelay,
    kParamOscillatorMode, kParamAmpMode, kParamFilterMode};
// clang-format on
} // namespace

SoundFontPlugin::SoundFontPlugin(vst::audioMasterCallback host, const EngineSettings& settings,
                                 ParameterTarget* observer)
    // 1. The frame: one program, the parameters, no inputs, the outputs.
    : HostFrame(host, kProgramCount, kParameterCount, 0, kOutputCount),
      // 2. The engine bases and the file chooser base.
      SoundFontEngine(settings.ports, settings.channelsPerPort, settings.rhythmMapsPerPort,
                      settings.polyphony, settings.outputs, settings.fileSlots),
      FileChooser(), target_(*this, observer), bankExchange_(*this, 0),
      loader_([this] { carryOutRequests(); }, active)
{
    // 3. Flags.
    canProcessReplacing(true);
    hasVu(false);
    hasClip(false);
    isSynth(true);
    programsAreChunks(true);

    // 4. A missing preset leaves the part silent rather than playing another one.
    RegionSet::setPresetFallback(false);

    // 5. The engine's creation step; it fills the channel table and the file slots with this
    //    plug-in's classes.
    if (create() != 0) {
        constructionFailed = true;
        return;
    }
    bankExchange_.setInstalled(file(0));

    // 6. The program state with its defaults.
    programState = new (std::nothrow) ProgramState();
    if (programState == nullptr) {
        constructionFailed = true;
        return;
    }
    programState->setDefaults();

    // 7. Every stored value applied once.
    setProgram(0);

    // 8. The editor; its window is made only when the host opens it.
    auto* editor = new (std::nothrow) SoundFontEditor(this, editorHost_);
    if (editor == nullptr) {
        constructionFailed = true;
        return;
    }
    HostFrame::setEditor(editor);
    editor_ = editor;
    activity_.set(editor);

    // 9. The file chooser's filters "Soundfont 2(*.sf2)" / "*.sf2" and "All Files(*.*)" / "*.*"
    //    and the default extension "sf2".
    setUpForSoundFonts();
}

SoundFontPlugin::~SoundFontPlugin()
{
    // A load running on any thread stops at its next check, and none starts after this; the
    // loader then ends before anything it uses goes.
    closing_.store(true);
    loadProgress_.cancel();
    loader_.stop();
    // A host that closes the plug-in with its window still open: the window goes first, while
    // everything it shows still exists.
    if (EffectEditor* editor = getEditor()) editor->close();
    // The frame deletes the editor: no flash may still be inside it.
    activity_.clear();
    // Processing has stopped: whatever the audio thread handed back goes now (the exchange's
    // own destructor releases the rest; the frame deletes the program state).
    collectBanks();
}

void SoundFontPlugin::setEditor(EffectEditor* newEditor)
{
    if (newEditor != getEditor()) {
        // The frame deletes the editor it replaces: the part lets go of its display first.
        activity_.clear();
        editor_ = nullptr;
    }
    HostFrame::setEditor(newEditor);
    // An editor a test puts in the plug-in's place is told of activity when it can show it.
    if (editor_ == nullptr) activity_.set(dynamic_cast<ActivityDisplay*>(newEditor));
}

RecentFiles* SoundFontPlugin::recentFiles()
{
    // Made once, by whichever thread asks first; the list guards its own entries.
    std::lock_guard<std::mutex> hold(recentFilesCreation_);
    if (!recentFiles_) {
        try {
            recentFiles_ = std::make_unique<RecentFiles>(RecentFiles::Store::user);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return recentFiles_.get();
}

int SoundFontPlugin::create()
{
    // The plug-in's classes go into every empty slot first; the engine's own step then finds
    // them filled.
    for (int p = 0; p < MidiEngine::portCount; ++p)
        for (int c = 0; c < channelsPerPort; ++c) {
            if (channels[p][c] != nullptr) continue;
            channels[p][c] =
                new (std::nothrow) PluginChannel(p, c, *this, outputCount(), *this, activity_);
            if (channels[p][c] == nullptr) return Result::outOfMemory;
        }
    for (int f = 0; f < fileCount(); ++f) {
        if (file(f) != nullptr) continue;
        auto* slot = new (std::nothrow) SoundFontFileSlot();
        if (slot == nullptr) return Result::outOfMemory;
        slot->setOwner(this);
        installFile(f, slot);
    }
    return SoundFontEngine::create();
}

// ---- audio ----------------------------------------------------------------------------------

void SoundFontPlugin::process(float** inputs, float** outputs, int frames)
{
    awaitLoadsOffline();
    HostFrame::process(inputs, outputs, frames);
}

void SoundFontPlugin::processReplacing(float** inputs, float** outputs, int frames)
{
    awaitLoadsOffline();
    HostFrame::processReplacing(inputs, outputs, frames);
}

void SoundFontPlugin::awaitLoadsOffline()
{
    // Atomics only while nothing waits: the host is asked only when a load is pending.
    if (loadSettled() || closing_.load(std::memory_order_acquire)) return;
    if (callHost(vst::audioMasterGetCurrentProcessLevel) != vst::kVstProcessLevelOffline) return;
    // Offline: the block renders what the restore asked for, however long its load takes. The
    // loader needs nothing of this thread (it hands the bank over to the block below), and a
    // closing plug-in stops it, so the wait ends.
    while (!loadSettled() && !closing_.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The frame has cut the host block at its events; the voice pool cuts each piece further to
// its block size (a host may send longer blocks than it announced).
void SoundFontPlugin::renderAccumulate(float** inputs, float** outputs, int frames)
{
    VoiceManager::render(nullptr, outputs, frames);
}

void SoundFontPlugin::renderReplacing(float** inputs, float** outputs, int frames)
{
    VoiceManager::renderReplacing(nullptr, outputs, frames);
}

void SoundFontPlugin::handleMessage(const MidiMessage& message)
{
    routeMessage(message);
}

void SoundFontPlugin::takePublishedBank()
{
    const BankExchange::Adopted adopted = bankExchange_.adoptPending();
    if (adopted == BankExchange::Adopted::nothing || programState == nullptr) return;
    ProgramState& state = *programState;
    const bool slotSelected = fileSlotOf(state.value(kParamBankLsb)) == 0;
    if (adopted == BankExchange::Adopted::unloaded) {
        // The bank is gone: every voice is silenced, and the program is sent again (to an empty
        // slot) when bank LSB names it.
        target_.closed(0);
        target_.setPolyphony(-1);
        if (slotSelected) {
            target_.controlChange(midi::cc::kAllSoundOff, 0);
            state.rearm(kParamProgram);
        }
    } else if (adopted == BankExchange::Adopted::bank && slotSelected) {
        // The region set was emptied with the old bank: the program is selected again from the
        // new one before the block's notes arrive.
        state.rearm(kParamProgram);
    }
    applyParameters();
}

void SoundFontPlugin::collectBanks()
{
    std::unique_lock<std::recursive_mutex> hold(loading_, std::try_to_lock);
    if (!hold.owns_lock()) return;
    bankExchange_.collect();
    // The slot was emptied and its object deleted: the editor lets go of the bank too.
    if (bankExchange_.hostBank() == nullptr) {
        std::lock_guard<std::mutex> shown(shownMutex_);
        shownBank_.reset();
    }
}

SoundFontPlugin::LoadHold::LoadHold(SoundFontPlugin& plugin) : plugin_(plugin)
{
    plugin_.loading_.lock();
    ++plugin_.loadDepth_;
}

SoundFontPlugin::LoadHold::~LoadHold()
{
    char added[kPathLength];
    added[0] = 0;
    if (--plugin_.loadDepth_ == 0) {
        std::memcpy(added, plugin_.recentPending_, sizeof added);
        plugin_.recentPending_[0] = 0;
    }
    plugin_.loading_.unlock();
    // The outermost hold has let go: the bank it loaded goes into the recent files now, while
    // other loads (and the editor) go on.
    if (added[0] != 0)
        if (RecentFiles* recent = plugin_.recentFiles()) recent->add(added);
}

// ---- host -----------------------------------------------------------------------------------

void SoundFontPlugin::hostSetSampleRate(float rate)
{
    HostFrame::hostSetSampleRate(rate);
    engineRate = rate > 0.0f ? rate : kDefaultSampleRate;
    presetRate_.store(engineRate, std::memory_order_relaxed);
    SoundFontEngine::setSampleRate(engineRate);
}

void SoundFontPlugin::hostSetBlockSize(int frames)
{
    HostFrame::hostSetBlockSize(frames);
    engineFrames = frames < 0 ? kDefaultBlockSize : frames;
    SoundFontEngine::setBlockSize(engineFrames);
}

void SoundFontPlugin::setBlockSizeAndSampleRate(int frames, float rate)
{
    hostSetSampleRate(rate);
    hostSetBlockSize(frames);
}

void SoundFontPlugin::hostResume()
{
    if (editor_ != nullptr) editor_->requestPage(panel::kPagePanel);
    collectBanks();
    HostFrame::hostResume();
    // From now on the audio thread may ask for loads: the loader looks for them.
    loader_.wake();
}

void SoundFontPlugin::suspend()
{
    if (editor_ != nullptr) editor_->requestPage(panel::kPageStandby);
    PluginFrame::suspend();
    // No block follows: a bank still waiting goes in now, and what it replaced is released.
    takePublishedBankWhileStopped();
    collectBanks();
    // A load the audio thread asked for while no loader could run is carried out here.
    if (!loader_.running() && loader_.takeRequest()) carryOutFileRequest();
}

bool SoundFontPlugin::getOutputProperties(int index, vst::VstPinProperties* properties)
{
    if (index < 0 || index >= kOutputCount) return false;
    std::snprintf(properties->label, sizeof properties->label, "%s (%1ld+%1ld)", kProductName, 1L,
                  2L);
    properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    return true;
}

vst::intptr SoundFontPlugin::vendorSpecific(vst::int32 index, vst::intptr value, void* ptr,
                                            float opt)
{
    if (index == kVendorScaleIndex && value == kVendorScaleValue) {
        if (editor_ == nullptr || !std::isfinite(opt) || opt <= 0.0f) return 0;
        editor_->setContentScale(opt);
        return 1;
    }
    if (index == kVendorLoadProgressIndex) return loadingPercent();
    if (index == kVendorLoadFailureIndex) {
        if (ptr == nullptr || value != 0 || !std::isfinite(opt) || opt < 1.0f || opt > 65536.0f)
            return 0;
        const auto capacity = static_cast<std::size_t>(opt);
        auto* text = static_cast<char*>(ptr);
        std::lock_guard<std::mutex> shown(shownMutex_);
        if (loadFailure_.empty()) return 0;
        const std::size_t n = std::min(capacity - 1, loadFailure_.size());
        std::memcpy(text, loadFailure_.data(), n);
        text[n] = 0;
        return 1;
    }
    return HostFrame::vendorSpecific(index, value, ptr, opt);
}

void SoundFontPlugin::showMessage(const char* message)
{
    // The editor's message box: owned by its window while it is open, else by none.
    if (editor_ != nullptr)
        editor_->showMessage(message, nullptr, kMessageWarningOk);
    else
        FileSlotOwner::showMessage(message);
}

// ---- parameters -----------------------------------------------------------------------------

void SoundFontPlugin::setParameter(int index, float value)
{
    if (programState == nullptr || index < 0 || index >= kParameterCount) return;
    if (index == kParamFile) {
        // A program being re-applied loads its bank on the thread that re-applies it, and the
        // editor's own change (a user's load) on the editor's thread. Every other change is
        // left to the loader: the audio thread may not load, and a host thread is not held up
        // by a bank either. (The loader runs once the instance has a bank path; without one
        // there is nothing to load, and the change is made here.)
        const bool restoring = loadingProgram.load(std::memory_order_acquire) != 0 &&
                               restoringThread_.load() == std::this_thread::get_id();
        const bool user =
            userLoadThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
        if (!restoring && onAudioThread()) {
            deferFileParameter(value);
        } else if (!restoring && !user && !closing_.load() && loader_.running() &&
                   hostTellsOffline()) {
            deferFileParameter(value);
            loader_.wake();
        } else {
            const LoadHold hold(*this);
            setFileParameter(value);
        }
    } else if (index == kParamIgnoreBank) {
        // Read by the channel; there is nothing to apply.
        programState->setValue(index, value);
        programState->setApplied(index, value);
    } else {
        programState->setValue(index, value);
    }
    // The value is stored before the frame flags the change (or applies it at once), so the
    // application sees it. The mode parameters 109 to 111 are applied there too: their words
    // live in the channel's voice record, which only the thread that renders may write.
    PluginFrame::setParameter(index, value);
    if (active.load(std::memory_order_acquire) == 0 && !onAudioThread()) collectBanks();
}

void SoundFontPlugin::deferFileParameter(float value)
{
    // The newest value wins: the loader acts on the last one asked for, once. A turn off on the
    // way is remembered, so off and on again still reloads the bank (its path may have
    // changed in between).
    fileRequest_.store(value, std::memory_order_relaxed);
    if (!isOn(value)) fileTurnedOff_.store(true, std::memory_order_relaxed);
    fileRequestCount_.fetch_add(1, std::memory_order_release);
    requestSerial_.fetch_add(1, std::memory_order_acq_rel);
    loader_.request();
}

void SoundFontPlugin::carryOutRequests()
{
    // Seen before the work: a request made while it runs asks the loader again, and the
    // plug-in counts as settled only once that one is done too.
    const std::uint32_t serial = requestSerial_.load(std::memory_order_acquire);
    {
        const LoadHold hold(*this);
        if (restoreQueued_ != restoreDone_) {
            restoreDone_ = restoreQueued_;
            reapplyHere(getProgram());
        }
        carryOutFileRequest();
    }
    settledSerial_.store(serial, std::memory_order_release);
}

void SoundFontPlugin::carryOutFileRequest()
{
    const LoadHold hold(*this);
    // Every request so far came before the last restore, which replaced what they asked for.
    const std::uint32_t count = fileRequestCount_.load(std::memory_order_acquire);
    if (count == fileRequestsRestoredOver_.load(std::memory_order_relaxed)) return;
    const bool turnedOff = fileTurnedOff_.exchange(false, std::memory_order_relaxed);
    const float value = fileRequest_.load(std::memory_order_relaxed);
    // Marked carried out only now: until the value is stored, getParameter answers the wish.
    if (turnedOff && isOn(value)) setFileParameter(0.0f);
    setFileParameter(value);
    fileRequestsRestoredOver_.store(count, std::memory_order_release);
}

bool SoundFontPlugin::fileWish(float& value) const
{
    const std::uint32_t count = fileRequestCount_.load(std::memory_order_acquire);
    if (count == fileRequestsRestoredOver_.load(std::memory_order_acquire)) return false;
    value = fileRequest_.load(std::memory_order_relaxed);
    return true;
}

void SoundFontPlugin::startLoaderForPath()
{
    const char* path = programState != nullptr ? programState->path(0) : nullptr;
    if (path != nullptr && path[0] != 0 && !loader_.running()) loader_.start();
}

void SoundFontPlugin::setFileParameter(float value)
{
    ProgramState& state = *programState;
    const bool was = isOn(state.value(kParamFile));
    // Turned off by the user (or by a program that has it off): a bank missing before is no
    // longer wanted.
    if (!isOn(value)) bankMissing_.store(false);
    // A program being restored has replaced the stored value already: whether a bank is held
    // is told by the bank the host side shows.
    const bool restoring = loadingProgram.load(std::memory_order_acquire) != 0;
    const SoundFontFile* held = bankExchange_.hostBank();
    const bool holding = held != nullptr && held->isLoaded() != 0;
    // Turned on (a restored program's bank is loaded whatever was held), or turned off, or a
    // restored program that has it off while a bank is held: that bank goes, so the part plays
    // what the program says.
    const bool load = isOn(value) && (restoring || !was);
    const bool close = !isOn(value) && (restoring ? holding : was);
    if (load) {
        loadSoundFont(nullptr, 0);
    } else if (!close) {
        if (restoring) state.setValue(kParamFile, value);
    } else {
        // Closing waits for the next block, on the thread that renders; while processing is
        // stopped it happens at once.
        state.setValue(kParamFile, value);
        bankExchange_.requestUnload();
        takePublishedBankWhileStopped();
        if (getEditor() != nullptr && fileSlotOf(state.value(kParamBankLsb)) == 0)
            getEditor()->setParameter(kParamProgram, state.value(kParamProgram));
    }
}

float SoundFontPlugin::getParameter(int index)
{
    float wish = 0.0f;
    if (index == kParamFile && fileWish(wish)) return wish;
    return programState != nullptr ? programState->value(index) : 0.0f;
}

void SoundFontPlugin::getParameterName(int index, char* text)
{
    parameterName(index, text);
}

void SoundFontPlugin::getParameterDisplay(int index, char* text)
{
    parameterDisplay(index, getParameter(index), text);
}

void SoundFontPlugin::getParameterLabel(int index, char* text)
{
    text[0] = 0;
}

void SoundFontPlugin::reapplyProgram()
{
    if (programState == nullptr) return;
    for (const int index : kReapplyOrder)
        setParameter(index, programState->value(index));
    if (EffectEditor* editor = getEditor())
        for (int index = 0; index < kParameterCount; ++index)
            editor->setParameter(index, getParameter(index));
}

void SoundFontPlugin::applyParameters()
{
    if (programState == nullptr) return;
    kv9::applyParameters(*programState, target_);
    applyModes();
}

void SoundFontPlugin::applyModes()
{
    ProgramState& state = *programState;
    float v;
    float seen;
    if (state.changed(kParamOscillatorMode, v, seen)) {
        setOscillatorMode(0, 0, oscillatorModeOf(v));
        state.commitApplied(kParamOscillatorMode, seen, v);
    }
    if (state.changed(kParamAmpMode, v, seen)) {
        setAmpMode(0, 0, ampModeOf(v));
        state.commitApplied(kParamAmpMode, seen, v);
    }
    if (state.changed(kParamFilterMode, v, seen)) {
        setFilterMode(0, 0, filterModeOf(v));
        state.commitApplied(kParamFilterMode, seen, v);
    }
}

// ---- banks ----------------------------------------------------------------------------------

int SoundFontPlugin::loadSoundFont(const char* path, int slot)
{
    if (programState == nullptr || slot != 0) return Result::invalidArgument;
    const LoadHold hold(*this);
    ProgramState& state = *programState;
    // A path the program's 260 characters cannot hold is not stored cut short (it could name
    // another file): the slot refuses it as a file it cannot open.
    const bool fits = path == nullptr || std::strlen(path) < static_cast<std::size_t>(kPathLength);
    if (path != nullptr && fits) setFilePath(path, slot);
    startLoaderForPath();

    auto* fresh = new (std::nothrow) SoundFontFileSlot();
    if (fresh == nullptr) {
        noteLoadFailure(Result::outOfMemory, nullptr, nullptr);
        // Without an object to hand over, the bank held is closed all the same.
        bankMissing_.store(false);
        state.setValue(kParamFile + slot, 0.0f);
        bankExchange_.requestUnload();
        takePublishedBankWhileStopped();
        return Result::outOfMemory;
    }
    fresh->setOwner(this);
    // Its presets are resolved here too, at the rate the voices play. Should the rate change
    // before the audio thread takes the bank, program changes resolve from the zones instead.
    fresh->setOutputRate(presetRate_.load(std::memory_order_relaxed));
    // Parsed here, on the calling thread, reporting its progress; a cancel (a newer choice, a
    // close, the plug-in going) stops it.
    loadProgress_.reset();
    if (closing_.load()) loadProgress_.cancel();
    // A restore waits for the load lock: the loader's work is replaced by it. The restore
    // counts itself before it cancels, so a cancel this reset cleared is made again here.
    if (loader_.onLoaderThread() && restoresWaiting_.load(std::memory_order_seq_cst) != 0)
        loadProgress_.cancel();
    int result = Result::cancelled;
    {
        const LoadProgress::Scope reporting(&loadProgress_);
        loadRunning_.store(true, std::memory_order_release);
        result = fits ? fresh->open(state.path(slot)) : fresh->open(path);
        loadRunning_.store(false, std::memory_order_release);
    }
    // A file that could not be opened (moved, on a drive not mounted now) is still the one the
    // program wants: the saved state keeps it on, so it plays again once it is back. A file
    // that opened but is no bank stays off, and so does a path too long to be stored.
    if (result == Result::cancelled) {
        // Stopped for what replaces it (a newer restore or choice, a close, the plug-in going):
        // the bank held plays on and the stored values stay as they are until that replacement
        // decides.
        noteLoadFailure(result, nullptr, nullptr);
        delete fresh;
        return result;
    }
    bankMissing_.store(fits && result == Result::openFailed);
    noteLoadFailure(result, fits ? state.path(slot) : path, fresh->loadFailure());
    if (result != 0) {
        // The failed object is empty: handing it over closes the bank held before.
        state.setValue(kParamFile + slot, 0.0f);
        handOver(fresh);
        return result;
    }
    // The new bank overtakes an unload still waiting for the audio thread.
    state.clearUnloadPending(slot);
    state.setValue(kParamFile + slot, 1.0f);
    if (fileSlotOf(state.value(kParamBankLsb)) == slot)
        if (EffectEditor* editor = getEditor())
            editor->setParameter(kParamProgram, state.value(kParamProgram));
    // Put in the recent files once the load lock is let go (the store is written to disk).
    std::memcpy(recentPending_, state.path(slot), sizeof recentPending_);
    handOver(fresh);
    return 0;
}

void SoundFontPlugin::openFileForUser(const char* path, int slot)
{
    if (programState == nullptr || slot < 0 || slot >= fileCount()) return;
    {
        // The slot is not emptied first: the bank it holds stays in until the new one is
        // handed over (a failed load hands over an empty object, which closes it).
        const LoadHold hold(*this);
        beginUserLoad();
        loadSoundFont(path, slot);
        endUserLoad();
    }
    // The stored value says what the load left: the editor and the host are told of it as of
    // any change of the parameter (nothing is loaded again).
    const int index = kParamFile + slot;
    const float value = programState->value(index);
    PluginFrame::setParameter(index, value);
    callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
}

void SoundFontPlugin::noteLoadFailure(int result, const char* path, const char* detail)
{
    std::string reason;
    if (result == Result::cancelled) {
        reason = "The load was stopped before it ended";
    } else if (result != 0) {
        try {
            reason = loadFailureMessage(result, path, detail, static_cast<int>(sizeof(void*) * 8));
        } catch (const std::bad_alloc&) {
            reason.clear(); // the query then answers that nothing is known
        }
    }
    std::lock_guard<std::mutex> shown(shownMutex_);
    loadFailure_.swap(reason);
}

void SoundFontPlugin::handOver(SoundFontFileSlot* fresh)
{
    {
        // The editor reads the new bank (or none, after a failed load) from now on.
        std::lock_guard<std::mutex> shown(shownMutex_);
        shownBank_ = fresh->bank();
    }
    bankExchange_.publish(fresh);
    // The program is sent again when the audio thread takes the bank (takePublishedBank);
    // while processing is stopped that happens here.
    takePublishedBankWhileStopped();
    collectBanks();
}

void SoundFontPlugin::setFilePath(const char* path, int slot)
{
    if (programState == nullptr) return;
    const LoadHold hold(*this);
    programState->setPath(slot, path);
    showPath();
    startLoaderForPath();
}

void SoundFontPlugin::showPath()
{
    std::lock_guard<std::mutex> shown(shownMutex_);
    std::memcpy(shownPath_, programState->path(0), sizeof shownPath_);
    shownPath_[kPathLength - 1] = 0;
}

void SoundFontPlugin::fileEntryText(char* text, int slot)
{
    // Read from what the loads leave for the editor, never under the load lock: the editor
    // never waits for a load.
    char path[kPathLength] = {};
    const int percent = slot == 0 ? loadingPercent() : -1;
    if (percent >= 0) {
        // A load runs on some thread: the field shows how far it has come.
        std::snprintf(text, kEntryTextSize, "%d: loading %d %%", slot, percent);
    } else if (programState != nullptr && programState->holdsFile(slot)) {
        {
            std::lock_guard<std::mutex> shown(shownMutex_);
            std::memcpy(path, shownPath_, sizeof path);
        }
        char name[kFileNameLength] = {};
        fileNameOf(path, name);
        std::snprintf(text, kEntryTextSize, "%d: %s", slot, name);
    } else if (missingFile(slot, path)) {
        // Wanted but not found: the name says which bank, the File menu offers to locate it.
        char name[kFileNameLength] = {};
        fileNameOf(path, name);
        std::snprintf(text, kEntryTextSize, "%d: %s %s", slot, name, kMissingMark);
    } else {
        std::snprintf(text, kEntryTextSize, "%s", kEmptyEntry);
    }
}

int SoundFontPlugin::programEntryText(char* text, int drum, int bank, int program, int slot)
{
    char name[kBankNameLength] = {};
    int result = -1;
    if (programState != nullptr && slot == 0 && isOn(programState->value(kParamFile + slot))) {
        // The bank's own data, which never changes once loaded; this reference keeps it alive
        // while its name is read, whatever a load on another thread does meanwhile.
        std::shared_ptr<const SoundFontBank> held;
        {
            std::lock_guard<std::mutex> shown(shownMutex_);
            held = shownBank_;
        }
        // Bank LSB 0, as the slot asks its bank.
        if (held && held->parser().presetName(bank, 0, program, drum > 0 ? 1 : 0, name) == 0)
            result = 0;
    }
    if (result != 0) std::snprintf(name, sizeof name, "%s", kEmptyEntry);
    if (text != nullptr) std::snprintf(text, kEntryTextSize, "%d: %s", program, name);
    return result;
}

bool SoundFontPlugin::missingFile(int slot, char* path)
{
    if (programState == nullptr || slot != 0 || !bankMissing_.load()) return false;
    std::lock_guard<std::mutex> shown(shownMutex_);
    if (shownPath_[0] == 0) return false;
    if (path != nullptr) std::memcpy(path, shownPath_, kPathLength);
    return true;
}

std::shared_ptr<const SoundFontBank> SoundFontPlugin::shownBankOf(int slot)
{
    if (programState == nullptr || slot != 0 || !isOn(programState->value(kParamFile + slot)))
        return nullptr;
    std::lock_guard<std::mutex> shown(shownMutex_);
    return shownBank_;
}

void SoundFontPlugin::bankInfo(int slot, std::string& name, std::string& copyright,
                               std::string& comment)
{
    name.clear();
    copyright.clear();
    comment.clear();
    // The bank's own data, which never changes once loaded: read without the load lock.
    if (const std::shared_ptr<const SoundFontBank> held = shownBankOf(slot)) {
        name = held->parser().bankName();
        copyright = held->parser().copyright();
        comment = held->parser().comment();
    }
}

void SoundFontPlugin::resendProgram(int channel)
{
    if (programState != nullptr) programState->rearm(kParamProgram);
}

// ---- program and chunk ----------------------------------------------------------------------

void SoundFontPlugin::setProgram(int program)
{
    // The loader re-applies a queued program itself, through reapplyHere.
    const bool host = !loader_.onLoaderThread();
    if (host) supersedeLoads();
    const LoadHold hold(*this);
    if (host) restoresWaiting_.fetch_sub(1, std::memory_order_seq_cst);
    fileRequestsRestoredOver_.store(fileRequestCount_.load(std::memory_order_acquire),
                                    std::memory_order_release);
    // A program that loads a bank is re-applied on the loader thread; the host goes on.
    if (programState != nullptr && isOn(programState->value(kParamFile)) &&
        programState->path(0)[0] != 0 && !loader_.onLoaderThread()) {
        currentProgram = program;
        if (queueRestore()) return;
        // No loader: re-applied here, as below.
    }
    // Nothing to load, or no loader: re-applied here, which also drops a restore still queued
    // (the state it would apply is this one).
    restoreDone_ = restoreQueued_;
    reapplyHere(program);
}

void SoundFontPlugin::reapplyHere(int program)
{
    const LoadHold hold(*this);
    const std::thread::id outer = restoringThread_.exchange(std::this_thread::get_id());
    HostFrame::setProgram(program);
    restoringThread_.store(outer);
}

bool SoundFontPlugin::hostTellsOffline()
{
    // A host that answers 0 does not say when it renders offline (Ardour 7's VST 2 host during
    // an export, for one): its blocks would not wait, and an export right after a project load
    // would render before the bank is in.
    return callHost(vst::audioMasterGetCurrentProcessLevel) != vst::kVstProcessLevelUnknown;
}

void SoundFontPlugin::supersedeLoads()
{
    // Counted before the cancel: a loader load that begins after it (and so reset its
    // progress) still sees that it is being replaced.
    restoresWaiting_.fetch_add(1, std::memory_order_seq_cst);
    if (loadRunning_.load(std::memory_order_seq_cst) || !loader_.idle()) loadProgress_.cancel();
}

bool SoundFontPlugin::queueRestore()
{
    if (closing_.load() || !hostTellsOffline() || !loader_.start()) return false;
    ++restoreQueued_;
    requestSerial_.fetch_add(1, std::memory_order_acq_rel);
    loader_.request();
    loader_.wake();
    return true;
}

int SoundFontPlugin::getChunk(void** data, bool isPreset)
{
    if (programState == nullptr) return 0;
    // The load lock keeps the path's writers out. A bank being parsed holds it for the whole
    // load, and the host is not kept waiting for that: while a load runs, no writer can hold
    // the lock (the load's thread has it), so the state is read without it.
    std::unique_lock<std::recursive_mutex> hold(loading_, std::defer_lock);
    while (!hold.try_lock()) {
        if (loadRunning_.load(std::memory_order_acquire)) break;
        std::this_thread::yield();
    }
    if (hold.owns_lock()) collectBanks();
    ProgramBlock block;
    programState->snapshot(block);
    // A bank the program wants but could not open is saved as on: the file parameter shows
    // the slot empty now, and the state plays the bank again once the file is back. The field
    // keeps its meaning for every reader (1.0: load the stored path).
    float& file = block.part[parameterInfo(kParamFile)->partSlot];
    if (bankMissing_.load() && !isOn(file)) file = 1.0f;
    // A change of the file parameter not yet carried out is saved as asked for.
    float wish = 0.0f;
    if (fileWish(wish)) file = wish;
    const std::lock_guard<std::mutex> bytes(chunkBytes_);
    return chunk_.getChunk(block, data);
}

int SoundFontPlugin::setChunk(void* data, int size, bool isPreset)
{
    if (programState == nullptr) return 0;
    // A refused block changes nothing, a load running included.
    ProgramBlock block;
    if (!decodeChunk(data, size, block)) return 0;
    supersedeLoads();
    const LoadHold hold(*this);
    restoresWaiting_.fetch_sub(1, std::memory_order_seq_cst);
    const int taken = StateChunk::setChunk(*programState, data, size);
    if (taken != 0) {
        showPath();
        startLoaderForPath();
        // Every restored value reaches the part, also one equal to what was applied before: the
        // part may have moved since (a drum part's assignment resets bank and program).
        programState->rearmAll();
        setProgram(0);
        // The host's own controls show the restored values, not the ones before.
        updateDisplay();
    }
    collectBanks();
    return taken;
}

// ---- the application's target ---------------------------------------------------------------

void SoundFontPlugin::Target::controlChange(int controller, int value)
{
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(controller & 0x7F),
                                  static_cast<std::uint8_t>(value & 0x7F)};
    MidiMessage message;
    message.port = 0;
    message.status = 0xB0;
    message.length = 2;
    message.data = data;
    if (MidiChannel* channel = plugin.channel(0, 0)) channel->controlChange(message);
    if (observer != nullptr) observer->controlChange(controller, value);
}

void SoundFontPlugin::Target::programChange(int program)
{
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(program & 0x7F), 0};
    MidiMessage message;
    message.port = 0;
    message.status = 0xC0;
    message.length = 1;
    message.data = data;
    if (MidiChannel* channel = plugin.channel(0, 0)) channel->programChange(message);
    if (observer != nullptr) observer->programChange(program);
}

void SoundFontPlugin::Target::setPolyphony(int voices)
{
    plugin.VoicePool::setPolyphony(voices);
    if (observer != nullptr) observer->setPolyphony(voices);
}

void SoundFontPlugin::Target::closeFile(int slot)
{
    // The application's own unload step (the file parameter's unloads travel through the
    // bank exchange instead). On the audio thread: the slot is emptied and its bank handed back
    // for release on a host thread, never freed here. Without room to hand it back the unload
    // is asked for again at the next application.
    if (!plugin.bankExchange_.detach()) {
        plugin.programState->setUnloadPending(slot);
        plugin.applyPending.store(1, std::memory_order_release);
    }
    if (observer != nullptr) observer->closeFile(slot);
}

void SoundFontPlugin::Target::setOutputBus(int bus)
{
    plugin.SoundFontEngine::setOutputBus(0, 0, bus);
    if (observer != nullptr) observer->setOutputBus(bus);
}

void SoundFontPlugin::Target::assignRhythmPart(int map)
{
    plugin.MidiEngine::assignRhythmPart(0, 0, map);
    if (observer != nullptr) observer->assignRhythmPart(map);
}

void SoundFontPlugin::Target::setFileOfSlot(int slot)
{
    plugin.VoiceManager::setFileOfSlot(0, 0, slot);
    if (observer != nullptr) observer->setFileOfSlot(slot);
}

void SoundFontPlugin::Target::setVelocitySenseDepth(int depth)
{
    if (auto* channel = plugin.soundFontChannel(0, 0)) channel->setVelocitySenseDepth(depth);
    if (observer != nullptr) observer->setVelocitySenseDepth(depth);
}

void SoundFontPlugin::Target::setVelocitySenseOffset(int offset)
{
    if (auto* channel = plugin.soundFontChannel(0, 0)) channel->setVelocitySenseOffset(offset);
    if (observer != nullptr) observer->setVelocitySenseOffset(offset);
}

} // namespace kv9
