/*
 * Plays the host's part towards a VST 3 module so that a test can call it step by step. Vst3Module
 * loads the binary, runs its entry and holds the factory; Vst3Instance creates a component from
 * that factory, queries its other interfaces and passes blocks, events and state to it. The
 * stream, list, queue, handler and frame classes are plain objects the test owns: their data is
 * public, their reference counts are constant, and the plug-in reaches them through interface
 * pointers. Instances must be destroyed before the module, because their code lives in the loaded
 * binary.
 */
#include "Vst3Host.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstring>

namespace kv9test {

using namespace vst3;

namespace {

// Shared answer for the host objects that have a single interface. The caller casts `this` to that
// interface first, so the address stored in the void pointer is the one the plug-in will cast back
// to. No reference is counted: the object lives as long as the test keeps it.
template <typename Self>
tresult answerQuery(Self* self, const TUID iid, void** obj, std::initializer_list<Uid> ids)
{
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // An unknown ID falls through the loop with *obj already null, so the caller never sees a
    // stale pointer beside kNoInterface.
    for (const Uid& id : ids)
        if (id.matches(iid)) {
            *obj = self;
            return kResultOk;
        }
    return kNoInterface;
}

} // namespace

// ---- MemoryStream ----

tresult MemoryStream::queryInterface(const TUID iid, void** obj)
{
    return answerQuery(static_cast<IBStream*>(this), iid, obj, {iid::FUnknown, iid::IBStream});
}

// Copies from the current position and moves it on. A short read is still kResultOk, and so is a
// read at the end, which gives 0 bytes; the caller has to look at numBytesRead.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr) *numBytesRead = 0;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    // The position may lie past the end after a seek. Clamping it first keeps the unsigned
    // subtraction from wrapping: 10 bytes at position 12 leave 0, not a huge number.
    const std::size_t left = bytes.size() - std::min(position, bytes.size());
    // The smallest of three limits wins: with 20 bytes left, 16 asked for and a readLimit of 7,
    // the read gives 7.
    const auto count = std::min<std::size_t>(
        {left, static_cast<std::size_t>(numBytes), static_cast<std::size_t>(readLimit)});
    // With nothing to copy, data() + position may point outside the vector, so the copy is
    // skipped.
    if (count > 0) std::memcpy(buffer, bytes.data() + position, count);
    position += count;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(count);
    return kResultOk;
}

// Overwrites in place and grows the vector when the data runs over its end: 4 bytes at position 8
// of a 10-byte stream replace the last two and make it 12 long.
tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    // After a seek past the end, resize fills the gap with zeros.
    if (bytes.size() < position + numBytes) bytes.resize(position + numBytes);
    std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(numBytes));
    position += static_cast<std::size_t>(numBytes);
    if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
    return kResultOk;
}

// Any mode other than kIBSeekCur and kIBSeekEnd counts from the start. In a 10-byte stream,
// kIBSeekEnd with pos -4 lands on 6.
tresult MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    if (mode == kIBSeekCur) base = static_cast<int64>(position);
    if (mode == kIBSeekEnd) base = static_cast<int64>(bytes.size());
    const int64 target = base + pos;
    // A target before the start is refused and the position stays where it was; a target past the
    // end is allowed.
    if (target < 0) return kInvalidArgument;
    position = static_cast<std::size_t>(target);
    if (result != nullptr) *result = target;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos)
{
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultOk;
}

// ---- EventList ----

tresult EventList::queryInterface(const TUID iid, void** obj)
{
    return answerQuery(static_cast<IEventList*>(this), iid, obj, {iid::FUnknown, iid::IEventList});
}

int32 EventList::getEventCount()
{
    return static_cast<int32>(events.size());
}

// Copies the event out; on a bad index `e` is left untouched.
tresult EventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= getEventCount()) return kInvalidArgument;
    e = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event& e)
{
    // Events stay in the order they are added and are not sorted by sample offset.
    events.push_back(e);
    return kResultOk;
}

// ---- parameter changes ----

tresult ParamQueue::queryInterface(const TUID iid, void** obj)
{
    return answerQuery(static_cast<IParamValueQueue*>(this), iid, obj,
                       {iid::FUnknown, iid::IParamValueQueue});
}

