/*
 * Connects the C function pointers in the host's record to virtual methods of the plug-in object.
 * An entry point recovers the object from the record, then calls the matching method inside a try
 * block; the two audio entries also switch the floating-point mode first. Dispatcher calls to an
 * AudioEffectX are tried there first and fall through to AudioEffect for opcodes it has no case
 * for. Calls in the other direction go through callHost, which passes the same record. effClose
 * destroys the object and the record inside it, so it has to be the last call.
 */
#include "vst/AudioEffect.h"

#include "vst/FpuGuard.h"

#include <climits>
#include <cmath>

namespace kv9 {

namespace {

using vst::int32;
using vst::intptr;

// The dispatcher's value argument is pointer-sized; operations take an int.
int toInt(intptr value)
{
    // Clamping keeps the sign and order of large values: with 64-bit pointers 5000000000 becomes
    // 2147483647, where a plain cast would wrap to 705032704.
    if (value < INT_MIN) return INT_MIN;
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

// A key modifier arrives as a float; anything that is not a small whole number means none.
unsigned char toModifier(float opt)
{
    // The range is tested before the cast because converting a float that does not fit is
    // undefined. NaN needs isfinite, since both comparisons are false for it. A fraction within
    // the range is truncated: 2.7 gives 2.
    if (!std::isfinite(opt) || opt < 0.0f || opt > 255.0f) return 0;
    return static_cast<unsigned char>(opt);
}

} // namespace

AudioEffect::AudioEffect(vst::audioMasterCallback host, int programs, int parameters)
    : hostCallback(host)
{
    effect.magic = vst::kEffectMagic;
    effect.dispatcher = &AudioEffect::dispatchEntry;
    effect.process = &AudioEffect::processEntry;
    effect.setParameter = &AudioEffect::setParameterEntry;
    effect.getParameter = &AudioEffect::getParameterEntry;
    effect.numPrograms = programs;
    effect.numParams = parameters;
    // One input and two outputs are only the starting values; a derived class changes them with
    // setNumInputs and setNumOutputs.
    effect.numInputs = 1;
    effect.numOutputs = 2;
    // Derived constructors add their capabilities through setFlag. The processReplacing pointer
    // below is filled in either way, so canProcessReplacing changes only what the host is told.
    effect.flags = 0;
    effect.initialDelay = 0;
    effect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, the same type fromAeffect casts back to. A void pointer
    // made from a derived type could hold a different address.
    effect.object = this;
    effect.user = nullptr;
    effect.uniqueID = 0;
    effect.version = 1;
    effect.processReplacing = &AudioEffect::processReplacingEntry;
    effect.processDoubleReplacing = nullptr;
}

AudioEffect::~AudioEffect()
{
    // The object owns its editor from setEditor onwards; deleting null does nothing.
    delete editor;
}

AudioEffect* AudioEffect::fromAeffect(vst::AEffect* record)
{
    // The magic number is compared before object is used. A null result makes the entry points
    // return at once, with 0 where they have an answer to give.
    if (record == nullptr || record->magic != vst::kEffectMagic) return nullptr;
    return static_cast<AudioEffect*>(record->object);
}

void AudioEffect::setFlag(int32 flag, bool state)
{
    if (state)
        effect.flags |= flag;
    else
        effect.flags &= ~flag;
}

// Passing the current editor again keeps it alive. Passing null deletes the old one and clears the
// editor flag, so flag and pointer stay in step.
void AudioEffect::setEditor(EffectEditor* newEditor)
{
    // The editor it replaces was owned too.
    if (editor != nullptr && editor != newEditor) delete editor;
    editor = newEditor;
    setFlag(vst::effFlagsHasEditor, editor != nullptr);
}

intptr AudioEffect::callHost(int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    if (hostCallback == nullptr) return 0;
    return hostCallback(&effect, opcode, index, value, ptr, opt);
}

bool AudioEffect::isOutputConnected(int index)
{
    // The value 1 selects the output pins. Without a host callHost answers 0, so every output then
    // counts as connected.
    return callHost(vst::audioMasterPinConnected, index, 1) == 0;
}

void AudioEffect::setParameterAutomated(int index, float value)
{
    if (index < 0 || index >= effect.numParams) return;
    // The new value is set before the host is told, so a host that reads the parameter back during
    // the notification finds the change already made.
    setParameter(index, value);
    callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
}

intptr AudioEffect::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    // Computed for every opcode but consulted only where index names a parameter; for effGetChunk,
    // for example, index is a yes or no choice.
    const bool parameterInRange = index >= 0 && index < effect.numParams;
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case vst::effOpen:
        open();
        return 0;
    // Only the plug-in's own close runs here. The object must outlive this call, so dispatchEntry
    // deletes it after the dispatcher has returned.
    case vst::effClose:
        close();
        return 0;
    case vst::effSetProgram:
        // The comparison uses the full pointer-sized value. Narrowing first would turn 4294967296
        // into program 0 and let it pass.
        if (value >= 0 && value < effect.numPrograms) setProgram(static_cast<int>(value));
        return 0;
    case vst::effGetProgram:
        return getProgram();
    case vst::effSetProgramName:
        if (text != nullptr) setProgramName(text);
        return 0;
    case vst::effGetProgramName:
        if (text != nullptr) {
            // Terminated before the call, so the host reads an empty string even if an override
            // writes nothing.
            text[0] = 0;
            getProgramName(text);
        }
        return 0;
    case vst::effGetParamLabel:
    case vst::effGetParamDisplay:
    case vst::effGetParamName:
        if (text == nullptr) return 0;
        text[0] = 0;
        // An index out of range still leaves the host an emptied buffer, since the terminator is
        // already written.
        if (!parameterInRange) return 0;
        if (opcode == vst::effGetParamLabel)
            getParameterLabel(index, text);
        else if (opcode == vst::effGetParamDisplay)
            getParameterDisplay(index, text);
        else
            getParameterName(index, text);
        return 0;
    case vst::effGetVu: {
        const float vu = getVu();
        // Scales a level in (0, 1] to an integer: 0.5 gives 16383. Levels above 1 answer 0 instead
        // of being limited, as do NaN and negative ones.
        return std::isfinite(vu) && vu > 0.0f && vu <= 1.0f ? static_cast<intptr>(vu * 32767.0f)
                                                            : 0;
    }
    case vst::effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case vst::effSetBlockSize:
        setBlockSize(toInt(value));
        return 0;
    case vst::effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case vst::effEditGetRect:
        if (ptr == nullptr) return 0;
        *static_cast<vst::ERect**>(ptr) = nullptr;
        // The host's pointer was cleared just above, so it holds null rather than an old address
        // when there is no editor or getRect stores nothing.
        return editor != nullptr && editor->getRect(static_cast<vst::ERect**>(ptr)) ? 1 : 0;
    case vst::effEditOpen:
        return editor != nullptr && ptr != nullptr && editor->open(ptr) ? 1 : 0;
    case vst::effEditClose:
        if (editor != nullptr) editor->close();
        return 0;
    case vst::effEditIdle:
        if (editor != nullptr) editor->idle();
        return 0;
    case vst::effIdentify:
        return vst::kEffectIdentify;
    case vst::effGetChunk:
        if (ptr == nullptr) return 0;
        *static_cast<void**>(ptr) = nullptr;
        // A nonzero index asks for the current program alone, zero for the whole bank. The answer
        // is the block's size in bytes, and the pointer is cleared beforehand so that an answer of
        // 0 goes with null.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case vst::effSetChunk:
        // A size beyond int is refused, not clamped as toInt does, because a clamped size would
        // present a cut block as complete. A size of 0 still reaches setChunk.
        if (ptr == nullptr || value < 0 || value > INT_MAX) return 0;
        return setChunk(ptr, static_cast<int>(value), index != 0);
    default:
        return 0;
    }
}

