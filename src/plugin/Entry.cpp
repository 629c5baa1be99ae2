// The library's entry points. A host calls VSTPluginMain (older hosts: main) once per plug-in
// instance with its callback and gets the effect record back, or null when the host is not a
// VST host or the plug-in could not be built.
#include "plugin/SoundFontPlugin.h"

#include <new>

#if defined(_WIN32)
// The export table comes from kv9.def, which also gives the entry point its second name.
#define KV9_EXPORT extern "C"
#else
#define KV9_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

vst::AEffect* createPlugin(vst::audioMasterCallback host)
{
    // Without a callback there is no host to ask for its version.
    if (host == nullptr) return nullptr;
    if (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;

    const kv9::EngineSettings settings; // 1 port, 1 channel, 2 rhythm maps, 64 voices, 2 outs
    kv9::SoundFontPlugin* plugin = nullptr;
    try {
        plugin = new (std::nothrow) kv9::SoundFontPlugin(host, settings);
    } catch (...) {
        // The new-expression has already destroyed the parts built and freed the memory.
        return nullptr;
    }
    if (plugin == nullptr) return nullptr;
    if (plugin->constructionFailed) {
        delete plugin;
        return nullptr;
    }
    return plugin->getAeffect();
}

} // namespace

KV9_EXPORT vst::AEffect* KV9_VSTCALL VSTPluginMain(vst::audioMasterCallback host)
{
    return createPlugin(host);
}

// The same function under the name older hosts look for. C++ cannot declare ::main with this
// signature, so the symbol gets its name from an assembler label and is an alias of
// VSTPluginMain: both names lead to one address.
#if !defined(_WIN32)
KV9_EXPORT vst::AEffect* legacyMain(vst::audioMasterCallback host) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
