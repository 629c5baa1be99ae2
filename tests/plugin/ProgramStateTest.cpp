// The program state: its defaults, the byte layout of the saved block, names and paths cut to
// their fields, and the applied copies that decide what the next application sends.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "plugin/Parameters.h"
#include "plugin/ProgramState.h"
#include "plugin/StateChunk.h"

namespace kv9 {
namespace {

// An index counts as used when parameterInfo returns a record for it. The layout test holds this
// against ProgramState::hasValue for every index, so the parameter table and the saved block
// cannot drift apart unnoticed.
bool usedParameter(int index)
{
    return parameterInfo(index) != nullptr;
}

// Assembles the four bytes lowest first, so the little-endian order of the saved block is checked
// whatever the byte order of the machine: 00 00 80 3F becomes 0x3F800000, which is 1.0f.
float readFloat(const std::uint8_t* bytes, int offset)
{
    std::uint32_t x = static_cast<std::uint32_t>(bytes[offset]) |
                      static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                      static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                      static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    float f;
    // Copies the bit pattern. A cast from the integer would convert its numeric value instead.
    std::memcpy(&f, &x, 4);
    return f;
}

// A fresh state holds 0 as value and -1 as applied copy. Because the two differ, even a stored 0
// counts as not yet sent, which the first case of AppliedCopiesTrackWhatWasSent depends on.
TEST(ProgramState, NewStateHasNothingAppliedAndAnEmptyPath)
{
    ProgramState state;
    for (int index = 0; index < kParameterCount; ++index) {
        EXPECT_EQ(state.applied(index), -1.0f) << index;
        EXPECT_EQ(state.value(index), 0.0f) << index;
    }
    EXPECT_STREQ(state.path(0), "");
    EXPECT_FALSE(state.unloadPending(0));
}

TEST(ProgramState, DefaultsFillEveryValueAndKeepThePath)
{
    ProgramState state;
    state.setPath(0, "banks/piano.sf2");
    // Longer than the default name, so that its tail would stay behind if setDefaults wrote just
    // the new text and its terminator.
    state.setName(0, "a long name that is longer than the default one");
    for (int index = 0; index < kParameterCount; ++index)
        state.setValue(index, 0.123f);
    state.setDefaults();

    for (int index = 0; index < kParameterCount; ++index)
        EXPECT_EQ(state.value(index), parameterDefault(index)) << index;
    const ProgramBlock& b = state.block();
    EXPECT_EQ(b.version, 5);
    // The initializer fills the rest of the array with zeros, and memcmp compares the whole field.
    // EXPECT_STREQ would stop at the first terminator and miss leftover bytes.
    char expectedName[kProgramStateNameSize] = "kv-9";
    EXPECT_EQ(std::memcmp(b.name, expectedName, sizeof expectedName), 0)
        << "the name is not zero-padded after the defaults";
    for (float r : b.reserved0)
        EXPECT_EQ(r, 0.0f);
    for (float r : b.reserved1)
        EXPECT_EQ(r, 0.0f);
    EXPECT_STREQ(state.path(0), "banks/piano.sf2");
    // Defaults are values like others: with the applied copies still at -1, the next pass sees
    // them as unsent.
    for (int index = 0; index < kParameterCount; ++index)
        EXPECT_EQ(state.applied(index), -1.0f) << "defaults must not touch the applied copies";
}

// Each value lands at its byte offset of the saved block.
TEST(ProgramState, ValuesSitAtTheirChunkOffsets)
{
    struct Case {
        int index;
        int offset;
    };
    // The offsets do not follow the parameter numbers: 94 and 95 sit between 82 and 83, and 93 is
    // followed by 96. Parameter 19 comes directly after the path field, which starts at 152 and
    // takes 260 bytes, hence 412. Saved blocks depend on these numbers, so a changed row means
    // that old blocks are read differently.
    const Case cases[] = {{0, 132},   {1, 136},   {19, 412},  {80, 416},  {81, 420},  {82, 424},
                          {94, 428},  {95, 432},  {83, 436},  {84, 440},  {85, 444},  {86, 448},
                          {87, 452},  {88, 456},  {89, 460},  {90, 464},  {91, 468},  {92, 472},
                          {93, 476},  {96, 480},  {97, 484},  {98, 488},  {99, 492},  {100, 496},
                          {101, 500}, {102, 504}, {103, 508}, {104, 512}, {105, 516}, {106, 520},
                          {107, 524}, {108, 528}, {109, 532}, {110, 536}, {111, 540}};
    ProgramState state;
    state.setDefaults();
    // Each parameter gets its own marker, so a swapped pair shows: if 83 and 94 changed places,
    // offset 436 would read 1094 instead of 1083. Whole numbers of this size are exact in a float,
    // so comparing with EXPECT_EQ is sound. It also shows that setValue does not clamp to 1.
    for (const Case& c : cases)
        ASSERT_TRUE(state.setValue(c.index, 1000.0f + static_cast<float>(c.index)));
    state.setName(0, "layout");
    state.setPath(0, "dir/file.sf2");

    StateChunk chunk;
    void* data = nullptr;
    // The last reserved float starts at 556 and takes 4 bytes, which gives 560.
    ASSERT_EQ(chunk.getChunk(state, &data), 560);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (const Case& c : cases) {
        EXPECT_EQ(valueOffsetOf(c.index), c.offset) << c.index;
        EXPECT_EQ(readFloat(bytes, c.offset), 1000.0f + static_cast<float>(c.index))
            << "parameter " << c.index;
    }
    EXPECT_EQ(bytes[0], 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 4), "layout");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 152), "dir/file.sf2");
    // The reserved floats fill the two gaps of the layout: 140 to 151 between parameter 1 and the
    // path, and 544 to 559 after parameter 111.
    for (int offset : {140, 144, 148, 544, 548, 552, 556})
        EXPECT_EQ(readFloat(bytes, offset), 0.0f) << "reserved at " << offset;

    // The total equals the number of rows in the table above, so a new parameter needs both a row
    // there and a new count here.
    int used = 0;
    for (int index = 0; index < kParameterCount; ++index) {
        EXPECT_EQ(ProgramState::hasValue(index), usedParameter(index)) << index;
        used += usedParameter(index);
    }
    EXPECT_EQ(used, 35);
}

