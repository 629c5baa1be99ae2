// The application pass: what the part's channel and the engine receive, in which order, and
// what a second pass leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/Parameters.h"
#include "plugin/ProgramState.h"

namespace kv9 {
namespace {

using Calls = std::vector<std::string>;

// Records every call as text; its program change writes the program back into parameter 89
// the way the plug-in channel does (value and applied copy, program / 127).
class RecordingTarget : public ParameterTarget {
public:
    // Without a state the program change is merely recorded. The pointer is borrowed, so the state
    // must outlive the target; the tests declare the state first.
    explicit RecordingTarget(ProgramState* mirrorInto = nullptr) : state_(mirrorInto) {}

    void controlChange(int controller, int value) override
    {
        add("cc " + std::to_string(controller) + " " + std::to_string(value));
    }
    void programChange(int program) override
    {
        add("program " + std::to_string(program));
        // The factor is about 1 / 127, so program 64 is written back as roughly 0.50394. This
        // happens inside the pass, while applyParameters is still working on the same state.
        if (state_) state_->mirror(kParamProgram, static_cast<float>(program) * 0.007874016f);
    }
    void setPolyphony(int voices) override { add("poly " + std::to_string(voices)); }
    void closeFile(int slot) override { add("close " + std::to_string(slot)); }
    void setOutputBus(int bus) override { add("bus " + std::to_string(bus)); }
    void assignRhythmPart(int map) override { add("rhythm " + std::to_string(map)); }
    void setFileOfSlot(int slot) override { add("file of slot " + std::to_string(slot)); }
    void setVelocitySenseDepth(int depth) override { add("depth " + std::to_string(depth)); }
    void setVelocitySenseOffset(int offset) override { add("offset " + std::to_string(offset)); }

