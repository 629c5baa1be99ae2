// The identities kv-9 shows VST 3 hosts. Projects store the class ID and the parameter IDs, so
// none of them may ever change once released.
#pragma once

#include "vst3/Vst3.h"

namespace kv9::vst3ids {

// The instrument's class: the MD5 digest of "velumra kv-9 VST 3 instrument class", taken once
// and kept. The component is its own edit controller, so there is no second class.
constexpr vst3::Uid kInstrumentClass{0xFA6ADD29, 0xBF5B6B99, 0x3F2A37B4, 0xC2109613};

constexpr const char* kVendor = "velumra";
constexpr const char* kUrl = "";
constexpr const char* kEmail = "";
constexpr const char* kClassName = "kv-9";
constexpr const char* kSubCategories = "Instrument|Sampler";
constexpr const char* kVersion = "1.0.0";
constexpr const char* kSdkVersion = "VST 3.7.14";

// Parameter IDs: 0-111 are the VST 2 parameter indexes, so automation maps one to one.
constexpr vst3::ParamID kPluginParameterCount = 112;
// The program change parameter (steps 0-127, MIDI program numbers of the part).
constexpr vst3::ParamID kProgramChange = 200;
// The hidden MIDI parameters that the host's MIDI mapping names: controllers 0-127 at
// kMidiController + n, channel pressure and pitch bend after them.
constexpr vst3::ParamID kMidiController = 256;
constexpr vst3::ParamID kChannelPressure = kMidiController + 128;
constexpr vst3::ParamID kPitchBend = kMidiController + 129;
constexpr int kMidiParameterCount = 130;
// Every parameter the controller lists: the plug-in's, program change, the MIDI ones.
constexpr int kParameterCount = static_cast<int>(kPluginParameterCount) + 1 + kMidiParameterCount;

// The one program list (the bank's presets, bank 0) and the root unit that uses it.
constexpr vst3::ProgramListID kProgramList = 1;

} // namespace kv9::vst3ids
