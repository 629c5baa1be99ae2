// The plug-in built in this process and driven through its effect record the way a host drives
// it (dispatcher, setParameter, getParameter, processReplacing), with a recorder that sees
// every action the parameter application takes on the part, and scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SettleLoads.h"
#include "SoundFontBuilder.h"
#include "platform/Dialogs.h"
#include "plugin/Parameters.h"
#include "plugin/PluginChannel.h"
#include "plugin/ProgramState.h"
#include "plugin/SoundFontPlugin.h"
#include "vst/Vst2.h"

namespace kv9::test {

// Every action of the application pass, as text: "CC 7 100", "prg 0", "poly 8", "close 0",
// "bus 0", "type 1", "slot 0", "depth 64", "offset 64".
class RecordingTarget : public ParameterTarget {
public:
    void controlChange(int controller, int value) override
    {
        add("CC " + std::to_string(controller) + " " + std::to_string(value));
    }
    void programChange(int program) override { add("prg " + std::to_string(program)); }
    void setPolyphony(int voices) override { add("poly " + std::to_string(voices)); }
    void closeFile(int slot) override { add("close " + std::to_string(slot)); }
    void setOutputBus(int bus) override { add("bus " + std::to_string(bus)); }
    void assignRhythmPart(int map) override { add("type " + std::to_string(map)); }
    void setFileOfSlot(int slot) override { add("slot " + std::to_string(slot)); }
    void setVelocitySenseDepth(int depth) override { add("depth " + std::to_string(depth)); }
    void setVelocitySenseOffset(int offset) override { add("offset " + std::to_string(offset)); }

    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(actions);
        return out;
    }
    std::vector<std::string> actions;

private:
    void add(std::string text) { actions.push_back(std::move(text)); }
};

// Scripted replacements of the message box and the open-file dialog, installed for the life of
// the object.
class ScriptedDialogs : public platform::DialogHandler {
public:
    ScriptedDialogs() { previous_ = platform::setDialogHandler(this); }
    ~ScriptedDialogs() override { platform::setDialogHandler(previous_); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    int openFile(const platform::OpenFileRequest& request, char* path,
                 std::size_t capacity) override
    {
        titles.emplace_back(request.title);
        if (choices.empty()) return -1;
        const std::optional<std::string> choice = choices.front();
        choices.pop_front();
        if (!choice || choice->size() + 1 > capacity) return -1;
        std::memcpy(path, choice->c_str(), choice->size() + 1);
        return 0;
    }
    platform::MessageAnswer message(const platform::MessageRequest& request) override
    {
        messages.emplace_back(request.text ? request.text : "");
        return platform::MessageAnswer::ok;
    }

    std::deque<std::optional<std::string>> choices; // empty: cancel
    std::vector<std::string> titles;
    std::vector<std::string> messages;

private:
    platform::DialogHandler* previous_ = nullptr;
};

// An editor that records what the plug-in and its channel tell it.
class RecordingEditor : public EffectEditor, public ActivityDisplay {
public:
    bool getRect(vst::ERect** rect) override { return false; }
    bool open(void* parentWindow) override { return false; }
    void close() override {}
    void idle() override {}
    void setParameter(int index, float value) override { parameters.push_back({index, value}); }
    void flashActivity(int channel) override { ++flashes; }