int32 ParamQueue::getPointCount()
{
    return static_cast<int32>(points.size());
}

tresult ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = points[static_cast<std::size_t>(index)].first;
    value = points[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

// Appends without sorting or merging, so points with equal offsets both stay, and `index` is
// simply the place of the new one.
tresult ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    index = getPointCount();
    points.emplace_back(sampleOffset, value);
    return kResultOk;
}

tresult ParamChanges::queryInterface(const TUID iid, void** obj)
{
    return answerQuery(static_cast<IParameterChanges*>(this), iid, obj,
                       {iid::FUnknown, iid::IParameterChanges});
}

int32 ParamChanges::getParameterCount()
{
    return static_cast<int32>(queues.size());
}

IParamValueQueue* ParamChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= getParameterCount()) return nullptr;
    // Points into the vector, so the pointer holds until a queue for another ID is added or the
    // queues are cleared.
    return &queues[static_cast<std::size_t>(index)];
}

// Keeps one queue per ID: a known ID gives its existing queue, a new one is appended. Appending
// may move the queues and so ends the life of pointers handed out earlier.
IParamValueQueue* ParamChanges::addParameterData(const ParamID& id, int32& index)
{
    for (std::size_t i = 0; i < queues.size(); ++i)
        if (queues[i].id == id) {
            index = static_cast<int32>(i);
            return &queues[i];
        }
    index = getParameterCount();
    queues.emplace_back();
    queues.back().id = id;
    return &queues.back();
}

// Adding to IDs 83, 7 and 83 again makes two queues, the first of them with two points.
void ParamChanges::add(ParamID id, int offset, double value)
{
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    int32 point = 0;
    queue->addPoint(offset, value, point);
}

// ---- ComponentHandler ----

tresult ComponentHandler::queryInterface(const TUID iid, void** obj)
{
    // answerQuery does not fit here: the object has two interface bases at different addresses, so
    // each ID needs its own cast. FUnknown is reached through IComponentHandler, since the cast
    // would be ambiguous otherwise.
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid::FUnknown.matches(iid) || iid::IComponentHandler.matches(iid))
        *obj = static_cast<IComponentHandler*>(this);
    else if (iid::IUnitHandler.matches(iid))
        *obj = static_cast<IUnitHandler*>(this);
    return *obj != nullptr ? kResultOk : kNoInterface;
}

tresult ComponentHandler::beginEdit(ParamID id)
{
    // Each recorder fills the fields its call has and leaves the others 0; the order in `calls` is
    // the order in which the plug-in called.
    calls.push_back({HandlerCall::kBegin, id, 0.0, 0});
    return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue value)
{
    calls.push_back({HandlerCall::kPerform, id, value, 0});
    return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id)
{
    calls.push_back({HandlerCall::kEnd, id, 0.0, 0});
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags)
{
    calls.push_back({HandlerCall::kRestart, 0, 0.0, flags});
    return kResultOk;
}

tresult ComponentHandler::notifyUnitSelection(UnitID unitId)
{
    // Accepted but not recorded, so count() knows nothing of unit selections.
    return kResultOk;
}

tresult ComponentHandler::notifyProgramListChange(ProgramListID listId, int32 programIndex)
{
    // HandlerCall has no fields of its own for this call: the list ID goes into `id` and the
    // program index into `flags`.
    calls.push_back(
        {HandlerCall::kProgramListChange, static_cast<ParamID>(listId), 0.0, programIndex});
    return kResultOk;
}

// Counts over the whole life of the handler, as nothing here empties `calls`; a test compares the
// totals before and after a step.
int ComponentHandler::count(HandlerCall::Kind kind) const
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [kind](const HandlerCall& c) { return c.kind == kind; }));
}

// ---- PlugFrame ----

tresult PlugFrame::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // With offerRunLoop off, the query for IRunLoop gets kNoInterface, so a test can play a host
    // without a run loop.
    if (iid::FUnknown.matches(iid) || iid::IPlugFrame.matches(iid))
        *obj = static_cast<IPlugFrame*>(this);
    else if (offerRunLoop && iid::IRunLoop.matches(iid))
        *obj = static_cast<IRunLoop*>(this);
    return *obj != nullptr ? kResultOk : kNoInterface;
}

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    // The wish is only noted; the view is not told of a new size in return.
    if (newSize != nullptr) resizes.push_back(*newSize);
    return kResultOk;
}

