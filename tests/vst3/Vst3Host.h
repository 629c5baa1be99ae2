// A scripted VST 3 host for tests. It loads a built bundle's module with dlopen, calls its
// module entry, takes the factory from GetPluginFactory and drives an instance only through
// the interfaces a host uses: the component, its audio processor, its edit controller (found
// through queryInterface), the MIDI mapping and the unit info. It provides the host's side:
// memory streams, event lists, parameter change queues, a component handler that records the
// edits, and a plug-in frame with a run loop whose timers the test runs by hand.
#pragma once

#include "vst3/Vst3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kv9test {

// An IBStream over a byte vector.
class MemoryStream final : public vst3::IBStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    vst3::tresult KV9_VST3CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 KV9_VST3CALL addRef() override { return 1; }
    vst3::uint32 KV9_VST3CALL release() override { return 1; }
    vst3::tresult KV9_VST3CALL read(void* buffer, vst3::int32 numBytes,
                                    vst3::int32* numBytesRead) override;
    vst3::tresult KV9_VST3CALL write(void* buffer, vst3::int32 numBytes,
                                     vst3::int32* numBytesWritten) override;
    vst3::tresult KV9_VST3CALL seek(vst3::int64 pos, vst3::int32 mode,
                                    vst3::int64* result) override;
    vst3::tresult KV9_VST3CALL tell(vst3::int64* pos) override;

    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    // A read hands out at most this many bytes at a time (hosts' streams differ).
    vst3::int32 readLimit = 1 << 30;
};

class EventList final : public vst3::IEventList {
public:
    vst3::tresult KV9_VST3CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 KV9_VST3CALL addRef() override { return 1; }
    vst3::uint32 KV9_VST3CALL release() override { return 1; }
    vst3::int32 KV9_VST3CALL getEventCount() override;
    vst3::tresult KV9_VST3CALL getEvent(vst3::int32 index, vst3::Event& e) override;
    vst3::tresult KV9_VST3CALL addEvent(vst3::Event& e) override;

    std::vector<vst3::Event> events;
};

class ParamQueue final : public vst3::IParamValueQueue {
public:
    vst3::tresult KV9_VST3CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 KV9_VST3CALL addRef() override { return 1; }
    vst3::uint32 KV9_VST3CALL release() override { return 1; }
    vst3::ParamID KV9_VST3CALL getParameterId() override { return id; }
    vst3::int32 KV9_VST3CALL getPointCount() override;
    vst3::tresult KV9_VST3CALL getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                                        vst3::ParamValue& value) override;
    vst3::tresult KV9_VST3CALL addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                                        vst3::int32& index) override;

    vst3::ParamID id = 0;
    std::vector<std::pair<vst3::int32, vst3::ParamValue>> points;
};

class ParamChanges final : public vst3::IParameterChanges {
public:
    vst3::tresult KV9_VST3CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 KV9_VST3CALL addRef() override { return 1; }
    vst3::uint32 KV9_VST3CALL release() override { return 1; }
    vst3::int32 KV9_VST3CALL getParameterCount() override;
    vst3::IParamValueQueue* KV9_VST3CALL getParameterData(vst3::int32 index) override;
    vst3::IParamValueQueue* KV9_VST3CALL addParameterData(const vst3::ParamID& id,
                                                          vst3::int32& index) override;
    // Adds a point to the queue of `id` (made on first use).
    void add(vst3::ParamID id, int offset, double value);
    void clear() { queues.clear(); }

    std::vector<ParamQueue> queues;
};

// One call of the component handler or the unit handler.
struct HandlerCall {
    enum Kind { kBegin, kPerform, kEnd, kRestart, kProgramListChange } kind;
    vst3::ParamID id;
    double value;
    vst3::int32 flags;
};

