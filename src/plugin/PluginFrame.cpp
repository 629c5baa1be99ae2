#include "plugin/PluginFrame.h"

#include "Capacities.h"
#include "plugin/FrameObserver.h"
#include "plugin/ProgramState.h"

#include <cstdio>
#include <cstring>

namespace kv9 {

namespace {

// Null but in a test build of the module (plugin/FrameObserver.h).
FrameObserver* observer = nullptr;

constexpr const char* kVendorName = "velumra";

// Copies at most `limit` characters of `source` and a terminator into `target`.
void copyText(char* target, const char* source, int limit)
{
    std::size_t length = strnlen(source, static_cast<std::size_t>(limit));
    std::memcpy(target, source, length);
    target[length] = 0;
}

// The events follow the header as an array of pointers as long as the host made it.
vst::VstEvent* const* eventList(const vst::VstEvents* events)
{
    return reinterpret_cast<vst::VstEvent* const*>(reinterpret_cast<const char*>(events) +
                                                   offsetof(vst::VstEvents, events));
}

} // namespace

void installFrameObserver(FrameObserver* newObserver)
{
    observer = newObserver;
}

PluginFrame::PluginFrame(vst::audioMasterCallback host, int programs, int parameters, int inputs,
                         int outputs)
    : AudioEffectX(host, programs, parameters)
{
    std::memset(eventQueue, 0, sizeof eventQueue);
    if (host != nullptr) {
        setNumInputs(inputs);
        setNumOutputs(outputs);
        setUniqueID(vst::fourCC('k', 'v', '0', '9'));
        needIdle();
    }
}

PluginFrame::~PluginFrame()
{
    // The program state goes first; the base then deletes the editor.
    delete programState;
    programState = nullptr;
}

int PluginFrame::processEvents(vst::VstEvents* events)
{
    if (events == nullptr) return 1;
    const int count = events->numEvents;
    vst::VstEvent* const* list = eventList(events);
    for (int i = 0; i < count && eventCount < kEventQueueSize; ++i) {
        const vst::VstEvent* event = list[i];
        if (event == nullptr || event->type != vst::kVstMidiType) continue;
        std::memcpy(&eventQueue[eventCount], event, sizeof(vst::VstMidiEvent));
        ++eventCount;
    }
    return 1;
}

void PluginFrame::process(float** inputs, float** outputs, int frames)
{
    runBlock<false>(outputs, frames);
}

void PluginFrame::processReplacing(float** inputs, float** outputs, int frames)
{
    runBlock<true>(outputs, frames);
}

bool PluginFrame::onAudioThread() const
{
    const std::thread::id self = std::this_thread::get_id();
    if (processingThread_.load(std::memory_order_acquire) == self) return true;
    // Thread ids are reused after a thread ends: outside processing a remembered id says
    // nothing.
    if (active.load(std::memory_order_acquire) == 0) return false;
    for (const auto& mark : audioThreads_)
        if (mark.load(std::memory_order_relaxed) == self) return true;
    return false;
}

void PluginFrame::markAudioThread()
{
    // get_id reads the thread's own descriptor: no system call.
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& mark : audioThreads_)
        if (mark.load(std::memory_order_relaxed) == self) return;
    audioThreads_[nextAudioMark_].store(self, std::memory_order_relaxed);
    nextAudioMark_ = (nextAudioMark_ + 1) % kAudioThreadMarks;
}