TEST(ProgramState, UnusedParametersStoreNothing)
{
    ProgramState state;
    state.setDefaults();
    // Besides gaps in the numbering, the list holds the indexes just below and just above the
    // valid range. They must be refused in the same way, without touching memory outside the
    // block.
    for (int index : {2, 5, 18, 20, 79, -1, kParameterCount}) {
        EXPECT_FALSE(state.setValue(index, 0.7f));
        EXPECT_EQ(state.value(index), 0.0f);
    }
}

TEST(ProgramState, NamesAndPathsAreCutToTheirFields)
{
    // The name field has 128 bytes and the path field 260. One byte of each is kept for the
    // terminator, so 127 and 259 characters are the longest texts that survive whole.
    struct Case {
        std::string given;
        std::string stored;
    };
    const Case names[] = {{"", ""},
                          {"Piano", "Piano"},
                          {std::string(127, 'n'), std::string(127, 'n')},
                          {std::string(300, 'n'), std::string(127, 'n')}};
    for (const Case& c : names) {
        ProgramState state;
        state.setDefaults();
        state.setName(0, c.given.c_str());
        // The extra bytes behind the name field keep the fill pattern unless getName runs too far;
        // the first of them is checked.
        char out[kProgramStateNameSize + 8];
        std::memset(out, 0x5a, sizeof out);
        state.getName(3, out); // the program number is ignored
        EXPECT_EQ(std::string(out), c.stored);
        EXPECT_EQ(out[kProgramStateNameSize], 0x5a) << "getName wrote past the name field";
    }
    const Case paths[] = {{"a.sf2", "a.sf2"},
                          {std::string(259, 'p'), std::string(259, 'p')},
                          {std::string(400, 'p'), std::string(259, 'p')}};
    for (const Case& c : paths) {
        ProgramState state;
        state.setPath(0, c.given.c_str());
        EXPECT_EQ(std::string(state.path(0)), c.stored);
    }

    ProgramState state;
    // A null pointer leaves the stored text as it was, and slot 1 has no path field: setting it
    // changes nothing and reading it gives null.
    state.setName(0, "kept");
    state.setName(0, nullptr);
    state.setPath(0, "kept.sf2");
    state.setPath(0, nullptr);
    state.setPath(1, "other.sf2");
    EXPECT_STREQ(state.name(), "kept");
    EXPECT_STREQ(state.path(0), "kept.sf2");
    EXPECT_EQ(state.path(1), nullptr);
}