    // Hands over the calls recorded since the last take and leaves the list empty, so a later
    // check sees nothing from an earlier pass.
    Calls take()
    {
        Calls out;
        out.swap(calls_);
        return out;
    }

private:
    // Calls are kept in order of arrival, so comparing two lists checks the order as well as the
    // content.
    void add(std::string call) { calls_.push_back(std::move(call)); }
    ProgramState* state_;
    Calls calls_;
};

// The three control changes that set a registered parameter: 101 and 100 select the number, then 6
// carries the coarse value. The fine value, controller 38, is left out because the expected lists
// add it just for tune.
Calls rpn(int number, int coarse)
{
    return {"cc 101 0", "cc 100 " + std::to_string(number), "cc 6 " + std::to_string(coarse)};
}

// Flattens the pieces into one list, so the rpn triples can stand between single calls at the
// place where the pass sends them.
Calls join(std::initializer_list<Calls> parts)
{
    Calls out;
    for (const Calls& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ApplyParameters, TheFirstPassAppliesEveryUsedParameterInOrder)
{
    ProgramState state;
    state.setDefaults();
    RecordingTarget target(&state);
    applyParameters(state, target);
    const Calls expected = join({
        {"cc 120 0", "poly 8"},
        rpn(1, 64),
        {"cc 38 0"},
        rpn(2, 64),
        {"cc 7 100", "cc 10 64", "bus 0", "rhythm 0", "cc 0 0", "file of slot 0", "program 0"},
        rpn(0, 2),
        {"cc 5 0", "cc 65 127", "cc 127 0", "depth 64", "offset 64"},
        {"cc 74 64", "cc 71 64", "cc 73 64", "cc 75 64", "cc 72 64", "cc 18 64", "cc 48 64",
         "cc 49 64", "cc 51 64", "cc 50 64", "cc 76 64", "cc 77 64", "cc 78 64"},
    });
    EXPECT_EQ(target.take(), expected);
    // Nothing was changed in between. The program written back during the first pass must not
    // count as a change either.
    applyParameters(state, target);
    EXPECT_EQ(target.take(), Calls{}) << "a second pass sends nothing";
}

TEST(ApplyParameters, ChangesBetweenPasses)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> set;
        bool unload;
        Calls expected;
    };
    // Expected numbers follow from the 0..1 values: volume 0.5 gives 63.5 of 127 and is sent as
    // 64, while 10 / 127 gives program 10. The first row repeats the default volume, already sent
    // as 100 by the first pass. Two rows set their parameters in the reverse of the expected
    // order, showing that the pass decides the sequence.
    const Case cases[] = {
        {"the same value again sends nothing", {{kParamVolume, 100.0f / 127.0f}}, false, {}},
        {"volume", {{kParamVolume, 0.5f}}, false, {"cc 7 64"}},
        {"tune 0 sends t = 1", {{kParamTune, 0.0f}}, false, join({rpn(1, 0), {"cc 38 1"}})},
        {"key 0.25 sends 52", {{kParamKey, 0.25f}}, false, rpn(2, 52)},
        {"type 0.6 makes a rhythm part on map 1", {{kParamType, 0.6f}}, false, {"rhythm 1"}},
        {"mono at 0.99 is off", {{kParamMono, 0.99f}}, false, {"cc 127 0"}},
        {"mono on", {{kParamMono, 1.0f}}, false, {"cc 126 1"}},
        {"poly first, whatever the order of setting",
         {{kParamCutoff, 0.0f}, {kParamPoly, 0.5f}},
         false,
         {"cc 120 0", "poly 40", "cc 74 0"}},
        {"program after bank in one pass",
         {{kParamProgram, 10.0f / 127.0f}, {kParamBank, 5.0f / 127.0f}},
         false,
         {"cc 0 5", "program 10"}},
        {"bank LSB sends the program again",
         {{kParamBankLsb, 1.0f / 127.0f}},
         false,
         {"file of slot 1", "program 0"}},
        {"unload closes the file and sends the program again",
         {},
         true,
         {"close 0", "poly -1", "cc 120 0", "program 0"}},
        {"unload with bank LSB on another slot",
         {{kParamBankLsb, 1.0f / 127.0f}},
         true,
         {"close 0", "poly -1", "file of slot 1", "program 0"}},
        {"parameters outside the pass send nothing",
         {{kParamIgnoreBank, 1.0f},
          {kParamFile, 1.0f},
          {kParamOscillatorMode, 0.0f},
          {kParamAmpMode, 0.0f},
          {kParamFilterMode, 0.0f},
          {5, 0.7f}},
         false,
         {}},
        {"channel is stored only", {{kParamChannel, 1.0f}}, false, {}},
        {"bus is always 0", {{kParamBus, 1.0f}}, false, {"bus 0"}},
        {"values outside 0..1 stay inside the receivers' ranges",
         {{kParamVolume, 3.0f},
          {kParamType, 5.0f},
          {kParamPoly, 9.0f},
          {kParamPan, -2.0f},
          {kParamVelocityDepth, 40.0f}},
         false,
         {"cc 120 0", "poly 64", "cc 7 127", "cc 10 0", "rhythm 2", "depth 127"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramState state;
        state.setDefaults();
        RecordingTarget target(&state);
        // This pass brings the defaults across, and its calls are dropped below. Without it the
        // expected list of a row would have to hold the whole first pass as well.
        applyParameters(state, target);
        target.take();
        for (const auto& [index, v] : c.set)
            state.setValue(index, v);
        if (c.unload) {
            // An unload is the file parameter at 1 together with the pending mark for slot 0. The
            // row that sets kParamFile without the mark expects no calls, so the value alone does
            // not close a file.
            state.setValue(kParamFile, 1.0f);
            state.setUnloadPending(0);
        }
        applyParameters(state, target);
        EXPECT_EQ(target.take(), c.expected);
        if (c.unload) {
            // The pass consumes the request: the parameter falls back to 0 and the mark is
            // cleared.
            EXPECT_EQ(state.value(kParamFile), 0.0f);
            EXPECT_FALSE(state.unloadPending(0));
        }
        // A third pass over the same state shows that the row's values now count as applied,
        // including those outside 0..1 and the program sent again after a bank or unload change.
        applyParameters(state, target);
        EXPECT_EQ(target.take(), Calls{}) << "the pass after leaves nothing to send";
    }
}

// The channel writes the program it received back into parameter 89 (64 / 127 for 0.5): the
// pass keeps that copy, so the program is not sent again and again.
TEST(ApplyParameters, AProgramWrittenBackIsNotSentAgain)
{
    ProgramState state;
    state.setDefaults();
    RecordingTarget target(&state);
    applyParameters(state, target);
    target.take();
    // 0.5 * 127 = 63.5 goes out as program 64, which the target writes back as 64 / 127, a little
    // more than the 0.5 set here.
    state.setValue(kParamProgram, 0.5f);
    applyParameters(state, target);
    EXPECT_EQ(target.take(), Calls{"program 64"});
    // The written-back value has to survive the pass. If the pass put 0.5 back into just one of
    // the value and its applied copy, the two would differ and the program would look changed
    // again.
    EXPECT_FLOAT_EQ(state.value(kParamProgram), 64.0f / 127.0f);
    applyParameters(state, target);
    EXPECT_EQ(target.take(), Calls{});
    // The value stays at 64 / 127; re-arming alone makes the next pass send it.
    state.rearm(kParamProgram);
    applyParameters(state, target);
    EXPECT_EQ(target.take(), Calls{"program 64"}) << "a re-armed program is sent again";
}

} // namespace
} // namespace kv9
