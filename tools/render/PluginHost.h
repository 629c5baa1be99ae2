// The offline host side of kv9-render: loads a VST 2 plug-in library through its entry point,
// answers its callbacks the way a DAW does, and drives each instance only through the
// dispatcher and the function pointers of its effect record. Nothing here knows kv-9 beyond
// the published interface, so any VST 2 instrument can be driven the same way.
#pragma once

#include "Capacities.h"
#include "vst/Vst2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv9::render {

// What the host callback reports to every plug-in it loads. One render uses one sample rate
// and one block size for all its instances.
// kv9-render's defaults: the plug-in's own default rate, and blocks of the size hosts commonly
// use while rendering.
constexpr int kDefaultRenderRate = static_cast<int>(kDefaultSampleRate);
constexpr int kDefaultRenderBlockSize = 512;

struct HostSettings {
    double sampleRate = kDefaultRenderRate;
    int blockSize = kDefaultRenderBlockSize;
};

// The library, loaded once per render; instances are made from its entry point.
class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Host thread. Loads the library and finds `VSTPluginMain`, else `main`. False with a
    // message naming the file when either step fails.
    bool load(const std::string& path, std::string& message);
    const std::string& path() const { return path_; }
    // The entry point that was found ("VSTPluginMain" or "main").
    const char* entryName() const { return entryName_; }

    // Calls the entry point with the host callback; null when the plug-in declined.
    vst::AEffect* create() const;

private:
    void* handle_ = nullptr;
    vst::AEffect* (*entry_)(vst::audioMasterCallback) = nullptr;
    const char* entryName_ = "";
    std::string path_;
};

// One plug-in instance, opened and configured like a host does, then run block by block.
class PluginInstance {
public:
    // Host thread. Creates and opens an instance (effOpen, sample rate, block size). False with
    // a message when the entry point returns null or the record is not a VST 2 effect.
    bool open(const PluginLibrary& library, std::string& message);
    ~PluginInstance();
    PluginInstance() = default;
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    vst::AEffect* effect() const { return effect_; }
    int parameterCount() const { return effect_->numParams; }
    int outputCount() const { return effect_->numOutputs; }

    // Host thread; all of these go through the dispatcher or the record's pointers.
    std::string effectName() const;
    std::string productString() const;
    std::string vendorString() const;
    int vendorVersion() const;
    int vstVersion() const;
    std::string parameterName(int index) const;
    std::string parameterDisplay(int index) const;
    std::string parameterLabel(int index) const;
    float getParameter(int index) const;
    // effVendorSpecific asking for a text: `ptr` is a zeroed buffer of `capacity` bytes, whose
    // size goes in opt. The text when the plug-in answers 1, else empty.
    std::string vendorText(vst::int32 index, vst::intptr value, std::size_t capacity) const;
    // effVendorSpecific asking for a number; the plug-in's answer. Any thread, for queries the
    // plug-in answers while another call runs.
    vst::intptr vendorValue(vst::int32 index, vst::intptr value) const
    {
        return dispatch(vst::effVendorSpecific, index, value);
    }
    void setParameter(int index, float value);
    // The plug-in's state chunk (its whole program), copied out.
    std::vector<std::uint8_t> getChunk() const;
    // Hands a chunk to the plug-in; false when the plug-in refused it (answer 0).
    bool setChunk(const std::vector<std::uint8_t>& chunk);

    // Host thread, around the render.
    void resume();
    void suspend();

    // Audio thread (here the render loop). Delivers the events of the coming block and renders
    // `frames` samples into the instance's own buffers. Frames must not exceed the block size
    // given at open. Instances may render on different threads at once.
    void render(const vst::VstEvents* events, int frames);
    // Copies the first two outputs of the last render (a mono plug-in's one output to both).
    void copyOutput(float* left, float* right, int frames) const;

private:
    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                         void* ptr = nullptr, float opt = 0.0f) const;
    std::string text(vst::int32 opcode, vst::int32 index, std::size_t capacity) const;

    vst::AEffect* effect_ = nullptr;
    bool resumed_ = false;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> outputPointers_;
};

// Adds `frames` samples of `from` into `to`; the same sums as a plain loop, a vector at a time.
void addInto(float* to, const float* from, int frames);
// Stores `frames` frames of left and right into `to`, left first: two floats a frame.
void interleave(const float* left, const float* right, int frames, float* to);

// The settings every instance made from now on is given (and the host callback reports).
void setHostSettings(const HostSettings& settings);

// The host callback itself, for tests that drive it directly.
vst::intptr KV9_VSTCALL hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                     vst::intptr value, void* ptr, float opt);

// Builds a VstEvents list in reusable storage: events are added in order, then `list()` hands
// the record a plug-in reads.
class EventList {
public:
    explicit EventList(int capacity);
    void clear() { count_ = 0; }
    int size() const { return count_; }
    int capacity() const { return static_cast<int>(storage_.size()); }
    // Adds one MIDI message of up to three bytes at `offset` in the coming block.
    void add(int offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    const vst::VstEvents* list();

private:
    std::vector<vst::VstMidiEvent> storage_;
    std::vector<vst::intptr> header_; // VstEvents with room for every pointer
    int count_ = 0;
};

} // namespace kv9::render
