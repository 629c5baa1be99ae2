// The plug-in side of the VST 2 boundary: an object that owns the AEffect record the host holds,
// turns every dispatcher opcode into a virtual operation and routes the record's function
// pointers back to the object. AudioEffect carries the original opcode set, AudioEffectX the
// extended one. Every operation answers a neutral default here; the plug-in classes override
// what they implement.
//
// Robustness: the dispatcher checks pointers and indexes before it calls an operation, so an
// operation is never handed a null text buffer or an index outside its table, and an opcode it
// does not know answers 0.
#pragma once

#include "Capacities.h"
#include "vst/Vst2.h"

namespace kv9 {

// What the dispatcher needs from an editor. The editor toolkit's AEffGUIEditor derives from it.
class EffectEditor {
public:
    virtual ~EffectEditor() = default;
    // Host thread (GUI): stores a pointer to the window rectangle into *rect; true when given.
    virtual bool getRect(vst::ERect** rect) = 0;
    // Host thread (GUI): builds the window inside the host's parent window; true on success.
    virtual bool open(void* parentWindow) = 0;
    // Host thread (GUI): destroys the window.
    virtual void close() = 0;
    // Host thread (GUI): periodic work, redraws.
    virtual void idle() = 0;
    // Host thread (GUI): key presses; true when used.
    virtual bool onKeyDown(const vst::VstKeyCode& key) { return false; }
    virtual bool onKeyUp(const vst::VstKeyCode& key) { return false; }
    // Host thread (GUI): knob mode; true when taken.
    virtual bool setKnobMode(int mode) { return false; }
    // Host thread (GUI): mouse wheel distance; true when used.
    virtual bool onWheel(float distance) { return false; }
    // Any thread: a parameter changed; the editor only records it.
    virtual void setParameter(int index, float value) {}
};

class AudioEffect {
public:
    // Host thread. `host` may be null (a plug-in built without a host, as in unit tests).
    AudioEffect(vst::audioMasterCallback host, int programs, int parameters);
    // Host thread (effClose). Deletes the editor.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The record handed to the host. Its `object` field points back to this object.
    vst::AEffect* getAeffect() { return &effect; }
    // The object behind a record the host passes in, or null when the record is not ours.
    static AudioEffect* fromAeffect(vst::AEffect* record);

    // Host thread: one dispatcher call, after the checks described above.
    virtual vst::intptr dispatcher(vst::int32 opcode, vst::int32 index, vst::intptr value,
                                   void* ptr, float opt);

    // ---- the original operation set (host thread unless said) ----
    virtual void open() {}
    virtual void close() {}
    virtual void setProgram(int program) { currentProgram = program; }
    virtual int getProgram() { return currentProgram; }
    virtual void setProgramName(const char* name) {}
    // `text` holds at least kVstMaxProgNameLen + 1 bytes.
    virtual void getProgramName(char* text) { text[0] = 0; }
    // `text` holds at least kVstParamBufferBytes bytes; `index` is below the parameter count.
    virtual void getParameterLabel(int index, char* text) { text[0] = 0; }
    virtual void getParameterDisplay(int index, char* text) { text[0] = 0; }
    virtual void getParameterName(int index, char* text) { text[0] = 0; }
    virtual float getVu() { return 0.0f; }
    // Hands out the plug-in's state block; answers its size (0: none).
    virtual int getChunk(void** data, bool isPreset) { return 0; }
    // Takes a state block of `size` bytes; answers the bytes taken (0: refused).
    virtual int setChunk(void* data, int size, bool isPreset) { return 0; }
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int frames) { blockSize = frames; }
    virtual void suspend() {}
    virtual void resume() {}
    // Any thread (host, editor, audio for automation); `index` is below the parameter count.
    virtual void setParameter(int index, float value) {}
    virtual float getParameter(int index) { return 0.0f; }
    // Audio thread: render `frames` samples, adding to (process) or replacing (processReplacing)
    // the outputs. Runs with flush-to-zero set.
    virtual void process(float** inputs, float** outputs, int frames) {}
    virtual void processReplacing(float** inputs, float** outputs, int frames) {}

    // ---- helpers for the plug-in (construction thread) ----
    void setUniqueID(vst::int32 id) { effect.uniqueID = id; }
    void setNumInputs(int inputs) { effect.numInputs = inputs; }
    void setNumOutputs(int outputs) { effect.numOutputs = outputs; }
    void canProcessReplacing(bool state) { setFlag(vst::effFlagsCanReplacing, state); }
    void programsAreChunks(bool state) { setFlag(vst::effFlagsProgramChunks, state); }
    void hasVu(bool state) { setFlag(vst::effFlagsHasVu, state); }
    void hasClip(bool state) { setFlag(vst::effFlagsHasClip, state); }
    void isSynth(bool state) { setFlag(vst::effFlagsIsSynth, state); }
    // Takes ownership of `newEditor` (may be null; the editor it replaces is deleted) and marks
    // the record as having an editor. A plug-in that hands its editor to other parts takes it
    // back from them here first.
    virtual void setEditor(EffectEditor* newEditor);
    EffectEditor* getEditor() const { return editor; }

