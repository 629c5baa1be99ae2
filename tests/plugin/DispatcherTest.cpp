// The shipped module as a host sees it: the effect record, every dispatcher answer of the
// frame, the texts, and calls the plug-in makes to the host.
#include "PluginTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

using kv9test::StereoBuffers;
using kv9test::TestHost;

namespace {

// Fixture for a fully opened plug-in. SetUp runs again for each test on a new fixture object, so
// host->calls starts with what the plug-in asked while it was being opened, and no program name or
// parameter carries over from one test to the next. The assertion in SetUp ends the test before a
// body can use a null host.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = kv9test::openPlugin(kv9test::shippedModule());
        ASSERT_NE(host, nullptr);
    }

    // Runs a text opcode and gives back what the plug-in wrote. The buffer is filled with 'x' and
    // closed by a final zero, so an opcode that writes nothing comes back as 255 x's, not as an
    // empty string. A text without its terminator would show trailing x's, and reading still ends
    // inside the buffer. The numeric answer is handed out only when the caller passes a pointer
    // for it.
    std::string text(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                     vst::intptr* answer = nullptr)
    {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        buffer[sizeof buffer - 1] = 0;
        const vst::intptr result = host->dispatch(opcode, index, value, buffer);
        if (answer != nullptr) *answer = result;
        return buffer;
    }

    std::unique_ptr<TestHost> host;
};

TEST(EntryPointTest, BothNamesLeadToOneFunction)
{
    TestHost host(kv9test::shippedModule());
    ASSERT_TRUE(host.loaded()) << host.loadError();
    ASSERT_NE(host.symbol("VSTPluginMain"), nullptr);
    // Both exported names must resolve to the same address, so a host that looks up the older name
    // runs the same entry code.
    EXPECT_EQ(host.symbol("main"), host.symbol("VSTPluginMain"));
    // Nothing of the test build leaks into the shipped module.
    EXPECT_EQ(host.symbol("kv9TestHookLog"), nullptr);
    EXPECT_EQ(host.hookLog(), nullptr);
}

TEST(EntryPointTest, OpensThroughMainAsWell)
{
    TestHost host(kv9test::shippedModule());
    ASSERT_TRUE(host.loaded()) << host.loadError();
    vst::AEffect* effect = host.open("main");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, vst::kEffectMagic);
}

TEST(EntryPointTest, HostVersionZeroGetsNull)
{
    TestHost host(kv9test::shippedModule());
    ASSERT_TRUE(host.loaded()) << host.loadError();
    // Must be set before open(), because the plug-in asks for the version while its entry function
    // runs.
    host.versionAnswer = 0;
    EXPECT_EQ(host.open(), nullptr);
    // The version question is the one call made. Once it is answered with 0, the entry function
    // returns null without asking anything else. ASSERT is needed here because the next lines
    // index the list.
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, vst::audioMasterVersion);
    // No effect record exists yet at this point, so the callback has to be called with a null
    // effect.
    EXPECT_FALSE(host.calls[0].hadEffect);
}

TEST(EntryPointTest, NullCallbackGetsNull)
{
    TestHost host(kv9test::shippedModule());
    ASSERT_TRUE(host.loaded()) << host.loadError();
    using Entry = vst::AEffect* (*)(vst::audioMasterCallback);
    // symbol() gives only an address, so it is cast to the entry function's type. The entry is
    // called directly here because the test has to choose the callback argument itself.
    auto entry = reinterpret_cast<Entry>(host.symbol("VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(nullptr), nullptr);
}

TEST_F(DispatcherTest, EffectRecordAsFilled)
{
    const vst::AEffect* e = host->effect();
    EXPECT_EQ(e->magic, vst::kEffectMagic);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 112);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->uniqueID, vst::fourCC('k', 'v', '0', '9'));
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    const vst::int32 on =
        vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth;
    // Masking with the wanted flags and comparing with the same mask demands all three but
    // tolerates others, such as the editor flag. A plain comparison of flags would tie this test
    // to the complete set.
    EXPECT_EQ(e->flags & on, on);
    EXPECT_EQ(e->flags & (vst::effFlagsHasVu | vst::effFlagsHasClip), 0);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    // The double-precision pointer stays null, in step with effSetProcessPrecision answering 0 in
    // UnknownOpcodesAnswerZero.
    EXPECT_EQ(e->processDoubleReplacing, nullptr);
    EXPECT_NE(e->object, nullptr);
}

