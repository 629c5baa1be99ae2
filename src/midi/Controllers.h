// The MIDI controller numbers and registered parameter numbers the channels act on, named once
// so that the channel code reads as the messages it handles.
#pragma once

#include <cstdint>

namespace kv9::midi {

// Control change numbers (the first data byte of a control change).
namespace cc {
constexpr std::uint8_t kBankSelect = 0;
constexpr std::uint8_t kModulation = 1;
constexpr std::uint8_t kDataEntry = 6;
constexpr std::uint8_t kVolume = 7;
constexpr std::uint8_t kPan = 10;
constexpr std::uint8_t kExpression = 11;
constexpr std::uint8_t kGeneralPurpose1 = 16; // 16..19: general purpose 1..4
constexpr std::uint8_t kGeneralPurpose2 = 17;
constexpr std::uint8_t kGeneralPurpose3 = 18;
constexpr std::uint8_t kGeneralPurpose4 = 19;
constexpr std::uint8_t kBankSelectLsb = 32;
constexpr std::uint8_t kDataEntryLsb = 38;
constexpr std::uint8_t kGeneralPurposeLsb1 = 48; // 48..51: the LSBs of general purpose 1..4
constexpr std::uint8_t kGeneralPurposeLsb2 = 49;
constexpr std::uint8_t kGeneralPurposeLsb3 = 50;
constexpr std::uint8_t kGeneralPurposeLsb4 = 51;
constexpr std::uint8_t kSustain = 64;
constexpr std::uint8_t kSostenuto = 66;
constexpr std::uint8_t kSoftPedal = 67;
constexpr std::uint8_t kResonance = 71; // sound controllers 2..9: filter, envelope, vibrato
constexpr std::uint8_t kReleaseTime = 72;
constexpr std::uint8_t kAttackTime = 73;
constexpr std::uint8_t kBrightness = 74;
constexpr std::uint8_t kDecayTime = 75;
constexpr std::uint8_t kVibratoRate = 76;
constexpr std::uint8_t kVibratoDepth = 77;
constexpr std::uint8_t kVibratoDelay = 78;
constexpr std::uint8_t kGeneralPurpose5 = 80; // 80..83: general purpose 5..8
constexpr std::uint8_t kGeneralPurpose6 = 81;
constexpr std::uint8_t kGeneralPurpose7 = 82;
constexpr std::uint8_t kGeneralPurpose8 = 83;
constexpr std::uint8_t kNrpnLsb = 98;
constexpr std::uint8_t kNrpnMsb = 99;
constexpr std::uint8_t kRpnLsb = 100;
constexpr std::uint8_t kRpnMsb = 101;
// Channel mode messages.
constexpr std::uint8_t kAllSoundOff = 120;
constexpr std::uint8_t kResetAllControllers = 121;
constexpr std::uint8_t kAllNotesOff = 123;
constexpr std::uint8_t kOmniOff = 124;
constexpr std::uint8_t kOmniOn = 125;
constexpr std::uint8_t kMonoOn = 126;
constexpr std::uint8_t kPolyOn = 127;
} // namespace cc

// Registered parameter numbers (controllers 101 and 100 as MSB * 256 + LSB).
namespace rpn {
constexpr std::uint16_t kPitchBendSensitivity = 0;
constexpr std::uint16_t kFineTuning = 1;
constexpr std::uint16_t kCoarseTuning = 2;
} // namespace rpn

// The sound-controller NRPNs: MSB kSoundControllers, the LSB naming the controller.
namespace nrpn {
constexpr std::uint8_t kSoundControllers = 1;
constexpr std::uint8_t kVibratoRate = 8;
constexpr std::uint8_t kVibratoDepth = 9;
constexpr std::uint8_t kVibratoDelay = 10;
constexpr std::uint8_t kBrightness = 32;
constexpr std::uint8_t kResonance = 33;
constexpr std::uint8_t kAttackTime = 99;
constexpr std::uint8_t kDecayTime = 100;
constexpr std::uint8_t kReleaseTime = 102;
} // namespace nrpn

// A pedal (sustain and the like) counts as down from this value on.
constexpr std::uint8_t kPedalDown = 64;

} // namespace kv9::midi