// Methods that return bool are mapped to 1 or 0 here, while integer answers such as canDo's -1
// pass through unchanged.
intptr AudioEffectX::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    const bool parameterInRange = index >= 0 && index < effect.numParams;
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case vst::effProcessEvents:
        if (ptr == nullptr) return 0;
        return processEvents(static_cast<vst::VstEvents*>(ptr));
    case vst::effCanBeAutomated:
        return parameterInRange && canParameterBeAutomated(index) ? 1 : 0;
    case vst::effString2Parameter:
        return text != nullptr && parameterInRange && string2parameter(index, text) ? 1 : 0;
    case vst::effGetNumProgramCategories:
        return getNumCategories();
    case vst::effGetProgramNameIndexed:
        if (text == nullptr) return 0;
        text[0] = 0;
        // The category travels in value and the program number in index, so only the category
        // needs narrowing.
        return getProgramNameIndexed(toInt(value), index, text) ? 1 : 0;
    case vst::effCopyProgram:
        return copyProgram(index) ? 1 : 0;
    case vst::effGetInputProperties:
        return ptr != nullptr && getInputProperties(index, static_cast<vst::VstPinProperties*>(ptr))
                   ? 1
                   : 0;
    case vst::effGetOutputProperties:
        return ptr != nullptr &&
                       getOutputProperties(index, static_cast<vst::VstPinProperties*>(ptr))
                   ? 1
                   : 0;
    case vst::effGetPlugCategory:
        return getPlugCategory();
    case vst::effSetBlockSizeAndSampleRate:
        // One opcode carries both settings. Unless overridden, the method calls setSampleRate and
        // then setBlockSize, so overrides of those two still run.
        setBlockSizeAndSampleRate(toInt(value), opt);
        return 0;
    case vst::effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case vst::effGetEffectName:
    case vst::effGetVendorString:
    case vst::effGetProductString: {
        if (text == nullptr) return 0;
        text[0] = 0;
        bool given = false;
        if (opcode == vst::effGetEffectName)
            given = getEffectName(text);
        else if (opcode == vst::effGetVendorString)
            given = getVendorString(text);
        else
            given = getProductString(text);
        return given ? 1 : 0;
    }
    case vst::effGetVendorVersion:
        return getVendorVersion();
    case vst::effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case vst::effCanDo:
        // A null question is answered with 0, the same as unknown.
        return text != nullptr ? canDo(text) : 0;
    case vst::effGetTailSize:
        return getTailSize();
    case vst::effGetParameterProperties:
        return ptr != nullptr && parameterInRange && getParameterProperties(index, ptr) ? 1 : 0;
    case vst::effGetVstVersion:
        return getVstVersion();
    case vst::effEditKeyDown:
    case vst::effEditKeyUp: {
        if (editor == nullptr) return 0;
        // The fields are filled by position: index is the character, the low byte of value the
        // virtual key and opt the modifier bits. A value of 0x141 gives virtual key 0x41.
        vst::VstKeyCode key{index, static_cast<unsigned char>(value & 0xFF), toModifier(opt)};
        const bool used =
            opcode == vst::effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
        return used ? 1 : 0;
    }
    case vst::effSetEditKnobMode:
        return editor != nullptr && editor->setKnobMode(toInt(value)) ? 1 : 0;
    case vst::effGetMidiProgramName:
        return ptr != nullptr ? getMidiProgramName(index, ptr) : 0;
    case vst::effGetCurrentMidiProgram:
        return getCurrentMidiProgram(index, ptr);
    case vst::effGetMidiProgramCategory:
        return ptr != nullptr ? getMidiProgramCategory(index, ptr) : 0;
    case vst::effHasMidiProgramsChanged:
        return hasMidiProgramsChanged(index) ? 1 : 0;
    case vst::effGetMidiKeyName:
        return ptr != nullptr && getMidiKeyName(index, ptr) ? 1 : 0;
    case vst::effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case vst::effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case vst::effStartProcess:
        return startProcess();
    case vst::effStopProcess:
        return stopProcess();
    case vst::effSetProcessPrecision:
        return setProcessPrecision(toInt(value)) ? 1 : 0;
    case vst::effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case vst::effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// ---- C entry points: the host calls these through the record ----
