// kv-9 as a VST 3 component: one object that is the audio processor and its own edit
// controller, over the instrument core. It offers one event input bus and one stereo output
// bus, processes 32-bit samples only, and turns VST 3's events, parameter changes and MIDI
// mapping into the timed MIDI and parameter changes the core plays at their offsets.
//
// Threads as VST 3 states them: initialize, terminate, the bus and state calls, setupProcessing
// and setActive come on a host thread with processing stopped (setActive(true) is the VST 2
// resume, setActive(false) the suspend); process on the audio thread; the controller's calls on
// the host's GUI thread. The component state is the VST 2 plug-in's state chunk, byte for byte.
#pragma once

#include <atomic>
#include <memory>

#include "plugin/InstrumentCore.h"
#include "vst3/Vst3.h"
#include "vst3/Vst3Ids.h"

namespace kv9 {

class Vst3View;

// IComponent and IEditController each have a setState and a getState of the same signature in
// slots of their own; these two layers give each pair a name of its own.
class Vst3ComponentSide : public vst3::IComponent {
public:
    vst3::tresult KV9_VST3CALL setState(vst3::IBStream* state) final
    {
        return componentSetState(state);
    }
    vst3::tresult KV9_VST3CALL getState(vst3::IBStream* state) final
    {
        return componentGetState(state);
    }

protected:
    ~Vst3ComponentSide() = default;
    virtual vst3::tresult componentSetState(vst3::IBStream* state) = 0;
    virtual vst3::tresult componentGetState(vst3::IBStream* state) = 0;
};

class Vst3ControllerSide : public vst3::IEditController {
public:
    vst3::tresult KV9_VST3CALL setState(vst3::IBStream* state) final
    {
        return controllerSetState(state);
    }
    vst3::tresult KV9_VST3CALL getState(vst3::IBStream* state) final
    {
        return controllerGetState(state);
    }

protected:
    ~Vst3ControllerSide() = default;
    virtual vst3::tresult controllerSetState(vst3::IBStream* state) = 0;
    virtual vst3::tresult controllerGetState(vst3::IBStream* state) = 0;
};

class Vst3Instrument final : public Vst3ComponentSide,
                             public vst3::IAudioProcessor,
                             public Vst3ControllerSide,
                             public vst3::IMidiMapping,
                             public vst3::IUnitInfo,
                             private InstrumentListener {
public:
    // Factory thread. Reference count 1; null without memory.
    static Vst3Instrument* create();

    // ---- FUnknown ----
    vst3::tresult KV9_VST3CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 KV9_VST3CALL addRef() override;
    vst3::uint32 KV9_VST3CALL release() override;

    // ---- IPluginBase (host thread) ----
    vst3::tresult KV9_VST3CALL initialize(vst3::FUnknown* context) override;
    vst3::tresult KV9_VST3CALL terminate() override;

    // ---- IComponent (host thread) ----
    vst3::tresult KV9_VST3CALL getControllerClassId(vst3::TUID classId) override;
    vst3::tresult KV9_VST3CALL setIoMode(vst3::IoMode mode) override;
    vst3::int32 KV9_VST3CALL getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult KV9_VST3CALL getBusInfo(vst3::MediaType type, vst3::BusDirection dir,
                                          vst3::int32 index, vst3::BusInfo& bus) override;
    vst3::tresult KV9_VST3CALL getRoutingInfo(vst3::RoutingInfo& inInfo,
                                              vst3::RoutingInfo& outInfo) override;
    vst3::tresult KV9_VST3CALL activateBus(vst3::MediaType type, vst3::BusDirection dir,
                                           vst3::int32 index, vst3::TBool state) override;
    vst3::tresult KV9_VST3CALL setActive(vst3::TBool state) override;
    // The state chunk's bytes. A stream that is not an accepted chunk is refused and the
    // instance keeps its own state.
    vst3::tresult componentSetState(vst3::IBStream* state) override;
    vst3::tresult componentGetState(vst3::IBStream* state) override;

    // ---- IAudioProcessor ----
    vst3::tresult KV9_VST3CALL setBusArrangements(vst3::SpeakerArrangement* inputs,
                                                  vst3::int32 numIns,
                                                  vst3::SpeakerArrangement* outputs,
                                                  vst3::int32 numOuts) override;
    vst3::tresult KV9_VST3CALL getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                                 vst3::SpeakerArrangement& arr) override;
    vst3::tresult KV9_VST3CALL canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 KV9_VST3CALL getLatencySamples() override { return 0; }
    vst3::tresult KV9_VST3CALL setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult KV9_VST3CALL setProcessing(vst3::TBool state) override;
    // Audio thread. No allocation, lock or system call.
    vst3::tresult KV9_VST3CALL process(vst3::ProcessData& data) override;
    vst3::uint32 KV9_VST3CALL getTailSamples() override;

