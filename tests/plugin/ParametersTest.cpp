// The parameter table as a host sees it (names, defaults, displays) and the translations of
// values into the messages and settings the part receives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin/Parameters.h"

namespace kv9 {
namespace {

// The exact value of step 64 in 127. 0.5 would display the same, as 63.5 rounds up, but the table
// compares defaults as floats, where the two differ.
constexpr float k64 = 64.0f / 127.0f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Relies on parameterName ending the text even for an index without a parameter; the array is not
// initialised, so an untouched one would give garbage instead of "".
std::string nameOf(int index)
{
    char text[kParameterTextSize];
    parameterName(index, text);
    return text;
}

// Takes the value separately from the index, so a display can be checked without any stored
// parameter state.
std::string displayOf(int index, float v)
{
    char text[kParameterTextSize];
    parameterDisplay(index, v, text);
    return text;
}

// One expected row: the default is compared as a float and is also the input that must produce
// defaultDisplay, which ties the two columns together.
struct TableRow {
    int index;
    const char* name;
    float defaultValue;
    const char* defaultDisplay;
};

// Every used parameter; every index not listed must have no name, no display and default 0.
const TableRow kTable[] = {
    {0, "poly", 0.0f, "8"},
    {1, "ignore bank", 0.0f, "off"},
    {19, "file #0", 0.0f, "off"},
    {80, "ch #0", 0.0f, "0"},
    {81, "tune #0", 0.5f, "0.0"},
    {82, "key #0", 0.5f, "0"},
    {83, "vol #0", 100.0f / 127.0f, "100"},
    {84, "pan #0", k64, "64"},
    {85, "bus #0", 0.0f, "0"},
    {86, "type #0", 0.0f, "0"},
    {87, "bank #0", 0.0f, "0"},
    {88, "bankL #0", 0.0f, "0"},
    {89, "prg #0", 0.0f, "0"},
    {90, "bend #0", 2.0f / 24.0f, "2"},
    {91, "portatime #0", 0.0f, "0"},
    {92, "portasw #0", 1.0f, "127"},
    {93, "mono #0", 0.0f, "off"},
    {94, "veldepth #0", k64, "64"},
    {95, "offset #0", k64, "64"},
    {96, "cutoff #0", k64, "64"},
    {97, "q #0", k64, "64"},
    {98, "attack #0", k64, "64"},
    {99, "decay #0", k64, "64"},
    {100, "release #0", k64, "64"},
    {101, "sustain #0", k64, "64"},
    {102, "attack2 #0", k64, "64"},
    {103, "decay2 #0", k64, "64"},
    {104, "release2 #0", k64, "64"},
    {105, "sustain #0", k64, "64"},
    {106, "vibrate #0", k64, "64"},
    {107, "vibdepth #0", k64, "64"},
    {108, "vibdelay #0", k64, "64"},
    {109, "oscmode #0", 1.0f, "3"},
    {110, "ampmode #0", 1.0f, "1"},
    {111, "filmode #0", 1.0f, "4"},
};

TEST(Parameters, EveryIndexHasTheNameDefaultAndDisplayOfTheTable)
{
    // Walks all indices rather than the rows, so a parameter added to the plugin without a row
    // here fails the test.
    for (int index = 0; index < kParameterCount; ++index) {
        SCOPED_TRACE(index);
        const TableRow* row = nullptr;
        for (const TableRow& r : kTable)
            if (r.index == index) row = &r;
        // An unlisted index must be empty in all four queries. The display is asked for at 0.7, so
        // that an empty text cannot be put down to a zero value.
        if (!row) {
            EXPECT_EQ(parameterInfo(index), nullptr);
            EXPECT_EQ(nameOf(index), "");
            EXPECT_EQ(displayOf(index, 0.7f), "");
            EXPECT_EQ(parameterDefault(index), 0.0f);
            continue;
        }
        EXPECT_EQ(nameOf(index), row->name);
        EXPECT_EQ(parameterDefault(index), row->defaultValue);
        EXPECT_EQ(displayOf(index, row->defaultValue), row->defaultDisplay);
    }
    // The indices just outside both ends and one far beyond must answer like unused ones instead
    // of reading past the table.
    for (int index : {-1, kParameterCount, 1000}) {
        EXPECT_EQ(nameOf(index), "");
        EXPECT_EQ(displayOf(index, 0.5f), "");
        EXPECT_EQ(parameterDefault(index), 0.0f);
    }
}

TEST(Parameters, DisplaysOfEdgeValues)
{
    struct Case {
        int index;
        float v;
        const char* display;
    };
    // The display uses the same rounding as the messages: 0.57 x 7 = 3.99 rounds to 4 and shows 40
    // voices. Since it does not clamp, poly at 2.0 gives 14 steps and (14 + 1) x 8 = 120, although
    // the engine is never asked for more than 64. Infinity still stops at the integer limit of the
    // scaling.
    const Case cases[] = {{0, 0.5f, "40"},
                          {0, 1.0f, "64"},
                          {0, 0.0f, "8"},
                          {0, 0.57f, "40"},
                          {1, 1.0f, "on"},
                          {1, 0.999f, "off"},
                          {19, 1.0f, "on"},
                          {19, 2.0f, "on"},
                          {81, 0.0f, "-100.0"},
                          {81, 1.0f, "100.0"},
                          {81, 0.75f, "50.0"},
                          {82, 0.25f, "-12"},
                          {82, 1.0f, "24"},
                          {82, 0.0f, "-24"},
                          {86, 0.6f, "1"},
                          {86, 1.0f, "2"},
                          {93, 0.99f, "off"},
                          {93, 1.0f, "on"},
                          {80, 0.9f, "0"},
                          {85, 1.0f, "0"},
                          {90, 1.0f, "24"},
                          {109, 0.0f, "0"},
                          {109, 2.0f / 3, "2"},
                          {111, 0.5f, "2"},
                          {5, 0.7f, ""},
                          {83, 0.5f, "64"},
                          {84, 0.0f, "0"},
                          // Values outside 0..1 are shown as they scale, not clamped.
                          {83, 2.0f, "254"},
                          {0, 2.0f, "120"},
                          {86, -1.0f, "-1"},
                          {83, kNaN, "0"},
                          {83, -kInf, "-16777216"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " v " << c.v);
        EXPECT_EQ(displayOf(c.index, c.v), c.display);
    }
}

TEST(Parameters, TextsStayInsideTheHostBuffer)
{
    // The largest finite floats have 39 digits before the decimal point, so a display that printed
    // them in full would make the longest texts; NaN and the infinities cover values with no
    // digits.
    const float values[] = {
        0.0f, 1.0f, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), kNaN,
        kInf, -kInf};
    // Both bounds are invalid indices on purpose: -1 and kParameterCount must respect the buffer
    // too.
    for (int index = -1; index <= kParameterCount; ++index) {
        for (float v : values) {
            // The 32 extra bytes are a guard zone behind the size promised to the function; a
            // changed byte there reveals an overrun without damaging other memory, as long as the
            // overrun is no longer than the zone.
            char buffer[kParameterTextSize + 32];
            std::memset(buffer, 0x5a, sizeof buffer);
            parameterDisplay(index, v, buffer);
            // The fill contains no zero, so a length below the limit proves that the terminator
            // was written inside the buffer. strnlen keeps the search within the array if there is
            // none.
            EXPECT_LT(strnlen(buffer, sizeof buffer), static_cast<size_t>(kParameterTextSize));
            for (size_t i = kParameterTextSize; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], 0x5a) << "display of " << index << " wrote past the buffer";
            // Filled afresh so that the name is judged on its own writes, not on those of the
            // display before it.
            std::memset(buffer, 0x5a, sizeof buffer);
            parameterName(index, buffer);
            for (size_t i = kParameterTextSize; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], 0x5a) << "name of " << index << " wrote past the buffer";
        }
    }
}

