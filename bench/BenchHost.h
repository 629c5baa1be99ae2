// What the benchmarks that build plug-in instances share: a host callback that answers only the
// host's version, and a settings folder of the benchmarks' own, so that no benchmark ever writes
// the user's recent-files list.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "vst/Vst2.h"

namespace kv9::bench {

inline vst::intptr hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*,
                                float)
{
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Main thread, before the first instance is made.
inline void useOwnSettingsFolder()
{
    static const bool done = [] {
        const auto folder = std::filesystem::temp_directory_path() / "kv9-bench-settings";
        std::filesystem::create_directories(folder);
        return setenv("XDG_CONFIG_HOME", folder.c_str(), 1) == 0;
    }();
    (void)done;
}

} // namespace kv9::bench