class ComponentHandler final : public vst3::IComponentHandler, public vst3::IUnitHandler {
public:
    vst3::tresult KV9_VST3CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 KV9_VST3CALL addRef() override { return 1; }
    vst3::uint32 KV9_VST3CALL release() override { return 1; }
    vst3::tresult KV9_VST3CALL beginEdit(vst3::ParamID id) override;
    vst3::tresult KV9_VST3CALL performEdit(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult KV9_VST3CALL endEdit(vst3::ParamID id) override;
    vst3::tresult KV9_VST3CALL restartComponent(vst3::int32 flags) override;
    vst3::tresult KV9_VST3CALL notifyUnitSelection(vst3::UnitID unitId) override;
    vst3::tresult KV9_VST3CALL notifyProgramListChange(vst3::ProgramListID listId,
                                                       vst3::int32 programIndex) override;
    std::vector<HandlerCall> calls;
    int count(HandlerCall::Kind kind) const;
};

// The host window's frame and its run loop: timers are recorded and run by runTimers().
class PlugFrame final : public vst3::IPlugFrame, public vst3::IRunLoop {
public:
    vst3::tresult KV9_VST3CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 KV9_VST3CALL addRef() override { return 1; }
    vst3::uint32 KV9_VST3CALL release() override { return 1; }
    vst3::tresult KV9_VST3CALL resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;
    vst3::tresult KV9_VST3CALL registerEventHandler(vst3::IEventHandler* handler,
                                                    vst3::FileDescriptor fd) override;
    vst3::tresult KV9_VST3CALL unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult KV9_VST3CALL registerTimer(vst3::ITimerHandler* handler,
                                             vst3::TimerInterval milliseconds) override;
    vst3::tresult KV9_VST3CALL unregisterTimer(vst3::ITimerHandler* handler) override;
    void runTimers();

    bool offerRunLoop = true;
    std::vector<vst3::ITimerHandler*> timers;
    std::vector<vst3::ViewRect> resizes;
};

// Queries `unknown` for the interface `id`; null when it has none.
template <typename Interface> Interface* query(vst3::FUnknown* unknown, const vst3::Uid& id)
{
    if (unknown == nullptr) return nullptr;
    vst3::TUID bytes;
    id.toBytes(bytes);
    void* obj = nullptr;
    if (unknown->queryInterface(bytes, &obj) != vst3::kResultOk) return nullptr;
    return static_cast<Interface*>(obj);
}

// The loaded module.
class Vst3Module {
public:
    // Loads the module of `bundle` (the .vst3 folder) and calls its entry; check loaded().
    explicit Vst3Module(const std::string& bundle);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    bool loaded() const { return factory != nullptr; }
    const std::string& error() const { return error_; }
    void* symbol(const char* name) const;

    vst3::IPluginFactory* factory = nullptr;

private:
    void* handle_ = nullptr;
    std::string error_;
};

// One instance set up as hosts set it up: created through the factory, initialized, the
// controller found, the handler set, the buses activated. process() renders a block with the
// events and changes given; the instance is released on destruction.
class Vst3Instance {
public:
    Vst3Instance(Vst3Module& module, const vst3::Uid& classId);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    bool ok() const
    {
        return component != nullptr && processor != nullptr && controller != nullptr;
    }

    // setupProcessing (32-bit) and setActive(true)/setProcessing(true).
    bool start(double rate, int maxFrames);
    void stop();
    // Renders `frames` into left and right (replacing); events and changes stay with the call.
    vst3::tresult process(int frames, float* left, float* right, EventList* events = nullptr,
                          ParamChanges* changes = nullptr);

    std::vector<std::uint8_t> getState();
    vst3::tresult setState(const std::vector<std::uint8_t>& bytes, vst3::int32 readLimit = 1 << 30);

    static vst3::Event noteOn(int offset, int pitch, int velocity, int channel = 0);
    static vst3::Event noteOff(int offset, int pitch, int velocity = 0, int channel = 0);

    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;
    vst3::IMidiMapping* mapping = nullptr;
    vst3::IUnitInfo* units = nullptr;
    ComponentHandler handler;
};

} // namespace kv9test