// How the applied copies decide what an application pass sends.
TEST(ProgramState, AppliedCopiesTrackWhatWasSent)
{
    // NaN is unequal even to itself, so a plain comparison of value and applied copy would report
    // a change on every pass.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        enum Kind { set, commitPass, rearmDuringPass, mirror, rearm } kind;
        float v;
        bool changedAfter;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a new value differs from never-applied", {{Step::set, 0.0f, true}}},
        {"applied once, then quiet", {{Step::set, 0.3f, true}, {Step::commitPass, 0, false}}},
        {"the same value again sends nothing",
         {{Step::set, 0.3f, true}, {Step::commitPass, 0, false}, {Step::set, 0.3f, false}}},
        {"a new value is sent",
         {{Step::set, 0.3f, true}, {Step::commitPass, 0, false}, {Step::set, 0.4f, true}}},
        {"re-armed while the pass ran: sent again next pass",
         {{Step::set, 0.3f, true}, {Step::rearmDuringPass, 0, true}, {Step::commitPass, 0, false}}},
        {"re-armed while a later pass ran",
         {{Step::set, 0.3f, true},
          {Step::commitPass, 0, false},
          {Step::set, 0.4f, true},
          {Step::rearmDuringPass, 0, true},
          {Step::commitPass, 0, false}}},
        {"re-armed twice: still one resend",
         {{Step::set, 0.3f, true},
          {Step::commitPass, 0, false},
          {Step::rearm, 0, true},
          {Step::rearm, 0, true},
          {Step::commitPass, 0, false}}},
        {"re-armed after a pass",
         {{Step::set, 0.3f, true}, {Step::commitPass, 0, false}, {Step::rearm, 0, true}}},
        {"a mirrored value is not sent back", {{Step::mirror, 0.6f, false}}},
        {"NaN is applied once, not every pass",
         {{Step::set, nan, true}, {Step::commitPass, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramState state;
        const int index = kParamVolume;
        for (const Step& s : c.steps) {
            // changed fills v with the value to send and seen with the applied copy it was
            // compared to. commitApplied needs both to notice whether the copy was re-armed in
            // between.
            float v = 0, seen = 0;
            switch (s.kind) {
            case Step::set:
                state.setValue(index, s.v);
                break;
            case Step::commitPass:
                if (state.changed(index, v, seen)) state.commitApplied(index, seen, v);
                break;
            case Step::rearmDuringPass:
                // Splits a pass in two, with the re-arm after the value was read and before it is
                // committed. The commit must then lose, or the resend would be forgotten. In the
                // first such case nothing had been applied before, so the re-arm has to be
                // distinguishable from the mark the pass already saw.
                ASSERT_TRUE(state.changed(index, v, seen));
                state.rearm(index); // another thread asks for a resend
                state.commitApplied(index, seen, v);
                break;
            case Step::mirror:
                // Stores the value together with its applied copy, so a value that came from the
                // part is not sent back to it.
                state.mirror(index, s.v);
                break;
            case Step::rearm:
                state.rearm(index);
                break;
            }
            // Asked after every step, which also shows that asking alone marks nothing as sent:
            // the following pass must still find the change.
            EXPECT_EQ(state.changed(index, v, seen), s.changedAfter);
        }
    }
}

// takeUnloadPending reads the flag and clears it in one call, so one request leads to one unload,
// while unloadPending just looks. Slots out of range read as false.
TEST(ProgramState, UnloadPendingIsTakenOnce)
{
    ProgramState state;
    EXPECT_FALSE(state.takeUnloadPending(0));
    state.setUnloadPending(0);
    EXPECT_TRUE(state.unloadPending(0));
    EXPECT_TRUE(state.takeUnloadPending(0));
    EXPECT_FALSE(state.unloadPending(0));
    EXPECT_FALSE(state.takeUnloadPending(0));
    state.setUnloadPending(0);
    state.clearUnloadPending(0);
    EXPECT_FALSE(state.unloadPending(0));
    state.setUnloadPending(kMaxFileSlots); // no such slot
    EXPECT_FALSE(state.unloadPending(kMaxFileSlots));
    EXPECT_FALSE(state.takeUnloadPending(-1));
}

TEST(ProgramState, ASlotHoldsAFileWhileFileIsOnAndNoUnloadIsPending)
{
    struct Case {
        float file;
        bool unloadPending;
        bool holds;
    };
    // The switch is on from 1.0 upwards. 0.99 is off, so the value must not be rounded to the
    // nearest whole number.
    for (Case c : {Case{1.0f, false, true}, Case{1.0f, true, false}, Case{0.99f, false, false},
                   Case{0.0f, false, false}, Case{2.0f, false, true}}) {
        ProgramState state;
        state.setDefaults();
        state.setValue(kParamFile, c.file);
        if (c.unloadPending) state.setUnloadPending(0);
        EXPECT_EQ(state.holdsFile(0), c.holds) << c.file << " " << c.unloadPending;
        EXPECT_FALSE(state.holdsFile(1));
    }
}

// The host's thread stores values, re-arms the program and saves chunks while the audio thread
// applies and writes values back. Run under ThreadSanitizer this shows the shared fields free of
// races; in every build, once the host stops, one more pass leaves nothing unapplied.
TEST(ProgramState, HostAndAudioThreadsShareTheState)
{
    ProgramState state;
    state.setDefaults();
    std::atomic<bool> hostDone{false};
    std::thread audio([&] {
        int pass = 0;
        // One application pass without a target: each changed value is committed as if it had been
        // sent.
        auto applyAll = [&] {
            for (int index = 0; index < kParameterCount; ++index) {
                float v, seen;
                if (state.changed(index, v, seen)) state.commitApplied(index, seen, v);
            }
            state.takeUnloadPending(0);
        };
        while (!hostDone.load(std::memory_order_acquire)) {
            applyAll();
            // Writes the volume from the audio side too, so that it competes with the host's
            // setValue on the same field.
            if (++pass % 7 == 0)
                state.mirror(kParamVolume, static_cast<float>(pass % 128) / 127.0f);
        }
        // The host may have stored values after the last pass of the loop. Having seen hostDone,
        // this pass sees all of those stores and picks them up.
        applyAll();
    });
    StateChunk chunk;
    for (int i = 0; i < 20000; ++i) {
        const int index = kApplyOrder[i % std::size(kApplyOrder)];
        state.setValue(index, static_cast<float>(i % 101) / 100.0f);
        if (i % 13 == 0) state.rearm(kParamProgram);
        if (i % 97 == 0) state.setUnloadPending(0);
        if (i % 501 == 0) {
            void* data = nullptr;
            chunk.getChunk(state, &data);
        }
    }
    // The release store pairs with the acquire load in the audio thread and makes the host's
    // earlier writes visible to its last pass.
    hostDone.store(true, std::memory_order_release);
    audio.join();
    for (int index = 0; index < kParameterCount; ++index) {
        float v, seen;
        EXPECT_FALSE(state.changed(index, v, seen)) << "parameter " << index << " left unapplied";
    }
}

} // namespace
} // namespace kv9