tresult PlugFrame::registerEventHandler(IEventHandler* handler, FileDescriptor fd)
{
    // Accepted, but the descriptor is never watched and the handler never called.
    return kResultOk;
}

tresult PlugFrame::unregisterEventHandler(IEventHandler* handler)
{
    return kResultOk;
}

tresult PlugFrame::registerTimer(ITimerHandler* handler, TimerInterval milliseconds)
{
    // The interval is dropped, as time passes only when the test calls runTimers(). A handler
    // registered twice is run twice.
    timers.push_back(handler);
    return kResultOk;
}

tresult PlugFrame::unregisterTimer(ITimerHandler* handler)
{
    timers.erase(std::remove(timers.begin(), timers.end(), handler), timers.end());
    return kResultOk;
}

void PlugFrame::runTimers()
{
    // onTimer() may register or unregister timers, which would upset a loop over `timers` itself.
    // One unregistered during the pass is still run from this copy, so it has to live until the
    // pass ends.
    const std::vector<ITimerHandler*> now = timers;
    for (ITimerHandler* timer : now)
        timer->onTimer();
}

// ---- Vst3Module ----

Vst3Module::Vst3Module(const std::string& bundle)
{
#if defined(_WIN32)
#if defined(_WIN64)
    const std::string path = bundle + "/Contents/x86_64-win/kv9.vst3";
#else
    const std::string path = bundle + "/Contents/x86-win/kv9.vst3";
#endif
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) {
        error_ = "LoadLibraryA failed with error " + std::to_string(GetLastError());
        return;
    }
    using Entry = bool (*)();
    // symbol() reads handle_, so it works from here on. A missing entry counts as a refusal, like
    // one that returns false.
    auto entry = reinterpret_cast<Entry>(symbol("InitDll"));
    const bool entered = entry != nullptr && entry();
#else
    const std::string path = bundle + "/Contents/x86_64-linux/kv9.so";
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps
    // the module's symbols from being used by libraries loaded after it.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror() clears the message as it returns it, so it is called once; a null must not
        // reach the string.
        const char* why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return;
    }
    using Entry = bool (*)(void*);
    auto entry = reinterpret_cast<Entry>(symbol("ModuleEntry"));
    const bool entered = entry != nullptr && entry(handle_);
#endif
    auto getFactory = reinterpret_cast<GetFactoryProc>(symbol("GetPluginFactory"));
    // handle_ stays set on this path, so the destructor still unloads the module.
    if (!entered || getFactory == nullptr) {
        error_ = "the module's entry is missing or refused, or it has no GetPluginFactory";
        return;
    }
    factory = getFactory();
    if (factory == nullptr) error_ = "GetPluginFactory gave no factory";
}

Vst3Module::~Vst3Module()
{
    if (handle_ == nullptr) return;
    // The order matters: the factory's code and the exit function are both inside the module, so
    // the release comes first, then the exit call, then the unloading.
    if (factory != nullptr) factory->release();
    using Exit = bool (*)();
#if defined(_WIN32)
    if (auto exit = reinterpret_cast<Exit>(symbol("ExitDll"))) exit();
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    if (auto exit = reinterpret_cast<Exit>(symbol("ModuleExit"))) exit();
    dlclose(handle_);
#endif
}