TEST(Parameters, ScaledRoundsHalvesUpAndIsDefinedForEveryFloat)
{
    struct Case {
        float v;
        int n;
        int expected;
    };
    // Half is added and the fraction then dropped towards zero: 0.5 x 7 + 0.5 = 4, while -1 x 2 +
    // 0.5 = -1.5 gives -1. The result is held to 16777216, or 2 to the 24th, on both sides, and
    // NaN gives 0, because converting a float that does not fit an int is undefined in C++.
    const Case cases[] = {{0.5f, 7, 4},
                          {0.0f, 127, 0},
                          {1.0f, 127, 127},
                          {100.0f / 127.0f, 127, 100},
                          {0.25f, 48, 12},
                          {-0.25f, 2, 0},
                          {-1.0f, 2, -1},
                          {2.0f, 127, 254},
                          {kNaN, 127, 0},
                          {1e30f, 127, 16777216},
                          {-1e30f, 127, -16777216},
                          {kInf, 3, 16777216}};
    for (const Case& c : cases)
        EXPECT_EQ(scaled(c.v, c.n), c.expected) << c.v << " x " << c.n;
}

TEST(Parameters, TranslationsStayInsideTheirReceiversRanges)
{
    struct Case {
        const char* what;
        // A plain function pointer lets one table drive all the translations, so they must keep
        // the shape of float in, int out.
        int (*translate)(float);
        float v;
        int expected;
    };
    // Clamping follows the receiver, not the 0..1 range. Poly at -0.3 scales to -1 and so to (-1 +
    // 1) x 8 = 0 voices, which is raised to 8. Bend at 100 scales to 2400 and is held to 127, not
    // 24. The file slot is not a MIDI data byte, so 2.0 may give 254. Tune reaches 0 only below
    // the normal range, as value 0 gives 1. NaN falls on the centre for tune and key, but on 0 for
    // data and the filter mode.
    const Case cases[] = {
        {"tune", fineTuneOf, 0.0f, 1},
        {"tune", fineTuneOf, 0.5f, 8192},
        {"tune", fineTuneOf, 1.0f, 16383},
        {"tune", fineTuneOf, 0.75f, 12288},
        {"tune", fineTuneOf, -3.0f, 0},
        {"tune", fineTuneOf, 3.0f, 16383},
        {"tune", fineTuneOf, kNaN, 8192},
        {"key", coarseTuneOf, 0.25f, 52},
        {"key", coarseTuneOf, 0.75f, 76},
        {"key", coarseTuneOf, 0.0f, 40},
        {"key", coarseTuneOf, 1.0f, 88},
        {"key", coarseTuneOf, 0.5f, 64},
        {"key", coarseTuneOf, 5.0f, 127},
        {"key", coarseTuneOf, -5.0f, 0},
        {"key", coarseTuneOf, kNaN, 64},
        {"poly", polyphonyOf, 0.5f, 40},
        {"poly", polyphonyOf, 0.0f, 8},
        {"poly", polyphonyOf, 1.0f, 64},
        {"poly", polyphonyOf, 2.0f, 64},
        {"poly", polyphonyOf, -1.0f, 8},
        {"poly", polyphonyOf, -0.3f, 8},
        {"data", midiDataOf, 2.0f, 127},
        {"data", midiDataOf, -1.0f, 0},
        {"data", midiDataOf, kNaN, 0},
        {"data", midiDataOf, 100.0f / 127.0f, 100},
        {"bend", bendRangeOf, 2.0f / 24.0f, 2},
        {"bend", bendRangeOf, 1.0f, 24},
        {"bend", bendRangeOf, 100.0f, 127},
        {"type", rhythmMapOf, 0.6f, 1},
        {"type", rhythmMapOf, 0.2f, 0},
        {"type", rhythmMapOf, 1.0f, 2},
        {"type", rhythmMapOf, 7.0f, 2},
        {"type", rhythmMapOf, -1.0f, 0},
        {"bankL", fileSlotOf, 0.0f, 0},
        {"bankL", fileSlotOf, 1.0f / 127.0f, 1},
        {"bankL", fileSlotOf, 2.0f, 254},
        {"osc", oscillatorModeOf, 0.0f, 1},
        {"osc", oscillatorModeOf, 1.0f / 3.0f, 3},
        {"osc", oscillatorModeOf, 2.0f / 3.0f, 5},
        {"osc", oscillatorModeOf, 1.0f, 7},
        {"osc", oscillatorModeOf, 9.0f, 7},
        {"osc", oscillatorModeOf, -2.0f, 1},
        {"amp", ampModeOf, 0.0f, 3},
        {"amp", ampModeOf, 0.49f, 3},
        {"amp", ampModeOf, 0.5f, 7},
        {"amp", ampModeOf, 1.0f, 7},
        {"amp", ampModeOf, -1e9f, 3},
        {"fil", filterModeOf, 0.0f, 0},
        {"fil", filterModeOf, 0.25f, 1},
        {"fil", filterModeOf, 0.5f, 3},
        {"fil", filterModeOf, 0.75f, 5},
        {"fil", filterModeOf, 1.0f, 7},
        {"fil", filterModeOf, 100.0f, 7},
        {"fil", filterModeOf, kNaN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.translate(c.v), c.expected) << c.what << " of " << c.v;
}

using Messages = std::vector<ControllerMessage>;

// Collects the messages of one parameter value. The returned count says how many entries of the
// fixed array were filled; it is checked against the array size, and just those entries are
// copied.
Messages messagesOf(int index, float v)
{
    ControllerMessage out[kMaxParameterMessages];
    const int n = parameterMessages(index, v, out);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, kMaxParameterMessages);
    return Messages(out, out + n);
}

