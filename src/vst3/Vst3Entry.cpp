// The VST 3 module's entry points: GetPluginFactory everywhere, ModuleEntry and ModuleExit on
// Linux, InitDll and ExitDll on Windows. The module keeps nothing between entry and exit but
// the factory, so the entries only count their calls.
#include "vst3/Vst3Factory.h"

#include <atomic>

#if defined(_WIN32)
// The export table comes from kv9vst3.def (undecorated names on 32-bit Windows too).
#define KV9_VST3_EXPORT extern "C"
#else
#define KV9_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::atomic<int> entries{0};

} // namespace

KV9_VST3_EXPORT vst3::IPluginFactory* KV9_VST3CALL GetPluginFactory()
{
    return &kv9::Vst3Factory::instance();
}

#if defined(_WIN32)
KV9_VST3_EXPORT bool InitDll()
{
    ++entries;
    return true;
}

KV9_VST3_EXPORT bool ExitDll()
{
    return --entries >= 0;
}
#else
KV9_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle)
{
    ++entries;
    return true;
}

KV9_VST3_EXPORT bool ModuleExit()
{
    return --entries >= 0;
}
#endif
