// A scripted VST 2 host for tests. It loads a built plug-in module with dlopen, calls its entry
// point with a host callback that records every call and answers as the test says, and then
// drives the plug-in only through the effect record's dispatcher and function pointers, the way
// a real host does.
//
// The test module kv9_testhooks.so is the same plug-in with observation points: hookLog() shows
// the render slices, messages and parameter applications of the frame, and engine() the engine
// behind the record. Both are null for the shipped kv9.so.
#pragma once

#include "../hooks/TestHooks.h"
#include "SettleLoads.h"
#include "vst/Vst2.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv9 {
class MidiEngine;
}

namespace kv9test {

// One call the plug-in made to the host.
struct HostCall {
    vst::int32 opcode;
    vst::int32 index;
    vst::intptr value;
    void* ptr;
    float opt;
    bool hadEffect; // the plug-in passed its effect record (null only before it had one)
};

// Two output buffers of a block, filled with a marker value, and the pointer list a host passes.
struct StereoBuffers {
    StereoBuffers(int frames, float fill);
    std::vector<float> left;
    std::vector<float> right;
    float* pointers[2];
    float** outputs() { return pointers; }
};

class TestHost {
public:
    // Loads the module; check loaded() (loadError() says why not).
    explicit TestHost(const std::string& modulePath);
    // Closes the plug-in if it is still open, then unloads the module.
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The test module that is built next to the plug-in at `pluginPath`.
    static std::string hooksModulePath(const std::string& pluginPath);

    bool loaded() const { return module != nullptr; }
    const std::string& loadError() const { return error; }
    void* symbol(const char* name) const;

    // Calls the entry point `entryName` with the scripted callback; the answer is kept as the
    // effect record used by every call below (null when the plug-in refused).
    vst::AEffect* open(const char* entryName = "VSTPluginMain");
    vst::AEffect* effect() const { return record; }
    // effClose; the record is gone afterwards.
    vst::intptr close();

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                         void* ptr = nullptr, float opt = 0.0f);
    void setParameter(int index, float value);
    float getParameter(int index);
    // Waits until kv-9's loader has carried out every restore and file change asked for: its
    // vendor query 'kv9P' answers -1 once no load runs or waits.
    bool settle()
    {
        return kv9::test::settleLoadsWhen([this] {
            return dispatch(vst::effVendorSpecific, vst::fourCC('k', 'v', '9', 'P')) < 0;
        });
    }
    void process(float** outputs, int frames);
    void processReplacing(float** outputs, int frames);
    // effProcessEvents with a list laid out as hosts lay it out.
    vst::intptr sendEvents(const std::vector<vst::VstMidiEvent>& events);
    // effProcessEvents with any pointers (null entries, other event types).
    vst::intptr sendEventPointers(const std::vector<vst::VstEvent*>& events, int numEvents);
    static vst::VstMidiEvent midiEvent(int deltaFrames, std::uint8_t status, std::uint8_t data1,
                                       std::uint8_t data2 = 0);

    // ---- scripted answers ----
    vst::intptr versionAnswer = 2400;
    // Answer to audioMasterPinConnected per output index (0 = connected); missing entries are 0.
    std::vector<vst::intptr> pinAnswers;

    // ---- record ----
    std::vector<HostCall> calls;
    int count(vst::int32 opcode) const;
    // Output indexes asked about through audioMasterPinConnected, in call order.
    std::vector<int> pinQueries() const;

    // ---- test module only ----
    kv9::testhooks::Log* hookLog() const;
    kv9::MidiEngine* engine() const;
    // Entries of the log of one kind, in order.
    std::vector<kv9::testhooks::Entry> hookEntries() const;
    void clearHookLog();

private:
    static vst::intptr hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                    vst::intptr value, void* ptr, float opt);
    vst::intptr answer(const HostCall& call);

    void* module = nullptr;
    std::string error;
    vst::AEffect* record = nullptr;
};

} // namespace kv9test
