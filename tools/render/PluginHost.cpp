/*
 * Loads a VST 2 plug-in from a shared library and drives it offline, one block at a time. The
 * library finds the entry point and create() hands it hostCallback, through which the plug-in asks
 * about its host. An instance then opens the effect, sends it events, lets it render into its own
 * output buffers and copies these out for mixing or interleaving. The host settings are shared by
 * the whole process and must be set before an instance is opened.
 */
#include "PluginHost.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kv9::render {

namespace {

// Global because the plug-in calls hostCallback as a plain function. open() also reads it to size
// the output buffers, so a later change does not reach instances already open.
HostSettings gSettings;

// Version of the interface this host speaks: 2.4, as current hosts answer.
constexpr vst::intptr kHostVersion = 2400;

// `ptr` must have room for `capacity` bytes: strncpy pads short text with zeros up to the limit.
// It leaves long text unterminated, so the last byte is set by hand; with 64, at most 63
// characters survive.
void copyText(void* ptr, const char* text, std::size_t capacity)
{
    if (ptr == nullptr) return;
    std::strncpy(static_cast<char*>(ptr), text, capacity - 1);
    static_cast<char*>(ptr)[capacity - 1] = '\0';
}

} // namespace

void setHostSettings(const HostSettings& settings)
{
    gSettings = settings;
}

vst::intptr KV9_VSTCALL hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                     vst::intptr value, void* ptr, float opt)
{
    switch (opcode) {
    case vst::audioMasterVersion:
        return kHostVersion;
    case vst::audioMasterCurrentId:
        // A plug-in may call back from inside its entry point, before it has a record to pass, so
        // `effect` can be null here.
        return effect != nullptr ? effect->uniqueID : 0;
    case vst::audioMasterPinConnected:
        return 0; // every pin is connected
    // MIDI is delivered before every block anyway.
    case vst::audioMasterWantMidi:
    case vst::audioMasterNeedIdle:
        return 1;
    // No idle time to give offline, and nobody records automation.
    case vst::audioMasterIdle:
    case vst::audioMasterAutomate:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
        return 0;
    case vst::audioMasterGetSampleRate:
        return static_cast<vst::intptr>(gSettings.sampleRate);
    case vst::audioMasterGetBlockSize:
        return gSettings.blockSize;
    // Every block is rendered with no deadline: a plug-in may take the time it needs.
    case vst::audioMasterGetCurrentProcessLevel:
        return vst::kVstProcessLevelOffline;
    case vst::audioMasterGetVendorString:
        copyText(ptr, "velumra", 64);
        return 1;
    case vst::audioMasterGetProductString:
        copyText(ptr, "kv9-render", 64);
        return 1;
    case vst::audioMasterGetVendorVersion:
        return 1;
    case vst::audioMasterCanDo: {
        const char* what = static_cast<const char*>(ptr);
        if (what == nullptr) return 0;
        if (std::strcmp(what, "sendVstEvents") == 0 || std::strcmp(what, "sendVstMidiEvent") == 0)
            return 1;
        return 0; // not offered
    }
    default:
        return 0; // no time info, no window: a plain offline host
    }
}

// Instances must be gone before this runs, since their dispatcher and processing code live in the
// library. It also releases a library that loaded but had no entry point, because load() leaves
// handle_ set in that case.
PluginLibrary::~PluginLibrary()
{
#if defined(_WIN32)
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_ != nullptr) dlclose(handle_);
#endif
}

bool PluginLibrary::load(const std::string& path, std::string& message)
{
    path_ = path;
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        message = "cannot load the plug-in " + path;
        return false;
    }
    handle_ = module;
    auto find = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(module, name));
    };
#else
    // RTLD_NOW resolves the plug-in's symbols here, so a missing function fails the load with a
    // message instead of stopping a render midway. RTLD_LOCAL keeps its symbols from satisfying
    // those of libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror() clears its text once read and may return null, so it is called a single time
        // and tested before use.
        const char* why = dlerror();
        message =
            "cannot load the plug-in " + path + (why != nullptr ? std::string(": ") + why : "");
        return false;
    }
    auto find = [&](const char* name) { return dlsym(handle_, name); };
#endif
    using Entry = vst::AEffect* (*)(vst::audioMasterCallback);
    // The newer name is tried first; `main` is the entry point of older plug-ins and serves only
    // when the first is absent.
    if (void* symbol = find("VSTPluginMain")) {
        entry_ = reinterpret_cast<Entry>(symbol);
        entryName_ = "VSTPluginMain";
    } else if (void* old = find("main")) {
        entry_ = reinterpret_cast<Entry>(old);
        entryName_ = "main";
    } else {
        message = path + " is not a VST 2 plug-in: it exports neither VSTPluginMain nor main";
        return false;
    }
    return true;
}