template <bool Replacing> void PluginFrame::runBlock(float** hostOutputs, int frames)
{
    markAudioThread();
    processingThread_.store(std::this_thread::get_id(), std::memory_order_seq_cst);
    if (stoppedWorkRunning_.load(std::memory_order_seq_cst) != 0) {
        // A host thread is applying while processing is stopped (the host processes while
        // suspending): this block leaves the engine to it and is silent; its events stay queued
        // for the next block.
        processingThread_.store(std::thread::id(), std::memory_order_release);
        if (Replacing && hostOutputs != nullptr && frames > 0) {
            const int count = getNumOutputs() < kOutputCount ? getNumOutputs() : kOutputCount;
            for (int i = 0; i < count; ++i)
                if (hostOutputs[i] != nullptr)
                    std::memset(hostOutputs[i], 0, sizeof(float) * static_cast<size_t>(frames));
        }
        return;
    }
    {
        Applying scope(applying);
        blockStarts();
    }

    float* outputs[kOutputCount] = {};
    const int outputCount = getNumOutputs() < kOutputCount ? getNumOutputs() : kOutputCount;
    for (int i = 0; i < outputCount; ++i) {
        const bool connected = isOutputConnected(i);
        if (connected && hostOutputs != nullptr) outputs[i] = hostOutputs[i];
    }

    auto render = [&](int from, int to) {
        const int count = to - from;
        if (observer != nullptr) observer->rendering(Replacing, from, count, outputs, kOutputCount);
        if (Replacing)
            renderReplacing(nullptr, outputs, count);
        else
            renderAccumulate(nullptr, outputs, count);
        for (float*& output : outputs)
            if (output != nullptr) output += count;
    };

    int position = 0;
    const int queued = eventCount < kEventQueueSize ? eventCount : kEventQueueSize;
    for (int i = 0; i < queued; ++i) {
        const vst::VstMidiEvent& event = eventQueue[i];
        int offset = event.deltaFrames;
        if (offset >= frames) offset = position;
        if (offset > position) {
            render(position, offset);
            position = offset;
        }
        MidiMessage message;
        message.port = 0;
        message.status = static_cast<std::uint8_t>(event.midiData[0]) & 0xF0;
        message.length = midi::dataLength(message.status);
        message.data = reinterpret_cast<const std::uint8_t*>(event.midiData + 1);
        if (observer != nullptr) observer->handingOn(position, message);
        handleMessage(message);
    }
    eventCount = 0;
    if (position < frames) render(position, frames);

    // Cleared before the application runs, so that a change made while it runs is applied at
    // the end of the next block instead of being lost.
    if (applyPending.exchange(0) != 0) runApplyParameters(frames);
    processingThread_.store(std::thread::id(), std::memory_order_release);
}

void PluginFrame::runApplyParameters(int position)
{
    Applying scope(applying);
    if (observer != nullptr) observer->applying(position, applying.load());
    applyParameters();
}

void PluginFrame::setParameter(int index, float value)
{
    if (editor != nullptr) editor->setParameter(index, value);
    // The audio thread never waits for a host thread: its changes are applied at the block's
    // end, as are changes made while processing runs.
    if (onAudioThread() || !whileStopped([this] {
            if (observer != nullptr) observer->applying(-1, applying.load());
            applyParameters();
        }))
        applyPending = 1;
}

void PluginFrame::setProgram(int program)
{
    loadingProgram = 1;
    currentProgram = program;
    reapplyProgram();
    loadingProgram = 0;
}

int PluginFrame::getProgram()
{
    return currentProgram;
}

void PluginFrame::setProgramName(const char* name)
{
    if (programState != nullptr) programState->setName(currentProgram, name);
}

void PluginFrame::getProgramName(char* text)
{
    // The program state keeps up to 127 characters; hosts give room for kVstMaxProgNameLen
    // characters and a terminator.
    char name[kProgramStateNameSize] = {};
    if (programState != nullptr) programState->getName(currentProgram, name);
    copyText(text, name, vst::kVstMaxProgNameLen);
}

bool PluginFrame::getProgramNameIndexed(int category, int index, char* text)
{
    if (index < 0 || index >= getNumPrograms()) return false;
    getProgramName(text);
    return true;
}

bool PluginFrame::copyProgram(int destination)
{
    return destination >= 0 && destination < getNumPrograms();
}

void PluginFrame::resume()
{
    active = 1;
    // An application that a host thread began while processing was stopped ends before the
    // first block can start; one that begins from now on sees `active` and is left to the audio
    // thread.
    {
        std::lock_guard<std::mutex> wait(stoppedWork_);
    }
    wantEvents(1);
}

void PluginFrame::suspend()
{
    active = 0;
}

vst::intptr PluginFrame::canDo(const char* text)
{
    if (std::strcmp(text, "receiveVstEvents") == 0) return 1;
    if (std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
    return -1;
}

bool PluginFrame::getEffectName(char* text)
{
    copyText(text, kProductName, vst::kVstMaxEffectNameLen);
    return true;
}

bool PluginFrame::getProductString(char* text)
{
    copyText(text, kProductName, vst::kVstMaxProductStrLen);
    return true;
}

bool PluginFrame::getVendorString(char* text)
{
    copyText(text, kVendorName, vst::kVstMaxVendorStrLen);
    return true;
}

int PluginFrame::getVendorVersion()
{
    return 1;
}

int PluginFrame::getPlugCategory()
{
    return vst::kPlugCategSynth;
}

vst::intptr PluginFrame::vendorSpecific(vst::int32 index, vst::intptr value, void* ptr, float opt)
{
    if (index == vst::kVendorWheelIndex && value == vst::kVendorWheelValue && editor != nullptr)
        return editor->onWheel(opt) ? 1 : 0;
    return 0;
}

} // namespace kv9
