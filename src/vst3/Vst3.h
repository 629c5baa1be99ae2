// Our declarations of the VST 3 interfaces kv-9 implements or calls: interface IDs, the order of
// every interface's methods, the layouts of the structures passed across, result codes and the
// calling convention. Nothing here has behaviour; the adapter (Vst3Instrument) implements them.
//
// Where each fact was checked (the published interface definitions, VST SDK 3.7.14):
// - base/funknown.h: FUnknown (queryInterface, addRef, release); TUID is 16 bytes; the four
//   32-bit words of an ID are laid out big-end first, except on Windows, where the interfaces
//   are COM-compatible: there the first word is stored little-end first, the second as its two
//   16-bit halves swapped and each half little-end first, the last two big-end first (the GUID
//   layout). The result codes are the COM HRESULTs on Windows and small integers elsewhere.
// - base/fplatform.h: every method is __stdcall on Windows (the only convention that differs is
//   32-bit Windows'), the default one elsewhere.
// - base/falignpush.h: the vst/ structures keep their natural alignment on Linux and 64-bit
//   Windows; on 32-bit Windows at most 8 bytes, which is what mingw's natural layout gives.
//   ivstnoteexpression.h packs its two event bodies to 4 bytes on 32-bit Windows only.
// - base/ipluginbase.h: IPluginBase, IPluginFactory/2/3, PFactoryInfo, PClassInfo/2/W; the
//   module's GetPluginFactory. The module entries ModuleEntry(void*)/ModuleExit() (Linux) and
//   InitDll()/ExitDll() (Windows) are the names base/doc.h and the module format document name.
// - base/ibstream.h: IBStream. vst/vsttypes.h: the value types, String128 of UTF-16 units.
// - vst/ivstcomponent.h: IComponent, BusInfo, RoutingInfo, the media and bus enums.
// - vst/ivstaudioprocessor.h: IAudioProcessor, ProcessSetup, AudioBusBuffers, ProcessData,
//   "Audio Module Class".
// - vst/ivsteditcontroller.h: IEditController, IComponentHandler, IMidiMapping, ParameterInfo,
//   the restart flags, "Component Controller Class". vst/ivstmidicontrollers.h: controller
//   numbers 128 (channel pressure) and 129 (pitch bend).
// - vst/ivstevents.h: IEventList, Event and its bodies. vst/ivstparameterchanges.h:
//   IParameterChanges, IParamValueQueue.
// - vst/ivstunits.h: IUnitInfo, IUnitHandler, UnitInfo, ProgramListInfo.
// - gui/iplugview.h: IPlugView, IPlugFrame, ViewRect, IRunLoop, IEventHandler, ITimerHandler;
//   gui/iplugviewcontentscalesupport.h: IPlugViewContentScaleSupport.
// - vst/ivsthostapplication.h: IHostApplication (only its ID is used, to name the host).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define KV9_VST3CALL __stdcall
#else
#define KV9_VST3CALL
#endif

namespace vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using FIDString = const char*;
using TUID = char[16];

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using ParamID = uint32;
using ParamValue = double;
using CtrlNumber = int16;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;

// ---- result codes ----
#if defined(_WIN32)
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult kResultOk = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif
constexpr tresult kResultTrue = kResultOk;

// ---- identifiers ----
// An ID as the four words it is written as, and its 16 bytes in this platform's order.
struct Uid {
    uint32 w1, w2, w3, w4;

    void toBytes(char* out) const
    {
        auto put = [&out](int at, uint32 word, int shift) {
            out[at] = static_cast<char>((word >> shift) & 0xFFu);
        };
#if defined(_WIN32)
        put(0, w1, 0), put(1, w1, 8), put(2, w1, 16), put(3, w1, 24);
        put(4, w2, 16), put(5, w2, 24), put(6, w2, 0), put(7, w2, 8);
#else
        put(0, w1, 24), put(1, w1, 16), put(2, w1, 8), put(3, w1, 0);
        put(4, w2, 24), put(5, w2, 16), put(6, w2, 8), put(7, w2, 0);
#endif
        put(8, w3, 24), put(9, w3, 16), put(10, w3, 8), put(11, w3, 0);
        put(12, w4, 24), put(13, w4, 16), put(14, w4, 8), put(15, w4, 0);
    }
    // True when the 16 bytes at `bytes` (may be null) are this ID.
    bool matches(const void* bytes) const
    {
        if (bytes == nullptr) return false;
        char mine[16];
        toBytes(mine);
        return std::memcmp(mine, bytes, sizeof mine) == 0;
    }
};

