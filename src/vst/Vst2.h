// Our declarations of the VST 2 binary interface: record layouts, opcode numbers and flag
// values that a host and kv-9 must agree on byte for byte. Nothing here has behaviour; the
// AudioEffect layer turns these into virtual operations.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows a compiler switch can change the default calling convention, and a caller and
// callee that disagree on who clears the stack corrupt it. So each function pointer type and entry
// function names the convention. 64-bit Windows has a single C convention, so the macro is empty
// there.
#define KV9_VSTCALL __cdecl
#else
#define KV9_VSTCALL
#endif

namespace vst {

using int32 = std::int32_t;
using int16 = std::int16_t;
using intptr = std::intptr_t;

// Four-character codes are built big-end first: 'VstP' = 0x56737450.
constexpr int32 fourCC(char a, char b, char c, char d)
{
    // Each char passes through unsigned char first: where char is signed, a value above 0x7F would
    // otherwise sign-extend and set all the bits above its own byte. The shifts are done unsigned
    // so that the top byte can reach bit 31. For example 'N', 'v', 'E', 'f' gives 0x4E764566.
    return static_cast<int32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr int32 kEffectMagic = fourCC('V', 's', 't', 'P');

// Declared ahead because the function pointer types take an AEffect*, while the record itself
// holds such pointers.
struct AEffect;

using audioMasterCallback = intptr(KV9_VSTCALL*)(AEffect* effect, int32 opcode, int32 index,
                                                 intptr value, void* ptr, float opt);
using AEffectDispatcherProc = intptr(KV9_VSTCALL*)(AEffect* effect, int32 opcode, int32 index,
                                                   intptr value, void* ptr, float opt);
using AEffectProcessProc = void(KV9_VSTCALL*)(AEffect* effect, float** inputs, float** outputs,
                                              int32 sampleFrames);
using AEffectProcessDoubleProc = void(KV9_VSTCALL*)(AEffect* effect, double** inputs,
                                                    double** outputs, int32 sampleFrames);
using AEffectSetParameterProc = void(KV9_VSTCALL*)(AEffect* effect, int32 index, float value);
using AEffectGetParameterProc = float(KV9_VSTCALL*)(AEffect* effect, int32 index);

// Order and width of the fields are the contract with the host, so a field cannot be moved,
// resized or inserted. Pointers and intptr fields follow the platform's width, which is why the
// record takes 144 bytes in a 32-bit build and 192 on x86-64.
struct AEffect {
    int32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32 numPrograms;
    int32 numParams;
    int32 numInputs;
    int32 numOutputs;
    // EffectFlags values combined with or: 16 + 32 + 256 = 304 describes a synth that renders in
    // replacing mode and saves its state as chunks.
    int32 flags;
    intptr resvd1;
    intptr resvd2;
    int32 initialDelay;
    int32 realQualities;
    int32 offQualities;
    float ioRatio;
    // The host's calls bring just the record, so this pointer is the way from a static entry
    // function back to the C++ object.
    void* object;
    void* user;
    int32 uniqueID;
    int32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Reserve that keeps the size fixed: a field added at the end has to take its bytes from here.
    char future[56];
};

enum EffectFlags : int32 {
    effFlagsHasEditor = 1,
    effFlagsHasClip = 2,
    effFlagsHasVu = 4,
    effFlagsCanMono = 8,
    effFlagsCanReplacing = 16,
    effFlagsProgramChunks = 32,
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsCanDoubleReplacing = 4096,
};

// The numbers are part of the binary interface and cannot be reassigned. What index, value, ptr
// and opt mean depends on the opcode.
enum DispatcherOpcode : int32 {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // One opcode for both directions: value 0 suspends the plug-in, any other value resumes it.
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    // The plug-in stores the address of its own block through ptr and returns the size, so the
    // block must stay valid after the call returns. A non-zero index asks for the current program
    // alone, zero for the whole bank.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Opcodes for calls from plug-in to host. They overlap the dispatcher's numbers (6 is
// audioMasterWantMidi here but effGetParamLabel there), so a value has meaning only together with
// the direction of the call. The numbering has gaps; keep the explicit values.
enum HostOpcode : int32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    // Zero means connected, so a host that answers 0 to opcodes it does not know leaves the
    // outputs in use.
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Answers to audioMasterGetCurrentProcessLevel: 0 unknown, 1 user thread, 2 real time,
// 3 a sequencer thread, 4 offline (a render with no deadline).
enum ProcessLevel : int32 {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    // Level 3 has no name here, so code that switches on the level needs a default branch.
    kVstProcessLevelOffline = 4,
};

// Read the type before anything past the common header: it tells which layout the VstEvent pointer
// really refers to.
enum EventType : int32 {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// Generic event: 32 bytes on every platform.
struct VstEvent {
    int32 type;
    int32 byteSize;
    // Offset in samples from the start of the block the event belongs to.
    int32 deltaFrames;
    int32 flags;
    char data[16];
};

// Begins with the same four fields as VstEvent and has the same size, so a VstEvent of type
// kVstMidiType can be read as this record.
struct VstMidiEvent {
    int32 type;
    int32 byteSize;
    int32 deltaFrames;
    int32 flags;
    int32 noteLength;
    int32 noteOffset;
    // Raw MIDI bytes in plain char: where char is signed, status 0x90 reads as -112, so convert to
    // unsigned char before comparing or shifting.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Declared with room for two pointers; hosts allocate as many as they send.
struct VstEvents {
    int32 numEvents;
    intptr reserved;
    // Loop to numEvents, not to the declared 2, and do not copy the record by sizeof. With 64-bit
    // pointers, five events take 16 + 5 × 8 = 56 bytes while sizeof gives 32.
    VstEvent* events[2];
};

// Top comes before left, unlike the Windows RECT. Width is right - left and height is bottom -
// top.
struct ERect {
    int16 top;
    int16 left;
    int16 bottom;
    int16 right;
};

enum PinFlags : int32 {
    kVstPinIsActive = 1,
    kVstPinIsStereo = 2,
    kVstPinUseSpeaker = 4,
};

struct VstPinProperties {
    char label[64];
    int32 flags;
    int32 arrangementType;
    char shortLabel[8];
    char future[48];
};

// Vendor-specific message for the mouse wheel: index 'stCA', value 'Whee', opt = distance.
constexpr int32 kVendorWheelIndex = fourCC('s', 't', 'C', 'A');
// Compared with the dispatcher's pointer-sized value argument. The first letter is below 0x80, so
// the code is positive and widens to 64 bits unchanged.
constexpr int32 kVendorWheelValue = fourCC('W', 'h', 'e', 'e');
// Answer to effIdentify.
constexpr int32 kEffectIdentify = fourCC('N', 'v', 'E', 'f');

enum PlugCategory : int32 {
    kPlugCategSynth = 2,
};

// Key events reach the editor as one record built from the dispatcher's arguments.
struct VstKeyCode {
    int32 character;
    unsigned char virt;
    unsigned char modifier;
};

// Single bits that add up in VstKeyCode::modifier: shift with control is 1 + 8 = 9.
enum KeyModifier : int32 {
    MODIFIER_SHIFT = 1,
    MODIFIER_ALTERNATE = 2,
    MODIFIER_COMMAND = 4,
    MODIFIER_CONTROL = 8,
};

// Text limits in characters, terminator not counted.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
// A buffer needs one byte more than these limits for the terminator, so an effect name takes 33
// bytes.
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
// Hosts pass larger buffers for parameter texts; never write past this many bytes.
constexpr int kVstParamBufferBytes = 64;

// These checks stop the build when a changed field or packing setting would shift the layout,
// instead of letting the host read wrong memory.
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstPinProperties) == 64 + 4 + 4 + 8 + 48);
// The 4-byte count is padded to pointer width before reserved, so the array starts at 8 with
// 32-bit pointers and at 16 with 64-bit ones.
static_assert(offsetof(VstEvents, events) == sizeof(intptr) * 2);
#if defined(__x86_64__) || defined(_WIN64)
// Four bytes of padding follow magic, since the pointer after it needs 8-byte alignment. The same
// happens between flags, which ends at 60, and resvd1 at 64.
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(sizeof(AEffect) == 192);
#else
// With 4-byte pointers there is no padding: sixteen 4-byte fields come before object, which puts
// it at 64.
static_assert(offsetof(AEffect, object) == 64);
static_assert(sizeof(AEffect) == 144);
#endif

} // namespace vst