    // ---- IEditController (host GUI thread) ----
    vst3::tresult KV9_VST3CALL setComponentState(vst3::IBStream* state) override;
    // The controller keeps nothing of its own: everything is in the component state.
    vst3::tresult controllerSetState(vst3::IBStream* state) override;
    vst3::tresult controllerGetState(vst3::IBStream* state) override;
    vst3::int32 KV9_VST3CALL getParameterCount() override;
    vst3::tresult KV9_VST3CALL getParameterInfo(vst3::int32 paramIndex,
                                                vst3::ParameterInfo& info) override;
    vst3::tresult KV9_VST3CALL getParamStringByValue(vst3::ParamID id,
                                                     vst3::ParamValue valueNormalized,
                                                     vst3::String128 string) override;
    vst3::tresult KV9_VST3CALL getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                     vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue KV9_VST3CALL normalizedParamToPlain(vst3::ParamID id,
                                                         vst3::ParamValue valueNormalized) override;
    vst3::ParamValue KV9_VST3CALL plainParamToNormalized(vst3::ParamID id,
                                                         vst3::ParamValue plainValue) override;
    vst3::ParamValue KV9_VST3CALL getParamNormalized(vst3::ParamID id) override;
    vst3::tresult KV9_VST3CALL setParamNormalized(vst3::ParamID id,
                                                  vst3::ParamValue value) override;
    vst3::tresult KV9_VST3CALL setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* KV9_VST3CALL createView(vst3::FIDString name) override;

    // ---- IMidiMapping ----
    vst3::tresult KV9_VST3CALL getMidiControllerAssignment(vst3::int32 busIndex,
                                                           vst3::int16 channel,
                                                           vst3::CtrlNumber number,
                                                           vst3::ParamID& id) override;

    // ---- IUnitInfo (host GUI thread) ----
    vst3::int32 KV9_VST3CALL getUnitCount() override { return 1; }
    vst3::tresult KV9_VST3CALL getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
    vst3::int32 KV9_VST3CALL getProgramListCount() override { return 1; }
    vst3::tresult KV9_VST3CALL getProgramListInfo(vst3::int32 listIndex,
                                                  vst3::ProgramListInfo& info) override;
    vst3::tresult KV9_VST3CALL getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                              vst3::String128 name) override;
    vst3::tresult KV9_VST3CALL getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex,
                                              const char* attributeId,
                                              vst3::String128 attributeValue) override;
    vst3::tresult KV9_VST3CALL hasProgramPitchNames(vst3::ProgramListID listId,
                                                    vst3::int32 programIndex) override;
    vst3::tresult KV9_VST3CALL getProgramPitchName(vst3::ProgramListID listId,
                                                   vst3::int32 programIndex, vst3::int16 midiPitch,
                                                   vst3::String128 name) override;
    vst3::UnitID KV9_VST3CALL getSelectedUnit() override { return vst3::kRootUnitId; }
    vst3::tresult KV9_VST3CALL selectUnit(vst3::UnitID unitId) override;
    vst3::tresult KV9_VST3CALL getUnitByBus(vst3::MediaType type, vst3::BusDirection dir,
                                            vst3::int32 busIndex, vst3::int32 channel,
                                            vst3::UnitID& unitId) override;
    vst3::tresult KV9_VST3CALL setUnitProgramData(vst3::int32 listOrUnitId,
                                                  vst3::int32 programIndex,
                                                  vst3::IBStream* data) override;

    // ---- for the view (host GUI thread) ----
    InstrumentCore* core() const { return core_.get(); }
    // Reads the bank's program names again; tells the host when they changed.
    void refreshProgramList();
    void viewClosed(Vst3View* view);

private:
    Vst3Instrument() = default;
    ~Vst3Instrument();

    // Host thread: the program change parameter and the MIDI parameters of controllers that a
    // plug-in parameter also sends take the part's values (after a state was taken).
    void takePartValues();

    // InstrumentListener
    void editBegun(int index) override;
    void editEnded(int index) override;
    void edited(int index, float value) override;
    void valuesChanged() override;

    std::atomic<vst3::uint32> references_{1};
    std::unique_ptr<InstrumentCore> core_;
    int initializations_ = 0; // initialize calls not yet matched by a terminate
    vst3::IComponentHandler* handler_ = nullptr;
    vst3::IUnitHandler* unitHandler_ = nullptr;
    Vst3View* view_ = nullptr;
    std::atomic<bool> active_{false};
    // The last value of each hidden MIDI parameter and of the program change (host side).
    std::atomic<float> midiValues_[vst3ids::kMidiParameterCount] = {};
    std::atomic<float> programValue_{0.0f};
    // A digest of the program names last announced.
    std::uint64_t programListDigest_ = 0;

    // The audio thread's lists, filled and sorted in place.
    struct Message {
        TimedMidi midi;
        int order;
    };
    struct Change {
        TimedParameter change;
        int order;
    };
    Message messages_[InstrumentCore::kMaxMessages];
    TimedMidi sortedMidi_[InstrumentCore::kMaxMessages];
    Change changes_[InstrumentCore::kMaxChanges];
    TimedParameter sortedChanges_[InstrumentCore::kMaxChanges];
};

} // namespace kv9
