// One MIDI channel message on its way from the plug-in frame into the engine and the channels,
// with the one check every layer that reads its bytes makes first.
// Built on the stack for each message; nobody owns it, and `data` is borrowed from the caller
// (the frame points it into the queued host event).
#pragma once

#include <cstdint>

namespace kv9 {

struct MidiMessage {
    std::uint8_t port = 0;   // MIDI port; the frame always uses 0
    std::uint8_t status = 0; // kind in the high nibble (0x80..0xE0), MIDI channel in the low one
    std::int32_t length = 0; // number of data bytes at `data`
    const std::uint8_t* data = nullptr; // first data byte at index 0
};

// Kinds of channel message (the status byte with its channel nibble cleared).
namespace midi {
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kKeyPressure = 0xA0;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kChannelPressure = 0xD0;
constexpr std::uint8_t kPitchBend = 0xE0;
constexpr std::uint8_t kSystem = 0xF0;

// Number of data bytes a channel message of this kind carries.
constexpr std::int32_t dataLength(std::uint8_t kind)
{
    return kind == kProgramChange || kind == kChannelPressure ? 1 : 2;
}

// True when `message` carries at least `count` data bytes and none of them has its top bit set
// (such a byte is not MIDI data). A message that fails changes nothing wherever it arrives.
// Any thread; reads only the message's own bytes.
constexpr bool carriesData(const MidiMessage& message, std::int32_t count)
{
    if (message.data == nullptr || message.length < count) return false;
    for (std::int32_t i = 0; i < count; ++i)
        if (message.data[i] > 127) return false;
    return true;
}
} // namespace midi

} // namespace kv9
