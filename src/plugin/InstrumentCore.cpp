#include "plugin/InstrumentCore.h"

#include "Capacities.h"
#include "midi/MidiMessage.h"
#include "plugin/Parameters.h"
#include "plugin/SoundFontPlugin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace kv9 {

namespace {

constexpr vst::int32 kScaleIndex = vst::fourCC('P', 'r', 'e', 'S');
constexpr vst::intptr kScaleValue = vst::fourCC('A', 'e', 'C', 's');
constexpr vst::int32 kWheelIndex = vst::kVendorWheelIndex;
constexpr vst::intptr kWheelValue = vst::kVendorWheelValue;

static_assert(InstrumentCore::kParameterCount == kParameterCount);
static_assert(InstrumentCore::kMaxMessages <= kEventQueueSize);
static_assert(InstrumentCore::kTextSize >= kParameterTextSize &&
              InstrumentCore::kTextSize >= kEntryTextSize);

} // namespace

// The plug-in and the host side it talks to: the instrument plays the VST 2 host for it.
struct InstrumentCore::Impl {
    explicit Impl(InstrumentListener* listener) : listener(listener) {}

    InstrumentListener* listener;
    std::atomic<bool> offline{false}; // what the process level query answers
    SoundFontPlugin* plugin = nullptr;
    vst::AEffect* effect = nullptr;
    int maxFrames = kDefaultBlockSize;
    // The event list handed to the plug-in for one slice of a block, built in place.
    vst::VstMidiEvent events[kMaxMessages] = {};
    alignas(vst::VstEvents) unsigned char list[sizeof(vst::VstEvents) +
                                               sizeof(vst::VstEvent*) * kMaxMessages] = {};

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                         void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // The host callback: the plug-in's calls come back here through its record's user field.
    static vst::intptr KV9_VSTCALL hostCallback(vst::AEffect* effect, vst::int32 opcode,
                                                vst::int32 index, vst::intptr value, void* ptr,
                                                float opt);

    // Renders one slice with the messages given, offsets relative to the slice.
    void renderSlice(const TimedMidi* midi, int count, int from, float* const* outputs, int frames);
};

vst::intptr InstrumentCore::Impl::hostCallback(vst::AEffect* effect, vst::int32 opcode,
                                               vst::int32 index, vst::intptr value, void* ptr,
                                               float opt)
{
    if (opcode == vst::audioMasterVersion) return 2400;
    Impl* self = effect != nullptr ? static_cast<Impl*>(effect->user) : nullptr;
    if (opcode == vst::audioMasterGetCurrentProcessLevel)
        return self != nullptr && self->offline.load(std::memory_order_relaxed)
                   ? vst::kVstProcessLevelOffline
                   : vst::kVstProcessLevelRealtime;
    if (self == nullptr || self->listener == nullptr) return 0;
    switch (opcode) {
    case vst::audioMasterAutomate:
        self->listener->edited(index, opt);
        return 1;
    case vst::audioMasterBeginEdit:
        self->listener->editBegun(index);
        return 1;
    case vst::audioMasterEndEdit:
        self->listener->editEnded(index);
        return 1;
    case vst::audioMasterUpdateDisplay:
        self->listener->valuesChanged();
        return 1;
    default:
        // Pins are all connected (0), the rest has no answer.
        return 0;
    }
}

std::unique_ptr<InstrumentCore> InstrumentCore::create(InstrumentListener* listener)
{
    std::unique_ptr<Impl> impl(new (std::nothrow) Impl(listener));
    if (!impl) return nullptr;
    const EngineSettings settings; // 1 port, 1 channel, 2 rhythm maps, 64 voices, 2 outs
    SoundFontPlugin* plugin = nullptr;
    try {
        plugin = new (std::nothrow) SoundFontPlugin(&Impl::hostCallback, settings);
    } catch (...) {
        return nullptr;
    }
    if (plugin == nullptr) return nullptr;
    if (plugin->constructionFailed) {
        delete plugin;
        return nullptr;
    }
    impl->plugin = plugin;
    impl->effect = plugin->getAeffect();
    impl->effect->user = impl.get();
    impl->dispatch(vst::effOpen);
    return std::unique_ptr<InstrumentCore>(new (std::nothrow) InstrumentCore(std::move(impl)));
}

