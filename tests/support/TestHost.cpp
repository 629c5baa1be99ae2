/*
 * Loads a plug-in module, opens one effect in it and forwards test calls through the effect's
 * record. Calls coming back from the plug-in enter a static function, which finds its host through
 * the record or, while the entry point runs, through a file-wide pointer; it logs the call and
 * then returns the scripted answer. Loading must succeed before open() can find an entry point,
 * and dispatching, parameter and audio calls need the record that open() leaves.
 */
#include "TestHost.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstddef>
#include <cstring>
#include <string>

namespace kv9test {

namespace {

// The host being asked while its plug-in is being built: the plug-in calls back before the host
// holds its record. Afterwards the record's `user` field leads to the host.
TestHost* hostUnderConstruction = nullptr;

} // namespace

// The pointers lead into the two vectors, so left and right must not be resized while the list is
// in use.
StereoBuffers::StereoBuffers(int frames, float fill)
    : left(static_cast<std::size_t>(frames), fill), right(static_cast<std::size_t>(frames), fill)
{
    pointers[0] = left.data();
    pointers[1] = right.data();
}

#if defined(_WIN32)
TestHost::TestHost(const std::string& modulePath)
{
    module = reinterpret_cast<void*>(LoadLibraryA(modulePath.c_str()));
    if (module == nullptr) error = "LoadLibraryA failed with error " + std::to_string(GetLastError());
}

TestHost::~TestHost()
{
    // Closing runs code inside the module, so it has to come before unloading.
    if (record != nullptr) close();
    if (module != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(module));
}
#else
TestHost::TestHost(const std::string& modulePath)
{
    // RTLD_NOW makes a missing symbol fail here rather than in the middle of a test, and
    // RTLD_LOCAL keeps this module's symbols from serving modules loaded later.
    module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror() clears the message it returns, so it is read once and kept.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
    }
}

TestHost::~TestHost()
{
    // The same order as on Windows: the effect's code must still be mapped while it closes.
    if (record != nullptr) close();
    if (module != nullptr) dlclose(module);
}
#endif

// Keeps everything up to the last slash: "build/kv9.so" leads to "build/" and the test module's
// name. A path without a slash gives the bare name.
std::string TestHost::hooksModulePath(const std::string& pluginPath)
{
    const std::size_t slash = pluginPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : pluginPath.substr(0, slash + 1);
#if defined(_WIN32)
    return folder + "kv9_testhooks.dll";
#else
    return folder + "kv9_testhooks.so";
#endif
}

// Gives null when no module is loaded, so open(), hookLog() and engine() return null in that case
// too.
void* TestHost::symbol(const char* name) const
{
#if defined(_WIN32)
    return module != nullptr
               ? reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name))
               : nullptr;
#else
    return module != nullptr ? dlsym(module, name) : nullptr;
#endif
}