// No exception may cross into the host; an operation that throws answers the neutral default.

intptr AudioEffect::dispatchEntry(vst::AEffect* record, int32 opcode, int32 index, intptr value,
                                  void* ptr, float opt)
{
    AudioEffect* self = fromAeffect(record);
    if (self == nullptr) return 0;
    // Declared outside the try block so that an exception does not skip the deletion below.
    intptr answer = 0;
    try {
        answer = self->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        answer = 0;
    }
    // Runs even when close has thrown, so the object is released either way. The record is a
    // member of the object and goes with it; only the local answer may be used after this.
    if (opcode == vst::effClose) delete self;
    return answer;
}

void AudioEffect::processEntry(vst::AEffect* record, float** inputs, float** outputs, int32 frames)
{
    AudioEffect* self = fromAeffect(record);
    if (self == nullptr) return;
    // Constructed outside the try block, so the host's mode comes back after normal returns and
    // caught exceptions alike. A rejected record returns before the mode is touched.
    FpuGuard fpuMode;
    try {
        self->process(inputs, outputs, frames);
    } catch (...) {
    }
}

void AudioEffect::processReplacingEntry(vst::AEffect* record, float** inputs, float** outputs,
                                        int32 frames)
{
    AudioEffect* self = fromAeffect(record);
    if (self == nullptr) return;
    FpuGuard fpuMode;
    try {
        self->processReplacing(inputs, outputs, frames);
    } catch (...) {
    }
}

void AudioEffect::setParameterEntry(vst::AEffect* record, int32 index, float value)
{
    AudioEffect* self = fromAeffect(record);
    // The index is checked here because this pointer bypasses the dispatcher and its range test.
    // No FpuGuard is set, so setParameter runs in the caller's floating-point mode.
    if (self == nullptr || index < 0 || index >= self->effect.numParams) return;
    try {
        self->setParameter(index, value);
    } catch (...) {
    }
}

float AudioEffect::getParameterEntry(vst::AEffect* record, int32 index)
{
    AudioEffect* self = fromAeffect(record);
    // An index out of range answers 0, the same as a parameter whose getter throws.
    if (self == nullptr || index < 0 || index >= self->effect.numParams) return 0.0f;
    try {
        return self->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

} // namespace kv9