namespace iid {
constexpr Uid FUnknown{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
constexpr Uid IPluginBase{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
constexpr Uid IPluginFactory{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
constexpr Uid IPluginFactory2{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
constexpr Uid IPluginFactory3{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
constexpr Uid IBStream{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
constexpr Uid IComponent{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
constexpr Uid IAudioProcessor{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
constexpr Uid IEditController{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
constexpr Uid IComponentHandler{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
constexpr Uid IMidiMapping{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
constexpr Uid IEventList{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};
constexpr Uid IParamValueQueue{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
constexpr Uid IParameterChanges{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
constexpr Uid IUnitHandler{0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56};
constexpr Uid IUnitInfo{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};
constexpr Uid IPlugView{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
constexpr Uid IPlugFrame{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
constexpr Uid IEventHandler{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
constexpr Uid ITimerHandler{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
constexpr Uid IRunLoop{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
constexpr Uid IPlugViewContentScaleSupport{0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F};
constexpr Uid IHostApplication{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
} // namespace iid

// ---- FUnknown ----
class FUnknown {
public:
    virtual tresult KV9_VST3CALL queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 KV9_VST3CALL addRef() = 0;
    virtual uint32 KV9_VST3CALL release() = 0;

protected:
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult KV9_VST3CALL initialize(FUnknown* context) = 0;
    virtual tresult KV9_VST3CALL terminate() = 0;

protected:
    ~IPluginBase() = default;
};

// ---- the factory ----
struct PFactoryInfo {
    enum { kNameSize = 64, kURLSize = 256, kEmailSize = 128 };
    enum : int32 { kNoFlags = 0, kUnicode = 1 << 4 };
    char vendor[kNameSize];
    char url[kURLSize];
    char email[kEmailSize];
    int32 flags;
};

struct PClassInfo {
    enum : int32 { kManyInstances = 0x7FFFFFFF };
    enum { kCategorySize = 32, kNameSize = 64 };
    TUID cid;
    int32 cardinality;
    char category[kCategorySize];
    char name[kNameSize];
};

struct PClassInfo2 {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };
    TUID cid;
    int32 cardinality;
    char category[PClassInfo::kCategorySize];
    char name[PClassInfo::kNameSize];
    uint32 classFlags;
    char subCategories[kSubCategoriesSize];
    char vendor[kVendorSize];
    char version[kVersionSize];
    char sdkVersion[kVersionSize];
};

struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char subCategories[PClassInfo2::kSubCategoriesSize];
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult KV9_VST3CALL getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 KV9_VST3CALL countClasses() = 0;
    virtual tresult KV9_VST3CALL getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult KV9_VST3CALL createInstance(FIDString cid, FIDString iid, void** obj) = 0;

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult KV9_VST3CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult KV9_VST3CALL getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult KV9_VST3CALL setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};

using GetFactoryProc = IPluginFactory*(KV9_VST3CALL*)();

constexpr const char* kAudioModuleClass = "Audio Module Class";
constexpr const char* kComponentControllerClass = "Component Controller Class";
constexpr uint32 kDistributable = 1 << 0;
constexpr uint32 kSimpleModeSupported = 1 << 1;

// ---- streams ----
class IBStream : public FUnknown {
public:
    enum : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    virtual tresult KV9_VST3CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult KV9_VST3CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult KV9_VST3CALL seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult KV9_VST3CALL tell(int64* pos) = 0;

protected:
    ~IBStream() = default;
};

// ---- the component ----
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };

struct BusInfo {
    enum : uint32 { kDefaultActive = 1 << 0 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

class IComponent : public IPluginBase {
public:
    virtual tresult KV9_VST3CALL getControllerClassId(TUID classId) = 0;
    virtual tresult KV9_VST3CALL setIoMode(IoMode mode) = 0;
    virtual int32 KV9_VST3CALL getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult KV9_VST3CALL getBusInfo(MediaType type, BusDirection dir, int32 index,
                                            BusInfo& bus) = 0;
    virtual tresult KV9_VST3CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult KV9_VST3CALL activateBus(MediaType type, BusDirection dir, int32 index,
                                             TBool state) = 0;
    virtual tresult KV9_VST3CALL setActive(TBool state) = 0;
    virtual tresult KV9_VST3CALL setState(IBStream* state) = 0;
    virtual tresult KV9_VST3CALL getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};

// ---- events ----
#if defined(_WIN32) && !defined(_WIN64)
#define KV9_VST3_PACK4 1
#endif

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

#ifdef KV9_VST3_PACK4
#pragma pack(push, 4)
#endif
struct NoteExpressionValueEvent {
    uint32 typeId;
    int32 noteId;
    double value;
};

struct NoteExpressionTextEvent {
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};
#ifdef KV9_VST3_PACK4
#pragma pack(pop)
#endif

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

struct Event {
    enum : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535,
    };
    int32 busIndex;
    int32 sampleOffset;
    double ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

class IEventList : public FUnknown {
public:
    virtual int32 KV9_VST3CALL getEventCount() = 0;
    virtual tresult KV9_VST3CALL getEvent(int32 index, Event& e) = 0;
    virtual tresult KV9_VST3CALL addEvent(Event& e) = 0;

protected:
    ~IEventList() = default;
};

// ---- parameter changes ----
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID KV9_VST3CALL getParameterId() = 0;
    virtual int32 KV9_VST3CALL getPointCount() = 0;
    virtual tresult KV9_VST3CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult KV9_VST3CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 KV9_VST3CALL getParameterCount() = 0;
    virtual IParamValueQueue* KV9_VST3CALL getParameterData(int32 index) = 0;
    virtual IParamValueQueue* KV9_VST3CALL addParameterData(const ParamID& id, int32& index) = 0;

protected:
    ~IParameterChanges() = default;
};

// ---- the processor ----
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct ProcessContext;

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
    virtual tresult KV9_VST3CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                    SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult KV9_VST3CALL getBusArrangement(BusDirection dir, int32 index,
                                                   SpeakerArrangement& arr) = 0;
    virtual tresult KV9_VST3CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 KV9_VST3CALL getLatencySamples() = 0;
    virtual tresult KV9_VST3CALL setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult KV9_VST3CALL setProcessing(TBool state) = 0;
    virtual tresult KV9_VST3CALL process(ProcessData& data) = 0;
    virtual uint32 KV9_VST3CALL getTailSamples() = 0;

protected:
    ~IAudioProcessor() = default;
};

// Speaker bits: left and right.
constexpr SpeakerArrangement kSpeakerL = 1 << 0;
constexpr SpeakerArrangement kSpeakerR = 1 << 1;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// ---- the controller ----
struct ParameterInfo {
    enum : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
};

class IComponentHandler : public FUnknown {
public:
    virtual tresult KV9_VST3CALL beginEdit(ParamID id) = 0;
    virtual tresult KV9_VST3CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult KV9_VST3CALL endEdit(ParamID id) = 0;
    virtual tresult KV9_VST3CALL restartComponent(int32 flags) = 0;

protected:
    ~IComponentHandler() = default;
};

class IPlugView;

class IEditController : public IPluginBase {
public:
    virtual tresult KV9_VST3CALL setComponentState(IBStream* state) = 0;
    virtual tresult KV9_VST3CALL setState(IBStream* state) = 0;
    virtual tresult KV9_VST3CALL getState(IBStream* state) = 0;
    virtual int32 KV9_VST3CALL getParameterCount() = 0;
    virtual tresult KV9_VST3CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult KV9_VST3CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                       String128 string) = 0;
    virtual tresult KV9_VST3CALL getParamValueByString(ParamID id, TChar* string,
                                                       ParamValue& valueNormalized) = 0;
    virtual ParamValue KV9_VST3CALL normalizedParamToPlain(ParamID id,
                                                           ParamValue valueNormalized) = 0;
    virtual ParamValue KV9_VST3CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue KV9_VST3CALL getParamNormalized(ParamID id) = 0;
    virtual tresult KV9_VST3CALL setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult KV9_VST3CALL setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* KV9_VST3CALL createView(FIDString name) = 0;

protected:
    ~IEditController() = default;
};

// Controller numbers beyond the 128 MIDI controllers.
constexpr CtrlNumber kAfterTouch = 128;
constexpr CtrlNumber kPitchBend = 129;

class IMidiMapping : public FUnknown {
public:
    virtual tresult KV9_VST3CALL getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                             CtrlNumber midiControllerNumber,
                                                             ParamID& id) = 0;

protected:
    ~IMidiMapping() = default;
};

// ---- units and program lists ----
constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;
constexpr int32 kAllProgramInvalid = -1;

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

class IUnitHandler : public FUnknown {
public:
    virtual tresult KV9_VST3CALL notifyUnitSelection(UnitID unitId) = 0;
    virtual tresult KV9_VST3CALL notifyProgramListChange(ProgramListID listId,
                                                         int32 programIndex) = 0;

protected:
    ~IUnitHandler() = default;
};

class IUnitInfo : public FUnknown {
public:
    virtual int32 KV9_VST3CALL getUnitCount() = 0;
    virtual tresult KV9_VST3CALL getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 KV9_VST3CALL getProgramListCount() = 0;
    virtual tresult KV9_VST3CALL getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult KV9_VST3CALL getProgramName(ProgramListID listId, int32 programIndex,
                                                String128 name) = 0;
    virtual tresult KV9_VST3CALL getProgramInfo(ProgramListID listId, int32 programIndex,
                                                const char* attributeId,
                                                String128 attributeValue) = 0;
    virtual tresult KV9_VST3CALL hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult KV9_VST3CALL getProgramPitchName(ProgramListID listId, int32 programIndex,
                                                     int16 midiPitch, String128 name) = 0;
    virtual UnitID KV9_VST3CALL getSelectedUnit() = 0;
    virtual tresult KV9_VST3CALL selectUnit(UnitID unitId) = 0;
    virtual tresult KV9_VST3CALL getUnitByBus(MediaType type, BusDirection dir, int32 busIndex,
                                              int32 channel, UnitID& unitId) = 0;
    virtual tresult KV9_VST3CALL setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                                    IBStream* data) = 0;

protected:
    ~IUnitInfo() = default;
};

// ---- the editor view ----
constexpr const char* kEditorViewType = "editor";
constexpr const char* kPlatformTypeHWND = "HWND";
constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult KV9_VST3CALL isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult KV9_VST3CALL attached(void* parent, FIDString type) = 0;
    virtual tresult KV9_VST3CALL removed() = 0;
    virtual tresult KV9_VST3CALL onWheel(float distance) = 0;
    virtual tresult KV9_VST3CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult KV9_VST3CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult KV9_VST3CALL getSize(ViewRect* size) = 0;
    virtual tresult KV9_VST3CALL onSize(ViewRect* newSize) = 0;
    virtual tresult KV9_VST3CALL onFocus(TBool state) = 0;
    virtual tresult KV9_VST3CALL setFrame(IPlugFrame* frame) = 0;
    virtual tresult KV9_VST3CALL canResize() = 0;
    virtual tresult KV9_VST3CALL checkSizeConstraint(ViewRect* rect) = 0;

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    virtual tresult KV9_VST3CALL resizeView(IPlugView* view, ViewRect* newSize) = 0;

protected:
    ~IPlugFrame() = default;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    virtual tresult KV9_VST3CALL setContentScaleFactor(float factor) = 0;

protected:
    ~IPlugViewContentScaleSupport() = default;
};

using TimerInterval = uint64;
using FileDescriptor = int;

class IEventHandler : public FUnknown {
public:
    virtual void KV9_VST3CALL onFDIsSet(FileDescriptor fd) = 0;

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
public:
    virtual void KV9_VST3CALL onTimer() = 0;

protected:
    ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
public:
    virtual tresult KV9_VST3CALL registerEventHandler(IEventHandler* handler,
                                                      FileDescriptor fd) = 0;
    virtual tresult KV9_VST3CALL unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult KV9_VST3CALL registerTimer(ITimerHandler* handler,
                                               TimerInterval milliseconds) = 0;
    virtual tresult KV9_VST3CALL unregisterTimer(ITimerHandler* handler) = 0;

protected:
    ~IRunLoop() = default;
};

// ---- layouts every host relies on ----
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(Event) == 40 && offsetof(Event, noteOn) == 20);
static_assert(sizeof(AudioBusBuffers) == 24 && sizeof(ProcessData) == 48);
static_assert(sizeof(ProcessSetup) == 24);
#else
static_assert(sizeof(void*) == 8, "VST 3 layouts are declared for 64-bit and 32-bit Windows");
static_assert(sizeof(Event) == 48 && offsetof(Event, noteOn) == 24);
static_assert(sizeof(AudioBusBuffers) == 24 && sizeof(ProcessData) == 80);
static_assert(sizeof(ProcessSetup) == 24);
#endif
static_assert(sizeof(ParameterInfo) == 792 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(sizeof(PClassInfo) == 116 && sizeof(PClassInfo2) == 440);
static_assert(sizeof(PFactoryInfo) == 452 && sizeof(BusInfo) == 276);
static_assert(sizeof(UnitInfo) == 268 && sizeof(ProgramListInfo) == 264);

} // namespace vst3