void* Vst3Module::symbol(const char* name) const
{
    if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

// ---- Vst3Instance ----

Vst3Instance::Vst3Instance(Vst3Module& module, const Uid& classId)
{
    // Each early return leaves the remaining pointers null, which is how ok() tells the test that
    // the set-up stopped.
    if (module.factory == nullptr) return;
    TUID cid;
    TUID iidBytes;
    classId.toBytes(cid);
    iid::IComponent.toBytes(iidBytes);
    void* obj = nullptr;
    if (module.factory->createInstance(cid, iidBytes, &obj) != kResultOk || obj == nullptr) return;
    component = static_cast<IComponent*>(obj);
    if (component->initialize(nullptr) != kResultOk) return;
    processor = query<IAudioProcessor>(component, iid::IAudioProcessor);
    controller = query<IEditController>(component, iid::IEditController);
    if (controller != nullptr) {
        // The controller is initialized in its own right, even when it is the same object as the
        // component; the destructor terminates both sides to match.
        controller->initialize(nullptr);
        controller->setComponentHandler(&handler);
        // Mapping and units may stay null without ok() turning false, so a test that uses them has
        // to check.
        mapping = query<IMidiMapping>(controller, iid::IMidiMapping);
        units = query<IUnitInfo>(controller, iid::IUnitInfo);
    }
    component->activateBus(kEvent, kInput, 0, 1);
    component->activateBus(kAudio, kOutput, 0, 1);
}

Vst3Instance::~Vst3Instance()
{
    // The references go back in the reverse order of the queries, the component last.
    if (units != nullptr) units->release();
    if (mapping != nullptr) mapping->release();
    if (controller != nullptr) {
        // `handler` is a member and dies with this object, so the controller must let go of it
        // first.
        controller->setComponentHandler(nullptr);
        controller->terminate();
        controller->release();
    }
    if (processor != nullptr) processor->release();
    if (component != nullptr) {
        component->setActive(0);
        component->terminate();
        component->release();
    }
}

// The order is setup, activation, processing, and the first refusal ends it. The pointers are used
// unchecked, so ok() has to hold.
bool Vst3Instance::start(double rate, int maxFrames)
{
    ProcessSetup setup{kRealtime, kSample32, maxFrames, rate};
    if (processor->setupProcessing(setup) != kResultOk) return false;
    if (component->setActive(1) != kResultOk) return false;
    return processor->setProcessing(1) == kResultOk;
}

void Vst3Instance::stop()
{
    processor->setProcessing(0);
    component->setActive(0);
}

// Builds the call's structures on the stack, so they are valid only until process() returns. There
// is one output bus of two channels and no input bus; null events or changes are passed on as
// null.
tresult Vst3Instance::process(int frames, float* left, float* right, EventList* events,
                              ParamChanges* changes)
{
    float* channels[2] = {left, right};
    AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = channels;
    // Value-initialized, so whatever is not set below reaches the plug-in as zero or null.
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputEvents = events;
    data.inputParameterChanges = changes;
    return processor->process(data);
}

std::vector<std::uint8_t> Vst3Instance::getState()
{
    MemoryStream stream;
    // A refusal comes back as an empty vector, which tests use as the sign of failure.
    if (component->getState(&stream) != kResultOk) return {};
    return stream.bytes;
}

// Gives the state to both sides as a host does: first to the component and, if it accepts, to the
// controller. A refused state never reaches the controller.
tresult Vst3Instance::setState(const std::vector<std::uint8_t>& bytes, int32 readLimit)
{
    MemoryStream stream(bytes);
    stream.readLimit = readLimit;
    const tresult answer = component->setState(&stream);
    if (answer == kResultOk) {
        // The component has read the stream to some point, so the controller needs it rewound. The
        // readLimit holds for its reads too.
        stream.position = 0;
        controller->setComponentState(&stream);
    }
    return answer;
}

Event Vst3Instance::noteOn(int offset, int pitch, int velocity, int channel)
{
    Event e{};
    e.sampleOffset = offset;
    e.type = Event::kNoteOnEvent;
    e.noteOn.channel = static_cast<int16>(channel);
    e.noteOn.pitch = static_cast<int16>(pitch);
    // MIDI's 0 to 127 becomes 0 to 1: velocity 100 gives about 0.787.
    e.noteOn.velocity = static_cast<float>(velocity) / 127.0f;
    // -1 says that the note has no ID, so the plug-in has to match the note-off by channel and
    // pitch.
    e.noteOn.noteId = -1;
    return e;
}

Event Vst3Instance::noteOff(int offset, int pitch, int velocity, int channel)
{
    Event e{};
    e.sampleOffset = offset;
    e.type = Event::kNoteOffEvent;
    e.noteOff.channel = static_cast<int16>(channel);
    e.noteOff.pitch = static_cast<int16>(pitch);
    e.noteOff.velocity = static_cast<float>(velocity) / 127.0f;
    e.noteOff.noteId = -1;
    return e;
}

} // namespace kv9test
