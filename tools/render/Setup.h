// How kv9-render sets up each plug-in instance from its options: a saved state chunk, a
// SoundFont bank handed over inside the state chunk (the way a host restores a project), the
// starting bank and program, the drum flag and parameters by name.
#pragma once

#include "PluginHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kv9::render {

// The MIDI channel (0-based) that General MIDI files use for drums.
constexpr int kDrumChannel = 9;

// kv-9's parameters and state chunk as the host sees them.
namespace kv9plugin {
constexpr vst::int32 kUniqueId = vst::fourCC('k', 'v', '0', '9');
constexpr int kParameterCount = 112;
constexpr int kFile = 19;    // on when the bank in the chunk's path is loaded
constexpr int kType = 86;    // 0 melodic, 0.5 drum kit on rhythm map 1
constexpr int kBank = 87;    // bank select, value n/127
constexpr int kProgram = 89; // program, value n/127
constexpr float kDrumValue = 0.5f;
constexpr std::size_t kChunkSize = 560;
constexpr std::int32_t kChunkVersion = 5;
constexpr std::size_t kPathOffset = 152;
constexpr std::size_t kPathBytes = 260;
constexpr std::size_t kFileValueOffset = 412;
// effVendorSpecific index 'kv9R', value 0 (the file slot), ptr a buffer of opt bytes: why the
// last load failed, answered with 1.
constexpr vst::int32 kLoadFailureQuery = vst::fourCC('k', 'v', '9', 'R');
constexpr std::size_t kLoadFailureBytes = 1024;
// effVendorSpecific index 'kv9P': the running load's progress in percent, -1 while none runs.
constexpr vst::int32 kLoadProgressQuery = vst::fourCC('k', 'v', '9', 'P');
} // namespace kv9plugin

struct SetupOptions {
    std::string bankPath;
    int bankSelect = -1; // -1: leave as it is
    int program = -1;
    bool drum = false;
    std::vector<std::string> parameters; // NAME=VALUE as given
    std::string statePath;
    std::string saveStatePath;
    // A bar on standard error for a bank load that takes longer than a second.
    bool loadProgress = false;

    // Filled by checkSetupFiles.
    std::string bankAbsolute;
    std::vector<std::uint8_t> state;
    struct Assignment {
        std::string name;
        float value;
    };
    std::vector<Assignment> assignments;
};

// Checks what the options name before any plug-in is loaded: the bank exists and is a
// SoundFont 2 file, the state file can be read, each --param is NAME=VALUE with a value in
// 0..1. False with a message naming the option and the problem.
bool checkSetupFiles(SetupOptions& options, std::string& message);

// Applies the options to a freshly opened, suspended instance, in this order: state chunk,
// bank, bank select, program, drum flag, parameters. False with a message on failure.
bool applySetup(PluginInstance& plugin, const SetupOptions& options, std::string& message);

// Writes the instance's state chunk to `path` (whole or not at all).
bool saveState(PluginInstance& plugin, const std::string& path, std::string& message);

// Makes the instance play drums (kv-9's instrument type parameter).
bool makeDrumPart(PluginInstance& plugin, std::string& message);

bool isKv9(const PluginInstance& plugin);

// The bank a kv-9 state chunk loads: its path when the chunk's file switch is on, else empty.
std::string bankOfStateChunk(const std::vector<std::uint8_t>& chunk);

// Finds the parameter a name stands for: the exact name the plug-in reports, a name without
// its " #0" suffix, or "#N" for parameter N. -1 with a message when there is none, or when the
// name is shared by several parameters.
int findParameter(const PluginInstance& plugin, const std::string& name, std::string& message);

// The kv9.so beside the kv9-render program, else the one `make install` put beside this
// kv9-render, else one in a folder of VST_PATH, else one in ~/.vst or the system's VST folders.
// Empty with a message listing every folder it looked in.
std::string findDefaultPlugin(const std::string& argv0, std::string& message);

} // namespace kv9::render