// Gives null both when no entry point was loaded and when the plug-in itself declines; open()
// reports either as a refusal to start.
vst::AEffect* PluginLibrary::create() const
{
    return entry_ != nullptr ? entry_(&hostCallback) : nullptr;
}

bool PluginInstance::open(const PluginLibrary& library, std::string& message)
{
    vst::AEffect* effect = library.create();
    if (effect == nullptr) {
        message = "the plug-in " + library.path() + " declined to start (its " +
                  library.entryName() + " returned nothing)";
        return false;
    }
    if (effect->magic != vst::kEffectMagic || effect->dispatcher == nullptr) {
        message = library.path() + " returned a record that is not a VST 2 effect";
        return false; // not ours to close: we cannot trust its dispatcher
    }
    // From here on the destructor owes the plug-in an effClose, even if open() fails further down
    // for want of outputs. The earlier failures leave effect_ null, so nothing is closed.
    effect_ = effect;
    dispatch(vst::effOpen);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(gSettings.sampleRate));
    dispatch(vst::effSetBlockSize, 0, gSettings.blockSize);

    const int outputs = std::max(effect_->numOutputs, 0);
    outputs_.assign(static_cast<std::size_t>(outputs),
                    std::vector<float>(static_cast<std::size_t>(gSettings.blockSize)));
    // The pointers are collected only after outputs_ has its final size. render() hands them to
    // the plug-in, so resizing outputs_ or its buffers later would leave them dangling.
    outputPointers_.clear();
    for (auto& buffer : outputs_)
        outputPointers_.push_back(buffer.data());
    if (outputs == 0) {
        message = library.path() + " has no audio outputs";
        return false;
    }
    return true;
}

PluginInstance::~PluginInstance()
{
    if (effect_ == nullptr) return;
    // A running plug-in is switched off before it is closed, and both calls need effect_ to be
    // still set.
    if (resumed_) suspend();
    dispatch(vst::effClose); // the plug-in deletes itself; the record is gone after this
    effect_ = nullptr;
}