    int getNumPrograms() const { return effect.numPrograms; }
    int getNumParams() const { return effect.numParams; }
    int getNumInputs() const { return effect.numInputs; }
    int getNumOutputs() const { return effect.numOutputs; }
    float getSampleRate() const { return sampleRate; }
    int getBlockSize() const { return blockSize; }

    // Calls the host; 0 when there is no host.
    vst::intptr callHost(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                         void* ptr = nullptr, float opt = 0.0f);
    // Audio thread: asks the host whether output `index` is connected (its answer 0 means yes).
    bool isOutputConnected(int index);
    // Host or editor thread: sets the parameter and tells the host it changed.
    void setParameterAutomated(int index, float value);

protected:
    vst::AEffect effect{};
    vst::audioMasterCallback hostCallback;
    EffectEditor* editor = nullptr;
    float sampleRate = kDefaultSampleRate;
    int blockSize = kDefaultBlockSize;
    int currentProgram = 0;

private:
    void setFlag(vst::int32 flag, bool state);

    static vst::intptr KV9_VSTCALL dispatchEntry(vst::AEffect* record, vst::int32 opcode,
                                                 vst::int32 index, vst::intptr value, void* ptr,
                                                 float opt);
    static void KV9_VSTCALL processEntry(vst::AEffect* record, float** inputs, float** outputs,
                                         vst::int32 frames);
    static void KV9_VSTCALL processReplacingEntry(vst::AEffect* record, float** inputs,
                                                  float** outputs, vst::int32 frames);
    static void KV9_VSTCALL setParameterEntry(vst::AEffect* record, vst::int32 index, float value);
    static float KV9_VSTCALL getParameterEntry(vst::AEffect* record, vst::int32 index);
};

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    vst::intptr dispatcher(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                           float opt) override;

    // ---- the extended operation set (host thread unless said) ----
    // Audio thread: the events of the coming block. Answers 1 when taken.
    virtual int processEvents(vst::VstEvents* events) { return 0; }
    virtual bool canParameterBeAutomated(int index) { return false; }
    // `text` is a terminated string; true when the parameter took it.
    virtual bool string2parameter(int index, char* text) { return false; }
    virtual int getNumCategories() { return 1; }
    // `text` holds at least kVstMaxProgNameLen + 1 bytes.
    virtual bool getProgramNameIndexed(int category, int index, char* text) { return false; }
    virtual bool copyProgram(int destination) { return false; }
    virtual bool getInputProperties(int index, vst::VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(int index, vst::VstPinProperties* properties) { return false; }
    virtual int getPlugCategory() { return 0; }
    virtual void setBlockSizeAndSampleRate(int frames, float rate)
    {
        setSampleRate(rate);
        setBlockSize(frames);
    }
    virtual bool setBypass(bool onOff) { return false; }
    // Text buffers: effect name 32 + 1 bytes, vendor and product strings 64 + 1 bytes.
    virtual bool getEffectName(char* text) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual int getVendorVersion() { return 0; }
    virtual vst::intptr vendorSpecific(vst::int32 index, vst::intptr value, void* ptr, float opt)
    {
        return 0;
    }
    // `text` is a terminated string; 1 yes, -1 no, 0 unknown.
    virtual vst::intptr canDo(const char* text) { return 0; }
    virtual int getTailSize() { return 0; }
    virtual bool getParameterProperties(int index, void* properties) { return false; }
    virtual int getVstVersion() { return 2300; }
    virtual int getCurrentMidiProgram(int channel, void* program) { return -1; }
    virtual int getMidiProgramName(int channel, void* program) { return 0; }
    virtual int getMidiProgramCategory(int channel, void* category) { return 0; }
    virtual bool hasMidiProgramsChanged(int channel) { return false; }
    virtual bool getMidiKeyName(int channel, void* keyName) { return false; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual int startProcess() { return 0; }
    virtual int stopProcess() { return 0; }
    virtual bool setProcessPrecision(int precision) { return false; }
    virtual int getNumMidiInputChannels() { return 0; }
    virtual int getNumMidiOutputChannels() { return 0; }

    // Host thread (resume): tells the host that the plug-in wants MIDI events.
    void wantEvents(int filter = 1) { callHost(vst::audioMasterWantMidi, 0, filter); }
    // Construction thread: asks the host for idle calls.
    void needIdle() { callHost(vst::audioMasterNeedIdle); }
    // Host thread: tells the host that parameter values, names or displays changed all at once
    // (a restored state), so it reads them again.
    void updateDisplay() { callHost(vst::audioMasterUpdateDisplay); }
};

} // namespace kv9