    struct Change {
        int index;
        float value;
    };
    std::vector<Change> parameters;
    int flashes = 0;
};

// What a test's host does when the plug-in calls it (automation, edit gestures), before the
// rig's answer; empty for none. One test at a time sets it.
inline std::function<void(vst::int32 opcode, vst::int32 index)> rigHostReaction;

// What the rig's host answers to audioMasterGetCurrentProcessLevel: 1 (the user's thread), as
// a host that knows process levels does, unless a test renders offline
// (vst::kVstProcessLevelOffline) or plays a host that does not answer (0). One test at a time
// sets it.
inline vst::intptr rigProcessLevel = vst::kVstProcessLevelUser;

inline vst::intptr rigHostCallback(vst::AEffect*, vst::int32 opcode, vst::int32 index, vst::intptr,
                                   void*, float)
{
    if (rigHostReaction) rigHostReaction(opcode, index);
    if (opcode == vst::audioMasterGetCurrentProcessLevel) return rigProcessLevel;
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

class PluginRig {
public:
    explicit PluginRig(bool record = true)
        : plugin(std::make_unique<SoundFontPlugin>(rigHostCallback, EngineSettings{},
                                                   record ? &recorder : nullptr)),
          effect(plugin->getAeffect())
    {
        EXPECT_FALSE(plugin->constructionFailed);
    }
    ~PluginRig()
    {
        if (plugin) dispatch(vst::effMainsChanged, 0, 0);
    }

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                         void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void set(int index, float value) { effect->setParameter(effect, index, value); }
    // setParameter from a host thread that never processes (the host's user interface), as
    // opposed to set() from the test's thread, which counts as the audio thread once it has
    // rendered a block. Either way a bank load is left to the plug-in's loader thread; this one
    // returns once the loader has settled, so the change is complete.
    void hostSet(int index, float value)
    {
        std::thread host([&] { set(index, value); });
        host.join();
        settle();
    }
    // Waits until the loader has carried out every restore and file change asked for.
    void settle() { EXPECT_TRUE(settleLoads(*plugin)) << "the loader settles"; }
    float get(int index) { return effect->getParameter(effect, index); }
    std::string name(int index) { return text(vst::effGetParamName, index); }
    std::string display(int index) { return text(vst::effGetParamDisplay, index); }
    std::string label(int index) { return text(vst::effGetParamLabel, index); }
    std::string text(vst::int32 opcode, int index)
    {
        char buffer[kParameterTextSize + 16];
        std::memset(buffer, 'x', sizeof buffer);
        dispatch(opcode, index, 0, buffer);
        return buffer;
    }

    void start(float rate = 44100.0f, int blockSize = 256)
    {
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(vst::effSetBlockSize, 0, blockSize);
        dispatch(vst::effMainsChanged, 0, 1);
    }
    void stop() { dispatch(vst::effMainsChanged, 0, 0); }

    // One MIDI event at offset 0 of the next block.
    void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0)
    {
        vst::VstMidiEvent event{};
        event.type = vst::kVstMidiType;
        event.byteSize = sizeof event;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        vst::VstEvents list{1, 0, {reinterpret_cast<vst::VstEvent*>(&event), nullptr}};
        dispatch(vst::effProcessEvents, 0, 0, &list);
    }

    // Renders `frames` samples in blocks of `blockSize`; the left channel.
    std::vector<float> render(int frames, int blockSize = 256)
    {
        std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
        for (int done = 0; done < frames; done += blockSize) {
            const int n = std::min(blockSize, frames - done);
            float* outputs[2] = {left.data() + done, right.data() + done};
            effect->processReplacing(effect, nullptr, outputs, n);
        }
        return left;
    }

    // The RMS level of a note of key 60 held for a tenth of a second.
    double noteLevel()
    {
        midi(0x90, 60, 100);
        const std::vector<float> out = render(4410);
        midi(0x80, 60, 0);
        render(2048);
        double sum = 0;
        for (float x : out)
            sum += double(x) * x;
        return std::sqrt(sum / out.size());
    }

    // The state chunk through effGetChunk (empty when none is given) and effSetChunk.
    std::vector<std::uint8_t> getChunk()
    {
        void* data = nullptr;
        const vst::intptr size = dispatch(vst::effGetChunk, 0, 0, &data);
        if (data == nullptr || size <= 0) return {};
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return {bytes, bytes + size};
    }
    // effSetChunk, then the restore's bank load on the loader thread awaited (settle).
    vst::intptr setChunk(std::vector<std::uint8_t> bytes)
    {
        const vst::intptr taken =
            dispatch(vst::effSetChunk, 0, static_cast<vst::intptr>(bytes.size()), bytes.data());
        settle();
        return taken;
    }

    SoundFontChannel& channel() { return *plugin->soundFontChannel(0, 0); }
    ProgramState& state() { return *plugin->programState; }

    RecordingTarget recorder;
    std::unique_ptr<SoundFontPlugin> plugin;
    vst::AEffect* effect;
};

// A bank file in the test's temporary folder: a looped sine on every key.
inline std::string sineBankFile(const std::string& name, double frequency = 441.0)
{
    return SoundFontBuilder::sineBank(frequency, 60).writeTemp(name);
}

} // namespace kv9::test