InstrumentCore::InstrumentCore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstrumentCore::~InstrumentCore()
{
    if (impl_ && impl_->effect != nullptr) {
        impl_->dispatch(vst::effMainsChanged, 0, 0);
        // effClose deletes the plug-in.
        impl_->dispatch(vst::effClose);
    }
}

void InstrumentCore::setOffline(bool offline)
{
    impl_->offline.store(offline, std::memory_order_relaxed);
}

void InstrumentCore::setSampleRate(double rate)
{
    impl_->dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void InstrumentCore::setMaxBlockSize(int frames)
{
    impl_->maxFrames = frames > 0 ? frames : kDefaultBlockSize;
    impl_->dispatch(vst::effSetBlockSize, 0, impl_->maxFrames);
}

void InstrumentCore::start()
{
    impl_->dispatch(vst::effMainsChanged, 0, 1);
}

void InstrumentCore::stop()
{
    impl_->dispatch(vst::effMainsChanged, 0, 0);
}

void InstrumentCore::Impl::renderSlice(const TimedMidi* midi, int count, int from,
                                       float* const* outputs, int frames)
{
    auto* header = reinterpret_cast<vst::VstEvents*>(list);
    auto** pointers = reinterpret_cast<vst::VstEvent**>(list + offsetof(vst::VstEvents, events));
    header->numEvents = count;
    header->reserved = 0;
    for (int i = 0; i < count; ++i) {
        vst::VstMidiEvent& e = events[i];
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(vst::VstMidiEvent);
        e.deltaFrames = std::clamp(midi[i].offset - from, 0, frames > 0 ? frames - 1 : 0);
        e.flags = 0;
        e.midiData[0] = static_cast<char>(midi[i].status);
        e.midiData[1] = static_cast<char>(midi[i].data1);
        e.midiData[2] = static_cast<char>(midi[i].data2);
        e.midiData[3] = 0;
        pointers[i] = reinterpret_cast<vst::VstEvent*>(&e);
    }
    if (count > 0) dispatch(vst::effProcessEvents, 0, 0, header);
    float* slice[kOutputCount] = {};
    for (int i = 0; i < kOutputCount; ++i)
        slice[i] = outputs != nullptr && outputs[i] != nullptr ? outputs[i] + from : nullptr;
    effect->processReplacing(effect, nullptr, slice, frames);
}

void InstrumentCore::process(const TimedMidi* midi, int midiCount, const TimedParameter* changes,
                             int changeCount, float* const* outputs, int frames)
{
    Impl& d = *impl_;
    if (frames < 0) frames = 0;
    midiCount = std::clamp(midiCount, 0, kMaxMessages);
    changeCount = std::clamp(changeCount, 0, kMaxChanges);
    if (midi == nullptr) midiCount = 0;
    if (changes == nullptr) changeCount = 0;

    // The plug-in applies a change made on the audio thread at the end of the slice it is made
    // before: each change is made before the slice that ends at its offset, so it takes effect
    // there. A change at offset 0 gets a slice of no frames of its own. Slices are also cut at
    // the block size the plug-in was given.
    // A thread's first block marks it as the audio thread before any change is made on it, so
    // that a bank load asked for there goes to the loader thread.
    if (changeCount > 0 && !d.plugin->onAudioThread()) d.renderSlice(nullptr, 0, 0, outputs, 0);
    int position = 0;
    int m = 0;
    int c = 0;
    do {
        int end = std::min(frames, position + d.maxFrames);
        if (c < changeCount) {
            const int at = std::clamp(changes[c].offset, position, frames);
            if (at <= end) {
                end = at;
                while (c < changeCount && std::clamp(changes[c].offset, position, frames) == at) {
                    const TimedParameter& change = changes[c++];
                    if (change.index >= 0 && change.index < kParameterCount)
                        d.effect->setParameter(d.effect, change.index, change.value);
                }
            }
        }
        // The slice's messages: those before its end, and at the block's end every one left.
        int last = m;
        while (last < midiCount && (midi[last].offset < end || end == frames))
            ++last;
        d.renderSlice(midi + m, last - m, position, outputs, end - position);
        m = last;
        position = end;
    } while (position < frames || c < changeCount);
}

float InstrumentCore::parameter(int index) const
{
    if (index < 0 || index >= kParameterCount) return 0.0f;
    return impl_->effect->getParameter(impl_->effect, index);
}

void InstrumentCore::setParameter(int index, float value)
{
    if (index < 0 || index >= kParameterCount) return;
    impl_->effect->setParameter(impl_->effect, index, value);
}

void InstrumentCore::parameterName(int index, char* text) const
{
    text[0] = 0;
    kv9::parameterName(index, text);
}

void InstrumentCore::parameterDisplay(int index, float value, char* text) const
{
    text[0] = 0;
    kv9::parameterDisplay(index, value, text);
}

float InstrumentCore::parameterDefault(int index)
{
    return kv9::parameterDefault(index);
}

int InstrumentCore::parameterSteps(int index)
{
    const ParameterInfo* info = parameterInfo(index);
    if (info == nullptr) return 0;
    switch (info->display) {
    case ParameterDisplay::voices:
        return 7;
    case ParameterDisplay::onOff:
        return 1;
    case ParameterDisplay::semitones:
        return 48;
    case ParameterDisplay::steps:
        return info->steps;
    default:
        return 0;
    }
}

int InstrumentCore::parameterOfController(int controller)
{
    if (controller == 32) return kParamBankLsb; // applied as the slot, sent as bank LSB
    for (int index = 0; index < kParameterCount; ++index) {
        const ParameterInfo* info = parameterInfo(index);
        if (info != nullptr && info->controller == controller) return index;
    }
    return -1;
}

int InstrumentCore::programParameter()
{
    return kParamProgram;
}

int InstrumentCore::saveState(const void** data)
{
    void* bytes = nullptr;
    const auto size = static_cast<int>(impl_->dispatch(vst::effGetChunk, 0, 0, &bytes));
    *data = bytes;
    return bytes != nullptr ? size : 0;
}

bool InstrumentCore::loadState(const void* data, int size)
{
    if (data == nullptr || size <= 0) return false;
    if (impl_->dispatch(vst::effSetChunk, 0, size, const_cast<void*>(data)) == 0) return false;
    // The plug-in loads the restored bank on its loader thread. The adapter announces the
    // bank's program names to the host right after this returns, on the host's thread, so the
    // restore is awaited here.
    while (!impl_->plugin->loadSettled())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void InstrumentCore::programName(int program, char* text)
{
    text[0] = 0;
    impl_->plugin->programEntryText(text, 0, 0, program, 0);
}

bool InstrumentCore::editorSize(int& width, int& height)
{
    vst::ERect* rect = nullptr;
    if (impl_->dispatch(vst::effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr) return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

bool InstrumentCore::openEditor(void* parent)
{
    return impl_->dispatch(vst::effEditOpen, 0, 0, parent) != 0;
}

void InstrumentCore::closeEditor()
{
    impl_->dispatch(vst::effEditClose);
}

void InstrumentCore::idleEditor()
{
    impl_->dispatch(vst::effEditIdle);
}

void InstrumentCore::setEditorScale(float scale)
{
    impl_->dispatch(vst::effVendorSpecific, kScaleIndex, kScaleValue, nullptr, scale);
}

bool InstrumentCore::editorWheel(float distance)
{
    return impl_->dispatch(vst::effVendorSpecific, kWheelIndex, kWheelValue, nullptr, distance) !=
           0;
}

} // namespace kv9