TEST(Parameters, MessagesOfSingleValues)
{
    struct Case {
        int index;
        float v;
        Messages expected;
    };
    // Order matters within a row: 101 and 100 select the RPN that the following 6 and 38 write to.
    // Mono uses two controllers instead of one with two values, 126 with data 1 for on and 127
    // with data 0 for off. An empty list means that the parameter must not leak out as a
    // controller.
    const Case cases[] = {
        {0, 0.5f, {{120, 0}}},
        {81, 0.0f, {{101, 0}, {100, 1}, {6, 0}, {38, 1}}},
        {81, 1.0f, {{101, 0}, {100, 1}, {6, 127}, {38, 127}}},
        {82, 0.25f, {{101, 0}, {100, 2}, {6, 52}}},
        {90, 1.0f, {{101, 0}, {100, 0}, {6, 24}}},
        {93, 0.99f, {{127, 0}}},
        {93, 1.0f, {{126, 1}}},
        {83, 2.0f, {{7, 127}}},
        {84, -1.0f, {{10, 0}}},
        {87, 5.0f / 127.0f, {{0, 5}}},
        {105, 1.0f, {{50, 127}}},
        // Engine and channel calls, not controllers.
        {80, 1.0f, {}},
        {85, 1.0f, {}},
        {86, 1.0f, {}},
        {88, 1.0f, {}},
        {89, 1.0f, {}},
        {94, 1.0f, {}},
        {95, 1.0f, {}},
        {1, 1.0f, {}},
        {19, 1.0f, {}},
        {109, 1.0f, {}},
        {5, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " v " << c.v);
        EXPECT_EQ(messagesOf(c.index, c.v), c.expected);
    }
}