vst::AEffect* TestHost::open(const char* entryName)
{
    using Entry = vst::AEffect* (*)(vst::audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(symbol(entryName));
    if (entry == nullptr) return nullptr;
    // Callbacks made inside the entry point cannot find the host through the record yet, as user
    // is set only after it returns.
    hostUnderConstruction = this;
    record = entry(&TestHost::hostCallback);
    hostUnderConstruction = nullptr;
    if (record != nullptr) record->user = this;
    return record;
}

vst::intptr TestHost::close()
{
    if (record == nullptr) return 0;
    vst::AEffect* closing = record;
    // Cleared before the call, so a second close() or the destructor does not send effClose again.
    // The local copy still carries user, so callbacks made during closing reach this host.
    record = nullptr;
    return closing->dispatcher(closing, vst::effClose, 0, 0, nullptr, 0.0f);
}

vst::intptr TestHost::dispatch(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                               float opt)
{
    // Sent through close() so that the record is forgotten here as well; the other arguments are
    // dropped.
    if (opcode == vst::effClose) return close();
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

void TestHost::setParameter(int index, float value)
{
    record->setParameter(record, index, value);
}

float TestHost::getParameter(int index)
{
    return record->getParameter(record, index);
}

void TestHost::process(float** outputs, int frames)
{
    record->process(record, nullptr, outputs, frames);
}

void TestHost::processReplacing(float** outputs, int frames)
{
    record->processReplacing(record, nullptr, outputs, frames);
}

vst::intptr TestHost::sendEvents(const std::vector<vst::VstMidiEvent>& events)
{
    // The plug-in gets writable pointers, so it is given copies and the caller's events stay as
    // they were. The pointers are taken once the copy is complete, and the copies live until the
    // call returns.
    std::vector<vst::VstMidiEvent> copies = events;
    std::vector<vst::VstEvent*> pointers;
    for (vst::VstMidiEvent& event : copies)
        pointers.push_back(reinterpret_cast<vst::VstEvent*>(&event));
    return sendEventPointers(pointers, static_cast<int>(pointers.size()));
}

// numEvents is passed on as given and may differ from the number of pointers.
vst::intptr TestHost::sendEventPointers(const std::vector<vst::VstEvent*>& events, int numEvents)
{
    // Header, then as many pointers as there are events (at least the two declared).
    const std::size_t slots = events.size() < 2 ? 2 : events.size();
    // The bytes start at zero, so with a single event the second slot is a null pointer.
    std::vector<unsigned char> block(offsetof(vst::VstEvents, events) +
                                     slots * sizeof(vst::VstEvent*));
    auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
    list->numEvents = numEvents;
    list->reserved = 0;
    unsigned char* pointerArea = block.data() + offsetof(vst::VstEvents, events);
    for (std::size_t i = 0; i < events.size(); ++i)
        std::memcpy(pointerArea + i * sizeof(vst::VstEvent*), &events[i], sizeof(vst::VstEvent*));
    return dispatch(vst::effProcessEvents, 0, 0, list);
}

// Fields not set here are zero. Status bytes from 0x80 up keep their bits when stored as char.
vst::VstMidiEvent TestHost::midiEvent(int deltaFrames, std::uint8_t status, std::uint8_t data1,
                                      std::uint8_t data2)
{
    vst::VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = sizeof(vst::VstMidiEvent);
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    return event;
}

int TestHost::count(vst::int32 opcode) const
{
    int n = 0;
    for (const HostCall& call : calls)
        if (call.opcode == opcode) ++n;
    return n;
}

std::vector<int> TestHost::pinQueries() const
{
    std::vector<int> outputs;
    for (const HostCall& call : calls)
        if (call.opcode == vst::audioMasterPinConnected) outputs.push_back(call.index);
    return outputs;
}

kv9::testhooks::Log* TestHost::hookLog() const
{
    using LogEntry = kv9::testhooks::Log* (*)();
    auto entry = reinterpret_cast<LogEntry>(symbol("kv9TestHookLog"));
    return entry != nullptr ? entry() : nullptr;
}

// The hook needs the record, so this is null before open() and after close().
kv9::MidiEngine* TestHost::engine() const
{
    using EngineEntry = kv9::MidiEngine* (*)(vst::AEffect*);
    auto entry = reinterpret_cast<EngineEntry>(symbol("kv9TestHookEngine"));
    return entry != nullptr && record != nullptr ? entry(record) : nullptr;
}

// Copies the entries of every kind, in log order, so the result stays valid after clearHookLog().
std::vector<kv9::testhooks::Entry> TestHost::hookEntries() const
{
    std::vector<kv9::testhooks::Entry> entries;
    const kv9::testhooks::Log* log = hookLog();
    if (log == nullptr) return entries;
    entries.assign(log->entries, log->entries + log->count);
    return entries;
}

void TestHost::clearHookLog()
{
    kv9::testhooks::Log* log = hookLog();
    if (log == nullptr) return;
    // Resetting the counts is enough, since readers take only the first count entries.
    log->count = 0;
    log->lost = 0;
}

vst::intptr TestHost::hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                   vst::intptr value, void* ptr, float opt)
{
    TestHost* host = nullptr;
    // A call without a usable record is credited to the host whose open() is running; outside
    // open() it is answered with 0 and not logged.
    if (effect != nullptr && effect->user != nullptr)
        host = static_cast<TestHost*>(effect->user);
    else
        host = hostUnderConstruction;
    if (host == nullptr) return 0;
    HostCall call{opcode, index, value, ptr, opt, effect != nullptr};
    // Logged before it is answered. Only the pointer value in ptr is kept, so what it led to may
    // be gone when a test looks at the log.
    host->calls.push_back(call);
    return host->answer(call);
}

vst::intptr TestHost::answer(const HostCall& call)
{
    switch (call.opcode) {
    case vst::audioMasterVersion:
        return versionAnswer;
    case vst::audioMasterPinConnected:
        // With pinAnswers {0, 1}, output 1 gets 1, while output 2 and negative indexes get 0.
        if (call.index >= 0 && static_cast<std::size_t>(call.index) < pinAnswers.size())
            return pinAnswers[static_cast<std::size_t>(call.index)];
        return 0;
    default:
        return 0;
    }
}

} // namespace kv9test