vst::intptr PluginInstance::dispatch(vst::int32 opcode, vst::int32 index, vst::intptr value,
                                     void* ptr, float opt) const
{
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// The plug-in's answer is ignored: if it writes nothing, the zeroed buffer yields an empty string.
// A capacity of 64 becomes 257 bytes, and the last one is reset to zero afterwards so that the
// text always ends inside the buffer.
std::string PluginInstance::text(vst::int32 opcode, vst::int32 index, std::size_t capacity) const
{
    // Plug-ins are known to overrun the documented limits; give a roomy, zeroed buffer.
    std::vector<char> buffer(std::max<std::size_t>(capacity, 256) + 1, '\0');
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

// Unlike text(), this tells the plug-in the capacity, through `opt`, and believes the buffer only
// when the answer is exactly 1. Any other answer gives an empty string, so a caller cannot tell it
// from an empty text.
std::string PluginInstance::vendorText(vst::int32 index, vst::intptr value,
                                       std::size_t capacity) const
{
    std::vector<char> buffer(capacity + 1, '\0');
    const vst::intptr answer =
        dispatch(vst::effVendorSpecific, index, value, buffer.data(), static_cast<float>(capacity));
    buffer.back() = '\0';
    return answer == 1 ? std::string(buffer.data()) : std::string();
}

std::string PluginInstance::effectName() const
{
    return text(vst::effGetEffectName, 0, 64);
}
std::string PluginInstance::productString() const
{
    return text(vst::effGetProductString, 0, 64);
}
std::string PluginInstance::vendorString() const
{
    return text(vst::effGetVendorString, 0, 64);
}
int PluginInstance::vendorVersion() const
{
    return static_cast<int>(dispatch(vst::effGetVendorVersion));
}
int PluginInstance::vstVersion() const
{
    return static_cast<int>(dispatch(vst::effGetVstVersion));
}
std::string PluginInstance::parameterName(int index) const
{
    return text(vst::effGetParamName, index, vst::kVstParamBufferBytes);
}
std::string PluginInstance::parameterDisplay(int index) const
{
    return text(vst::effGetParamDisplay, index, vst::kVstParamBufferBytes);
}
std::string PluginInstance::parameterLabel(int index) const
{
    return text(vst::effGetParamLabel, index, vst::kVstParamBufferBytes);
}

float PluginInstance::getParameter(int index) const
{
    return effect_->getParameter(effect_, index);
}

void PluginInstance::setParameter(int index, float value)
{
    effect_->setParameter(effect_, index, value);
}

std::vector<std::uint8_t> PluginInstance::getChunk() const
{
    void* data = nullptr;
    // The plug-in stores a pointer to its own memory in `data` and returns the size in bytes. The
    // bytes are copied out at once, so the result does not depend on how long the plug-in keeps
    // that memory.
    const vst::intptr size = dispatch(vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

bool PluginInstance::setChunk(const std::vector<std::uint8_t>& chunk)
{
    std::vector<std::uint8_t> copy = chunk; // the plug-in may keep reading it while it answers
    // An answer of 0 counts as a refusal.
    return dispatch(vst::effSetChunk, 0, static_cast<vst::intptr>(copy.size()), copy.data()) != 0;
}

void PluginInstance::resume()
{
    dispatch(vst::effMainsChanged, 0, 1);
    // Remembered so that the destructor knows whether to suspend first.
    resumed_ = true;
}

void PluginInstance::suspend()
{
    dispatch(vst::effMainsChanged, 0, 0);
    resumed_ = false;
}

// Events go in before the audio call, because their offsets refer to the block about to be
// processed. `frames` must not exceed the block size that was set when the instance was opened,
// which is the length of the output buffers.
void PluginInstance::render(const vst::VstEvents* events, int frames)
{
    if (events != nullptr && events->numEvents > 0)
        dispatch(vst::effProcessEvents, 0, 0, const_cast<vst::VstEvents*>(events));
    float* inputs[1] = {nullptr};
    const bool replacing =
        (effect_->flags & vst::effFlagsCanReplacing) != 0 && effect_->processReplacing != nullptr;
    // The older process() call adds to what the buffers hold, so they are cleared first or the
    // previous block would sound again. processReplacing() overwrites them.
    if (!replacing)
        for (auto& buffer : outputs_)
            std::fill(buffer.begin(), buffer.begin() + frames, 0.0f);
    if (replacing)
        effect_->processReplacing(effect_, inputs, outputPointers_.data(), frames);
    else
        effect_->process(effect_, inputs, outputPointers_.data(), frames);
}

// One channel of the mix, four samples at a time where the processor has SSE (every x86 build
// does). Each sum is the same single addition either way, so the mix is the same to the bit.
void addInto(float* to, const float* from, int frames)
{
    int i = 0;
#if defined(__SSE__) || defined(_M_X64)
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(to + i, _mm_add_ps(_mm_loadu_ps(to + i), _mm_loadu_ps(from + i)));
#endif
    // Takes what is left over: with 10 frames, the loop of four handles 0 to 7 and this one 8 and
    // 9. Without SSE it does them all.
    for (; i < frames; ++i)
        to[i] += from[i];
}

void interleave(const float* left, const float* right, int frames, float* to)
{
    // A negative frame count becomes 0 before the cast, which would otherwise turn it into a huge
    // one.
    const auto count = static_cast<std::size_t>(std::max(frames, 0));
    std::size_t i = 0;
#if defined(__SSE__) || defined(_M_X64)
    for (; i + 4 <= count; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        // For l = L0 L1 L2 L3 and r = R0 R1 R2 R3, the low unpack gives L0 R0 L1 R1 and the high
        // one L2 R2 L3 R3. Four frames thus fill eight floats, and `to` needs room for twice
        // `frames`.
        _mm_storeu_ps(to + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(to + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < count; ++i) {
        to[2 * i] = left[i];
        to[2 * i + 1] = right[i];
    }
}

// Needs a successful open(), which guarantees at least one output. A mono plug-in's single output
// goes to both sides, and outputs past the second are not used.
void PluginInstance::copyOutput(float* left, float* right, int frames) const
{
    const float* outL = outputs_[0].data();
    const float* outR = outputs_.size() > 1 ? outputs_[1].data() : outL;
    std::copy(outL, outL + frames, left);
    std::copy(outR, outR + frames, right);
}

// Storage for the events and for the list that points at them is sized once here, so add()
// allocates nothing. The two extra header elements make room for the fields ahead of the event
// pointers.
EventList::EventList(int capacity)
    : storage_(static_cast<std::size_t>(capacity)), header_(2 + static_cast<std::size_t>(capacity))
{
}

// `offset` is the event's place in frames from the start of the block. The caller must not add
// more events than the capacity given to the constructor.
void EventList::add(int offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    vst::VstMidiEvent& e = storage_[static_cast<std::size_t>(count_++)];
    std::memset(&e, 0, sizeof e);
    e.type = vst::kVstMidiType;
    e.byteSize = sizeof(vst::VstMidiEvent);
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
}

const vst::VstEvents* EventList::list()
{
    // The record is declared with two pointers; the storage behind it holds as many as needed.
    auto* events = reinterpret_cast<vst::VstEvents*>(header_.data());
    events->numEvents = count_;
    events->reserved = 0;
    // The pointer array is reached by its byte offset because its declared length of two would not
    // cover longer lists. The pointers lead into storage_, so the returned list is good only while
    // this object lives and its events are left alone.
    auto** slots = reinterpret_cast<vst::VstEvent**>(reinterpret_cast<char*>(header_.data()) +
                                                     offsetof(vst::VstEvents, events));
    for (int i = 0; i < count_; ++i)
        slots[i] = reinterpret_cast<vst::VstEvent*>(&storage_[static_cast<std::size_t>(i)]);
    return events;
}

} // namespace kv9::render