// The first application of the default program, in the order applyParameters visits the
// parameters, sends exactly these controllers (the program change is a channel call).
TEST(Parameters, DefaultsInApplyOrderSendTheStartUpMessages)
{
    // Poly goes ahead of the loop because kApplyOrder does not contain it: the expected list has a
    // single {120, 0}, at its start.
    Messages sent = messagesOf(kParamPoly, parameterDefault(kParamPoly));
    for (int index : kApplyOrder)
        for (const ControllerMessage& m : messagesOf(index, parameterDefault(index)))
            sent.push_back(m);
    // A change to kApplyOrder or to a default shows up here. Each RPN group selects its number
    // again before its data, so moving a group as a whole is harmless to the others, while
    // splitting one would send its value to the wrong RPN.
    const Messages expected = {{120, 0},                               // poly
                               {101, 0}, {100, 1},  {6, 64},  {38, 0}, // RPN 1, t = 8192
                               {101, 0}, {100, 2},  {6, 64},           // RPN 2, 64
                               {7, 100}, {10, 64},  {0, 0},            // vol, pan, bank
                               {101, 0}, {100, 0},  {6, 2},            // RPN 0, bend 2
                               {5, 0},   {65, 127}, {127, 0},          // portamento, mono off
                               {74, 64}, {71, 64},  {73, 64}, {75, 64}, {72, 64},
                               {18, 64}, {48, 64},  {49, 64}, {51, 64}, {50, 64},
                               {76, 64}, {77, 64},  {78, 64}};
    EXPECT_EQ(sent, expected);
}

} // namespace
} // namespace kv9