TEST_F(DispatcherTest, ConstructionAsksForTheVersionThenIdle)
{
    // SetUp has done nothing but open the plug-in, so these calls belong to opening it. The
    // version must be the first question and asked once, and the idle request must also come once.
    // Other calls are tolerated because the size is checked only from below.
    ASSERT_GE(host->calls.size(), 2u);
    EXPECT_EQ(host->calls[0].opcode, vst::audioMasterVersion);
    EXPECT_EQ(host->count(vst::audioMasterVersion), 1);
    EXPECT_EQ(host->count(vst::audioMasterNeedIdle), 1);
    // Nothing is processed or resumed by construction.
    EXPECT_EQ(host->count(vst::audioMasterWantMidi), 0);
    EXPECT_EQ(host->count(vst::audioMasterPinConnected), 0);
}

TEST_F(DispatcherTest, NumericAnswers)
{
    // One dispatcher call and the answer it must give. The pointer is null for every row, so these
    // opcodes have to cope without one.
    struct Case {
        vst::int32 opcode;
        vst::int32 index;
        vst::intptr value;
        vst::intptr expected;
    };
    // Several rows mark the edge of a range: effCopyProgram answers 1 for index 0 and 0 for both 1
    // and -1, as there is a single program. effGetCurrentMidiProgram answers -1 for index 0 as
    // well as 15. The vendor wheel row expects 0 although index and value are the right pair.
    const std::vector<Case> cases = {
        {vst::effGetProgram, 0, 0, 0},
        {vst::effGetVstVersion, 0, 0, 2300},
        {vst::effGetPlugCategory, 0, 0, vst::kPlugCategSynth},
        {vst::effGetVendorVersion, 0, 0, 1},
        {vst::effIdentify, 0, 0, vst::fourCC('N', 'v', 'E', 'f')},
        {vst::effGetNumProgramCategories, 0, 0, 1},
        {vst::effGetCurrentMidiProgram, 0, 0, -1},
        {vst::effGetCurrentMidiProgram, 15, 0, -1},
        {vst::effCopyProgram, 0, 0, 1},
        {vst::effCopyProgram, 1, 0, 0},
        {vst::effCopyProgram, -1, 0, 0},
        {vst::effSetProgram, 0, 0, 0},
        {vst::effSetSampleRate, 0, 0, 0},
        {vst::effSetBlockSize, 0, 512, 0},
        {vst::effSetBlockSizeAndSampleRate, 0, 512, 0},
        {vst::effGetTailSize, 0, 0, 0},
        {vst::effVendorSpecific, vst::kVendorWheelIndex, vst::kVendorWheelValue, 0},
        {vst::effGetVu, 0, 0, 0},
        {vst::effGetInputProperties, 0, 0, 0},
        {vst::effSetBypass, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
        // The float argument is 44100 for every row, but it matters to the sample rate opcodes,
        // which take the rate from it. The trace above names the row, since the failing line is
        // the same for all of them.
        EXPECT_EQ(host->dispatch(c.opcode, c.index, c.value, nullptr, 44100.0f), c.expected);
    }
}

TEST_F(DispatcherTest, UnknownOpcodesAnswerZero)
{
    // The list mixes named opcodes with plain numbers beyond them, negative ones and both ends of
    // the 32-bit range. A dispatcher that used the opcode as an index without checking it would
    // read outside its table here.
    const std::vector<vst::int32> opcodes = {vst::effEditDraw,
                                             vst::effEditMouse,
                                             vst::effEditKey,
                                             vst::effEditTop,
                                             vst::effEditSleep,
                                             vst::effString2Parameter,
                                             vst::effConnectInput,
                                             vst::effConnectOutput,
                                             vst::effGetCurrentPosition,
                                             vst::effGetDestinationBuffer,
                                             vst::effOfflineNotify,
                                             vst::effOfflinePrepare,
                                             vst::effOfflineRun,
                                             vst::effProcessVarIo,
                                             vst::effSetSpeakerArrangement,
                                             vst::effGetErrorText,
                                             vst::effIdle,
                                             vst::effGetIcon,
                                             vst::effSetViewPosition,
                                             vst::effKeysRequired,
                                             vst::effGetMidiProgramName,
                                             vst::effGetMidiProgramCategory,
                                             vst::effHasMidiProgramsChanged,
                                             vst::effGetMidiKeyName,
                                             vst::effBeginSetProgram,
                                             vst::effEndSetProgram,
                                             vst::effGetSpeakerArrangement,
                                             vst::effShellGetNextPlugin,
                                             vst::effStartProcess,
                                             vst::effStopProcess,
                                             vst::effSetTotalSampleToProcess,
                                             vst::effSetPanLaw,
                                             vst::effBeginLoadBank,
                                             vst::effBeginLoadProgram,
                                             vst::effSetProcessPrecision,
                                             vst::effGetNumMidiInputChannels,
                                             vst::effGetNumMidiOutputChannels,
                                             80,
                                             81,
                                             200,
                                             4096,
                                             -1,
                                             -1000,
                                             0x7FFFFFFF,
                                             static_cast<vst::int32>(0x80000000u)};
    char buffer[512] = {};
    for (vst::int32 opcode : opcodes) {
        SCOPED_TRACE(testing::Message() << "opcode " << opcode);
        // Each opcode is tried twice, once with a real buffer and zeros and once with a null
        // pointer and odd arguments. The zero answer must depend on neither.
        EXPECT_EQ(host->dispatch(opcode, 0, 0, buffer, 0.0f), 0);
        EXPECT_EQ(host->dispatch(opcode, 7, 123456, nullptr, 1.0f), 0);
    }
}

TEST_F(DispatcherTest, Texts)
{
    EXPECT_EQ(text(vst::effGetEffectName), "kv-9");
    EXPECT_EQ(text(vst::effGetProductString), "kv-9");
    EXPECT_EQ(text(vst::effGetVendorString), "velumra");
    vst::intptr answer = 0;
    // The string is dropped on purpose. This call is made for the numeric answer, which the
    // comparisons above do not see.
    text(vst::effGetEffectName, 0, 0, &answer);
    EXPECT_EQ(answer, 1);
}

TEST_F(DispatcherTest, CanDo)
{
    // Only the first two questions are answered with 1. The near misses, such as the plural
    // "receiveVstMidiEvents", the singular "receiveVstEvent" and the capital in
    // "ReceiveVstEvents", show that the whole string is compared with its case and not just a
    // prefix.
    const std::vector<std::pair<const char*, vst::intptr>> cases = {
        {"receiveVstEvents", 1},      {"receiveVstMidiEvent", 1},
        {"sendVstEvents", -1},        {"sendVstMidiEvent", -1},
        {"sendVstMidiEvents", -1},    {"bypass", -1},
        {"receiveVstMidiEvents", -1}, {"receiveVstEvent", -1},
        {"ReceiveVstEvents", -1},     {"", -1},
        {"receiveVstTimeInfo", -1},   {"offline", -1},
    };
    for (const auto& [question, expected] : cases) {
        SCOPED_TRACE(question);
        // The dispatcher takes a writable pointer, so the literal is copied instead of casting its
        // const away.
        std::string copy = question;
        EXPECT_EQ(host->dispatch(vst::effCanDo, 0, 0, copy.data()), expected);
    }
    // A missing question gives 0, which differs from the -1 given for a question that is not
    // supported.
    EXPECT_EQ(host->dispatch(vst::effCanDo, 0, 0, nullptr), 0);
}

TEST_F(DispatcherTest, OutputProperties)
{
    // Both outputs give the same label and flags, because they are described as one stereo pair
    // and not as two separate pins.
    for (int output = 0; output < 2; ++output) {
        SCOPED_TRACE(output);
        vst::VstPinProperties properties{};
        EXPECT_EQ(host->dispatch(vst::effGetOutputProperties, output, 0, &properties), 1);
        EXPECT_STREQ(properties.label, "kv-9 (1+2)");
        EXPECT_EQ(properties.flags, vst::kVstPinIsActive | vst::kVstPinIsStereo);
    }
    for (int output : {2, 3, -1, 1000}) {
        SCOPED_TRACE(output);
        vst::VstPinProperties properties;
        // Filling the record with a known byte makes any write visible. A zeroed record would hide
        // a plug-in that cleared it before refusing the index.
        std::memset(&properties, 0x5A, sizeof properties);
        EXPECT_EQ(host->dispatch(vst::effGetOutputProperties, output, 0, &properties), 0);
        EXPECT_EQ(properties.label[0], 0x5A); // untouched
        // Four untouched bytes of 0x5A read as 0x5A5A5A5A in either byte order.
        EXPECT_EQ(properties.flags, 0x5A5A5A5A);
    }
    EXPECT_EQ(host->dispatch(vst::effGetOutputProperties, 0, 0, nullptr), 0);
}

TEST_F(DispatcherTest, ProgramNameIsCutTo24Characters)
{
    EXPECT_EQ(text(vst::effGetProgramName), "kv-9");
    // A writable array, since the opcode takes a non-const pointer. The 26 letters and 4 digits
    // make 30 characters, and the 24th of them is 'x', where the stored name has to end.
    char name[] = "abcdefghijklmnopqrstuvwxyz0123"; // 30 characters
    EXPECT_EQ(host->dispatch(vst::effSetProgramName, 0, 0, name), 0);

    // text() is not used here because the bytes behind the terminator matter too. With 24
    // characters the terminator sits at buffer[24], so buffer[25] must still hold the fill.
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    host->dispatch(vst::effGetProgramName, 0, 0, buffer);
    EXPECT_EQ(std::string(buffer), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(buffer[25], 'x'); // nothing written past the terminator

    vst::intptr answer = 0;
    EXPECT_EQ(text(vst::effGetProgramNameIndexed, 0, 0, &answer), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(answer, 1);
    // Index 0 is the only program, so its neighbours on both sides answer 0.
    text(vst::effGetProgramNameIndexed, 1, 0, &answer);
    EXPECT_EQ(answer, 0);
    text(vst::effGetProgramNameIndexed, -1, 0, &answer);
    EXPECT_EQ(answer, 0);

    // A name shorter than the stored one must replace it completely, with nothing of the old 24
    // characters left behind the new text.
    char shortName[] = "Lead";
    host->dispatch(vst::effSetProgramName, 0, 0, shortName);
    EXPECT_EQ(text(vst::effGetProgramName), "Lead");
}

TEST_F(DispatcherTest, ProgramStaysZero)
{
    for (vst::intptr program :
         {vst::intptr{1}, vst::intptr{-1}, vst::intptr{1000000}, vst::intptr{0x7FFFFFFF}}) {
        // The answer to effSetProgram is not looked at. What counts is that none of these
        // out-of-range numbers becomes the current program.
        host->dispatch(vst::effSetProgram, 0, program);
        EXPECT_EQ(host->dispatch(vst::effGetProgram), 0);
    }
}

TEST_F(DispatcherTest, ResumeAsksForMidiEachTime)
{
    host->dispatch(vst::effMainsChanged, 0, 1);
    // A second resume with no suspend in between must ask again, so the count is 2 and not 1. The
    // suspend below, with value 0, leaves it at 2.
    host->dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(host->count(vst::audioMasterWantMidi), 2);
    for (const auto& call : host->calls)
        if (call.opcode == vst::audioMasterWantMidi) {
            EXPECT_EQ(call.value, 1);
        }
    host->dispatch(vst::effMainsChanged, 0, 0);
    EXPECT_EQ(host->count(vst::audioMasterWantMidi), 2);
}

TEST_F(DispatcherTest, ReplacingBlockWritesSilenceOnlyToConnectedOutputs)
{
    // The host's answers for the left and right pin, and whether each channel may be written. An
    // answer of 0 means connected, so {0, 1} writes left and leaves right alone.
    struct Case {
        std::vector<vst::intptr> pins;
        bool leftWritten;
        bool rightWritten;
    };
    const std::vector<Case> cases = {
        {{0, 0}, true, true}, {{0, 1}, true, false}, {{1, 0}, false, true}, {{1, 1}, false, false}};
    for (const Case& c : cases) {
        // One plug-in runs all four cases, so a new pair of answers has to take effect by the next
        // replacing block. Answers kept from the first case would fail the second.
        host->pinAnswers = c.pins;
        // The fill of 7 tells a channel that was written with silence from one that was not
        // touched, which a buffer of zeros could not do.
        StereoBuffers buffers(64, 7.0f);
        // A note-on for key 60 with velocity 100 goes in before the block. The output must be
        // silent even so, because this test loads no bank that could sound it.
        const std::vector<vst::VstMidiEvent> events = {TestHost::midiEvent(20, 0x90, 60, 100)};
        host->sendEvents(events);
        host->processReplacing(buffers.outputs(), 64);
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(buffers.left[i], c.leftWritten ? 0.0f : 7.0f) << i;
            EXPECT_EQ(buffers.right[i], c.rightWritten ? 0.0f : 7.0f) << i;
        }
        // An accumulating block adds nothing while no voice sounds.
        StereoBuffers kept(64, 3.0f);
        // The accumulating call adds to what the buffer holds, so 3 has to remain 3 on both
        // channels whatever the pins answer.
        host->process(kept.outputs(), 64);
        EXPECT_EQ(kept.left, std::vector<float>(64, 3.0f));
        EXPECT_EQ(kept.right, std::vector<float>(64, 3.0f));
    }
}

} // namespace
