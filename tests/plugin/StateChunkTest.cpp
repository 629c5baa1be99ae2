// The saved state: round trips of the version 5 block, hand-made blocks of the older formats,
// refused blocks, and names and paths that lack their terminator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugin/Parameters.h"
#include "plugin/ProgramState.h"
#include "plugin/StateChunk.h"

namespace kv9 {
namespace {

// This is not quite one half: 64/127 is about 0.5039, so the 1e-6 tolerance in expectConversion
// tells it apart from the plain 0.5 that other converted parameters get.
constexpr float k64 = 64.0f / 127.0f;

// A block built byte by byte, exactly `size` bytes on the heap so that any read past its end is
// seen by the address sanitizer.
struct RawBlock {
    // Zero-filled at construction, so an offset that a test does not write reads as 0, 0.0f or an
    // empty string. Writes go through at(), so a wrong offset in a test throws instead of damaging
    // the heap.
    std::vector<std::uint8_t> bytes;

    // The version takes the first four bytes, so size must be at least 4; a smaller one makes at()
    // throw.
    RawBlock(int size, std::int32_t version) : bytes(static_cast<size_t>(size), 0)
    {
        int32(0, version);
    }
    // Stores the low byte first whatever the machine's own order: version 5 becomes 05 00 00 00
    // and -5 becomes FB FF FF FF. Like the other writers it returns the block, so calls can be
    // chained.
    RawBlock& int32(int offset, std::int32_t v)
    {
        // Shifting the unsigned form brings in zero bits and keeps the bit pattern of a negative
        // number.
        const auto x = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            bytes.at(static_cast<size_t>(offset + i)) = static_cast<std::uint8_t>(x >> (8 * i));
        return *this;
    }
    RawBlock& real(int offset, float v)
    {
        // The bits are copied, not the value converted, so a NaN or an out-of-range number reaches
        // the block unchanged.
        std::int32_t x;
        std::memcpy(&x, &v, 4);
        return int32(offset, x);
    }
    // Raw text bytes, without adding a terminator.
    RawBlock& text(int offset, const std::string& s)
    {
        // A text shorter than its field still ends in a zero, because the bytes after it were
        // zeroed at construction. To get an unterminated field a test has to fill it to its last
        // byte.
        for (size_t i = 0; i < s.size(); ++i)
            bytes.at(static_cast<size_t>(offset) + i) = static_cast<std::uint8_t>(s[i]);
        return *this;
    }
    int size() const { return static_cast<int>(bytes.size()); }
};

// A state holding values far from the defaults, to see whether anything changed.
void fillDistinct(ProgramState& state)
{
    state.setDefaults();
    // Each parameter gets its own value, 0.001 for index 0 and 0.112 for index 111, so one that is
    // left over or lands at the wrong index can be recognised.
    for (int index = 0; index < kParameterCount; ++index)
        state.setValue(index, 0.001f * static_cast<float>(index + 1));
    state.setName(0, "before");
    state.setPath(0, "before/bank.sf2");
}

// The complete saved form of a state, which lets two states be compared byte for byte, reserved
// fields included. The bytes are copied out while the StateChunk still exists, so the result does
// not depend on how long the buffer behind data lives.
std::vector<std::uint8_t> chunkOf(const ProgramState& state)
{
    StateChunk chunk;
    void* data = nullptr;
    const int size = chunk.getChunk(state, &data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

TEST(StateChunk, RoundTripRestoresEveryValueNameAndPath)
{
    ProgramState source;
    fillDistinct(source);
    source.setValue(kParamVolume, 2.5f); // outside 0..1 is kept as it is
    source.setName(0, "round trip");
    source.setPath(0, "folder with spaces/My Bank.sf2");
    const std::vector<std::uint8_t> saved = chunkOf(source);
    ASSERT_EQ(saved.size(), 560u);

    ProgramState target;
    // Starting from the defaults means the name, the path and the volume of 2.5 can come only from
    // the block.
    target.setDefaults();
    EXPECT_EQ(StateChunk::setChunk(target, saved.data(), static_cast<int>(saved.size())), 560);
    for (int index = 0; index < kParameterCount; ++index)
        EXPECT_EQ(target.value(index), source.value(index)) << index;
    EXPECT_STREQ(target.name(), "round trip");
    EXPECT_STREQ(target.path(0), "folder with spaces/My Bank.sf2");
    // Saving the restored state again also covers bytes that the getters above do not show.
    EXPECT_EQ(chunkOf(target), saved);
}

// Size and version have to agree. Several rows pair a size that is valid for one format with the
// version of another: 380 bytes belong to version 1 and 376 to version 0, so swapping the two must
// be refused. A refusal returns 0 and leaves the state as it was.
TEST(StateChunk, RefusedBlocksChangeNothing)
{
    struct Case {
        const char* what;
        int size;
        std::int32_t version;
    };
    const Case cases[] = {
        {"560 bytes of version 4", 560, 4},
        {"560 bytes of version 6", 560, 6},
        {"460 bytes of version 5", 460, 5},
        {"520 bytes of version 4", 520, 4},
        {"432 bytes of version 3", 432, 3},
        {"380 bytes of version 0", 380, 0},
        {"376 bytes of version 1", 376, 1},
        {"negative version", 560, -5},
        {"561 bytes", 561, 5},
        {"559 bytes", 559, 5},
        {"4 bytes", 4, 5},
        {"zero bytes", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramState state;
        fillDistinct(state);
        const std::vector<std::uint8_t> before = chunkOf(state);
        // The block needs four bytes to hold its version even in the row with size 0. The call
        // below therefore passes c.size, the size claimed by the row, and not block.size().
        RawBlock block(std::max(c.size, 4), c.version);
        EXPECT_EQ(StateChunk::setChunk(state, block.bytes.data(), c.size), 0);
        EXPECT_EQ(chunkOf(state), before);
    }
    ProgramState state;
    fillDistinct(state);
    const std::vector<std::uint8_t> before = chunkOf(state);
    // A null pointer with a valid size, and below it a valid block with a negative size: each is
    // wrong in one respect, so neither check can hide behind the other.
    EXPECT_EQ(StateChunk::setChunk(state, nullptr, 560), 0);
    RawBlock block(560, 5);
    EXPECT_EQ(StateChunk::setChunk(state, block.bytes.data(), -560), 0);
    EXPECT_EQ(chunkOf(state), before);
}

// One old block and the state it must turn into. The block is held by value; name and path are
// plain pointers, so they have to outlive the check, as string literals do.
struct Conversion {
    const char* what;
    RawBlock block;
    const char* name;
    const char* path;
    std::map<int, float> values; // every parameter not listed has its default
};

// Loads the block over a state full of distinct values, so a parameter that the conversion forgets
// shows up as its old value instead of its default.
void expectConversion(const Conversion& c)
{
    SCOPED_TRACE(c.what);
    ProgramState state;
    fillDistinct(state);
    // A failed ASSERT leaves only this function; the calling test goes on with its next statement.
    ASSERT_EQ(StateChunk::setChunk(state, c.block.bytes.data(), c.block.size()), c.block.size());
    for (int index = 0; index < kParameterCount; ++index) {
        const auto it = c.values.find(index);
        const float expected = it != c.values.end() ? it->second : parameterDefault(index);
        EXPECT_NEAR(state.value(index), expected, 1e-6f) << "parameter " << index;
    }
    EXPECT_STREQ(state.name(), c.name);
    EXPECT_STREQ(state.path(0), c.path);
    // After a conversion the state is a version 5 block, with nothing from the old layout left in
    // its reserved fields.
    EXPECT_EQ(state.block().version, 5);
    for (float r : state.block().reserved0)
        EXPECT_EQ(r, 0.0f);
    for (float r : state.block().reserved1)
        EXPECT_EQ(r, 0.0f);
}

// Nearly every field holds a different number, so two swapped offsets fail the test. The 0.99 at
// 32, 0.77 at 320, 0.98 at 336 and 0.97 at 444 have no entry in v: if one of them reached a
// parameter, that parameter would miss its expected value.
TEST(StateChunk, Version4Converts)
{
    RawBlock b(460, 4);
    b.text(4, "v4 name").real(28, 0.11f).real(32, 0.99f).text(48, "old/v4.sf2");
    b.real(308, 1.0f).real(312, 0.12f).real(316, 0.13f).real(320, 0.77f);  // key dropped
    b.real(324, 0.14f).real(328, 0.15f).real(332, 0.16f).real(336, 0.98f); // 336 unused
    b.real(340, 0.17f).real(344, 0.18f).real(348, 0.19f).real(352, 0.20f).real(356, 0.21f);
    b.real(360, 0.22f).real(364, 0.23f).real(368, 0.24f).real(372, 0.25f).real(376, 0.26f);
    // Thirteen floats in a row, from offset 380 for parameter 96 to offset 428 for parameter 108,
    // right before the three at 432.
    for (int i = 0; i < 13; ++i)
        b.real(380 + 4 * i, 0.30f + 0.01f * static_cast<float>(i));
    b.real(432, 0.43f).real(436, 0.44f).real(440, 0.45f).real(444, 0.97f); // 444 unused
    std::map<int, float> v = {{0, 0.11f},  {19, 1.0f},  {80, 0.12f},  {81, 0.13f},  {94, 0.14f},
                              {95, 0.15f}, {83, 0.16f}, {84, 0.17f},  {85, 0.18f},  {86, 0.19f},
                              {87, 0.20f}, {88, 0.21f}, {89, 0.22f},  {90, 0.23f},  {91, 0.24f},
                              {92, 0.25f}, {93, 0.26f}, {109, 0.43f}, {110, 0.44f}, {111, 0.45f}};
    for (int i = 0; i < 13; ++i)
        v[96 + i] = 0.30f + 0.01f * static_cast<float>(i);
    expectConversion(
        {"version 4: key and ignore bank keep their defaults", b, "v4 name", "old/v4.sf2", v});
}

TEST(StateChunk, Version3Converts)
{
    // Version 3 has one velocity switch where version 5 has two values, parameters 94 and 95. From
    // 1.0 upwards the switch sets both to 1; below that both become 64/127. The 0.999 case shows
    // that the switch is compared with 1 and not rounded, and 2.0 that larger values count as on.
    struct Switch {
        float velocitySwitch;
        float velocity;
    };
    for (Switch s :
         {Switch{1.0f, 1.0f}, Switch{2.0f, 1.0f}, Switch{0.0f, k64}, Switch{0.999f, k64}}) {
        RawBlock b(520, 3);
        b.text(4, "v3").real(28, 0.11f).text(48, "display name dropped").text(112, "v3.sf2");
        // From offset 392 on, the fields follow the order of version 4, 60 bytes further along:
        // 392 here is 332 there, and the thirteen floats start at 440 instead of 380.
        b.real(372, 1.0f).real(376, 0.12f).real(380, 0.13f).real(392, 0.16f);
        b.real(396, s.velocitySwitch).real(400, 0.17f).real(404, 0.18f).real(408, 0.19f);
        b.real(412, 0.20f).real(416, 0.21f).real(420, 0.22f).real(424, 0.23f).real(428, 0.24f);
        b.real(432, 0.25f).real(436, 0.26f);
        for (int i = 0; i < 13; ++i)
            b.real(440 + 4 * i, 0.30f + 0.01f * static_cast<float>(i));
        b.real(492, 0.43f).real(496, 0.44f).real(500, 0.45f);
        std::map<int, float> v = {{0, 0.11f},       {19, 1.0f},   {80, 0.12f},  {81, 0.13f},
                                  {83, 0.16f},      {84, 0.17f},  {85, 0.18f},  {86, 0.19f},
                                  {87, 0.20f},      {88, 0.21f},  {89, 0.22f},  {90, 0.23f},
                                  {91, 0.24f},      {92, 0.25f},  {93, 0.26f},  {94, s.velocity},
                                  {95, s.velocity}, {109, 0.43f}, {110, 0.44f}, {111, 0.45f}};
        for (int i = 0; i < 13; ++i)
            v[96 + i] = 0.30f + 0.01f * static_cast<float>(i);
        SCOPED_TRACE(s.velocitySwitch);
        expectConversion({"version 3", b, "v3", "v3.sf2", v});
    }
}

TEST(StateChunk, Version2Converts)
{
    RawBlock b(432, 2);
    // Offset 28 goes to parameter 19 here, not to the poly as in versions 3 and 4; the poly sits
    // at 380. The text at 32 is a display name that is dropped, and the path starts at 96.
    b.text(4, "v2").real(28, 1.0f).text(32, "shown").text(96, "v2.sf2");
    b.real(356, 0.16f).real(360, 0.17f).real(364, 0.13f).real(368, 0.19f).real(372, 0.20f);
    b.real(376, 0.22f).real(380, 10.0f / 63.0f).real(384, 0.23f);
    // These eight values do not stay together: the first five go to parameters 96 to 100 and the
    // last three to 106 to 108. Parameters 101 to 105 between them have no source in the block and
    // are filled with 64/127.
    const float sound[] = {0.31f, 0.32f, 0.33f, 0.34f, 0.35f, 0.36f, 0.37f, 0.38f};
    for (int i = 0; i < 8; ++i)
        b.real(388 + 4 * i, sound[i]);
    b.real(420, 0.43f).real(424, 0.44f).real(428, 0.45f);
    const std::map<int, float> v = {{0, 10.0f / 63.0f},
                                    {19, 1.0f},
                                    {83, 0.16f},
                                    {84, 0.17f},
                                    {81, 0.13f},
                                    {86, 0.19f},
                                    {87, 0.20f},
                                    {89, 0.22f},
                                    {90, 0.23f},
                                    {96, 0.31f},
                                    {97, 0.32f},
                                    {98, 0.33f},
                                    {99, 0.34f},
                                    {100, 0.35f},
                                    {106, 0.36f},
                                    {107, 0.37f},
                                    {108, 0.38f},
                                    {109, 0.43f},
                                    {110, 0.44f},
                                    {111, 0.45f},
                                    // Filled in by the conversion.
                                    {80, 0.0f},
                                    {85, 0.0f},
                                    {88, 0.0f},
                                    {91, 0.0f},
                                    {93, 0.0f},
                                    {92, 1.0f},
                                    {94, k64},
                                    {95, k64},
                                    {101, k64},
                                    {102, k64},
                                    {103, k64},
                                    {104, k64},
                                    {105, k64},
                                    {82, 0.5f},
                                    {1, 0.0f}};
    expectConversion({"version 2", b, "v2", "v2.sf2", v});

    // The poly of version 2 is rounded to whole steps of 1/63.
    RawBlock rounded(432, 2);
    // 10.4 steps must come out as 10, that is 0.1587 instead of the stored 0.1651. The block above
    // uses exactly 10 steps, so it would pass without any rounding.
    rounded.real(380, 10.4f / 63.0f);
    ProgramState state;
    ASSERT_EQ(StateChunk::setChunk(state, rounded.bytes.data(), 432), 432);
    EXPECT_NEAR(state.value(kParamPoly), 10.0f / 63.0f, 1e-6f);
}

// What versions 0 and 1 both get for parameters their blocks do not carry. These are values set by
// the conversion; a parameter missing here and in the caller's additions is expected at
// parameterDefault.
std::map<int, float> version1Defaults()
{
    return {{84, 0.5f},  {90, 2.0f / 24.0f}, {96, 0.5f},  {97, 0.5f},  {98, 0.5f},  {99, 0.5f},
            {100, 0.5f}, {106, 0.5f},        {107, 0.5f}, {108, 0.5f}, {109, 1.0f}, {110, 1.0f},
            {111, 1.0f}, {92, 1.0f},         {94, k64},   {95, k64},   {80, 0.0f},  {85, 0.0f},
            {88, 0.0f},  {91, 0.0f},         {93, 0.0f}};
}

TEST(StateChunk, Versions1And0Convert)
{
    RawBlock b(380, 1);
    b.text(4, "v1").real(28, 1.0f).text(32, "shown").text(96, "v1.sf2");
    b.real(356, 0.16f).real(360, 0.13f).real(364, 0.19f).real(368, 0.20f).real(372, 0.22f);
    // The last float of the block is the poly, on a scale of its own: 0.5 becomes step 16 of 63.
    b.real(376, 0.5f);
    std::map<int, float> v = version1Defaults();
    // insert() leaves an existing key alone, so a parameter already in version1Defaults could not
    // be overridden this way; the keys added here and below are new ones.
    v.insert({{0, 16.0f / 63.0f},
              {19, 1.0f},
              {83, 0.16f},
              {81, 0.13f},
              {86, 0.19f},
              {87, 0.20f},
              {89, 0.22f}});
    expectConversion({"version 1 with poly 0.5", b, "v1", "v1.sf2", v});

    // A version 0 block ends at 376, just where version 1 keeps its poly, so it has none to
    // convert and always gets step 1 of 63.
    RawBlock zero(376, 0);
    zero.text(4, "v0").real(28, 0.0f).text(96, "v0.sf2").real(356, 0.5f);
    v = version1Defaults();
    v.insert({{0, 1.0f / 63.0f}, {83, 0.5f}, {81, 0.0f}});
    expectConversion({"version 0", zero, "v0", "v0.sf2", v});
}

// Checks the converted poly through its display text, since the step number is not the voice
// count: version 1 with 0.5 is stored as 16/63 and must read "24", and version 0, stored as 1/63,
// must read "8".
TEST(StateChunk, ConvertedPolyShowsTheOldVoiceCount)
{
    struct Case {
        RawBlock block;
        const char* display;
    };
    Case cases[] = {{RawBlock(376, 0), "8"},
                    {RawBlock(380, 1).real(376, 0.5f), "24"},
                    {RawBlock(380, 1).real(376, 1.0f), "32"},
                    {RawBlock(432, 2).real(380, 1.0f), "64"}};
    for (Case& c : cases) {
        ProgramState state;
        ASSERT_EQ(StateChunk::setChunk(state, c.block.bytes.data(), c.block.size()),
                  c.block.size());
        char text[kParameterTextSize];
        parameterDisplay(kParamPoly, state.value(kParamPoly), text);
        EXPECT_STREQ(text, c.display) << "version " << c.block.bytes[0];
    }
}

// Names without a terminator are read to the end of their field and no further; the bytes that
// follow the field are numbers, not text. A path without a terminator is no path at all: cut to
// its field it could name another bank, so it reads as the empty path (no file is loaded).
TEST(StateChunk, UnterminatedNamesEndAtTheirFieldAndUnterminatedPathsAreEmpty)
{
    // The name field is 24 bytes in the older formats, and all 24 characters survive. In version 5
    // it is 128 bytes, of which 127 are kept, leaving room for a terminator.
    struct Case {
        const char* what;
        RawBlock block;
        std::string name;
        std::string path;
    };
    Case cases[] = {
        {"version 5",
         RawBlock(560, 5).text(4, std::string(128, 'N')).text(152, std::string(260, 'P')),
         std::string(127, 'N'), std::string()},
        {"version 4",
         RawBlock(460, 4)
             .text(4, std::string(24, 'N'))
             .real(28, 0.5f)
             .text(48, std::string(260, 'P'))
             .real(308, 1.0f),
         std::string(24, 'N'), std::string()},
        {"version 3",
         RawBlock(520, 3)
             .text(4, std::string(24, 'N'))
             .real(28, 0.5f)
             .text(48, std::string(64, 'D'))
             .text(112, std::string(260, 'P')),
         std::string(24, 'N'), std::string()},
        {"version 1",
         RawBlock(380, 1)
             .text(4, std::string(24, 'N'))
             .real(28, 0.5f)
             .text(96, std::string(260, 'P'))
             .real(356, 0.5f),
         std::string(24, 'N'), std::string()},
        {"version 0, path to the very end",
         RawBlock(376, 0).text(4, std::string(24, 'N')).text(96, std::string(260, 'P')),
         std::string(24, 'N'), std::string()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramState state;
        ASSERT_EQ(StateChunk::setChunk(state, c.block.bytes.data(), c.block.size()),
                  c.block.size());
        EXPECT_EQ(std::string(state.name()), c.name);
        EXPECT_EQ(std::string(state.path(0)), c.path);
        char name[kProgramStateNameSize];
        // getName copies into the caller's buffer, a second way to the name that must end at the
        // same place as name().
        state.getName(0, name);
        EXPECT_EQ(std::string(name), c.name);
    }
}

TEST(StateChunk, Version5ValuesOutsideTheRangeAreKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RawBlock b(560, 5);
    // The offsets are those of the volume (436), the poly (132) and the oscillator mode (532). The
    // reserved 1.5 must survive too, whereas a converted block has its reserved fields zeroed.
    b.real(436, 3.0f).real(132, -7.0f).real(532, nan).real(544, 1.5f); // 544 is reserved
    ProgramState state;
    ASSERT_EQ(StateChunk::setChunk(state, b.bytes.data(), 560), 560);
    EXPECT_EQ(state.value(kParamVolume), 3.0f);
    EXPECT_EQ(state.value(kParamPoly), -7.0f);
    // NaN is unequal to itself, so EXPECT_EQ would fail here. The comparison of whole chunks below
    // works on bytes and so can include it.
    EXPECT_TRUE(std::isnan(state.value(kParamOscillatorMode)));
    EXPECT_EQ(state.value(kParamTune), 0.0f); // a version 5 block is taken as it stands
    EXPECT_EQ(chunkOf(state), b.bytes) << "a version 5 block comes back byte for byte";
}

} // namespace
} // namespace kv9
