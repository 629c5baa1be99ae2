// The one data check every layer makes before it reads a message's bytes.
#include <gtest/gtest.h>

#include <cstdint>

#include "midi/MidiMessage.h"

namespace {

using kv9::MidiMessage;

// Two tables pin down what a reader may rely on before it touches a message's data: carriesData()
// judges pointer, length and the counted bytes, and dataLength() supplies the count for a kind of
// message. Asking for zero bytes is answered with false.
TEST(MidiMessage, CarriesDataOnlyWhenEveryCountedByteIsThereAndSevenBit)
{
    const std::uint8_t good[2] = {60, 100};
    const std::uint8_t topBitSecond[2] = {60, 0x80};
    const std::uint8_t topBitFirst[2] = {0xFF, 1};
    struct Case {
        const char* what;
        const std::uint8_t* data;
        std::int32_t length;
        std::int32_t count;
        bool carries;
    };
    const Case cases[] = {
        {"two good bytes", good, 2, 2, true},
        {"one byte asked of two", good, 2, 1, true},
        {"no data pointer", nullptr, 2, 2, false},
        {"length shorter than the kind needs", good, 1, 2, false},
        {"empty message", good, 0, 1, false},
        {"second byte with the top bit", topBitSecond, 2, 2, false},
        {"top bit beyond the counted bytes", topBitSecond, 2, 1, true},
        {"first byte with the top bit", topBitFirst, 2, 1, false},
        {"nothing asked of an empty message", nullptr, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The status byte 0x90 has its top bit set in all rows, yet some of them carry data: just
        // the data bytes are judged.
        const MidiMessage message{0, 0x90, c.length, c.data};
        EXPECT_EQ(kv9::midi::carriesData(message, c.count), c.carries);
    }
}

TEST(MidiMessage, DataLengthOfEachKind)
{
    using namespace kv9::midi;
    const std::uint8_t twoBytes[] = {kNoteOff, kNoteOn, kKeyPressure, kControlChange, kPitchBend};
    // int{kind} makes a failure print a number instead of a character.
    for (std::uint8_t kind : twoBytes)
        EXPECT_EQ(dataLength(kind), 2) << int{kind};
    EXPECT_EQ(dataLength(kProgramChange), 1);
    EXPECT_EQ(dataLength(kChannelPressure), 1);
}

} // namespace
