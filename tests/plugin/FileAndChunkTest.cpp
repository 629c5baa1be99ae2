// The file parameter, loadSoundFont and the entry texts, and the state chunk through
// effGetChunk / effSetChunk: round trip with the bank reloaded, hand-made blocks of the older
// versions, refused blocks.
#include "PluginRig.h"

#include "plugin/PluginEditorHost.h"

#include "AllocationCounter.h"
#include "OpenFailure.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "plugin/StateChunk.h"

namespace kv9::test {
namespace {

// The controller value 64 on the 0 to 1 scale, about 0.504. It is not the same as 0.5, and the
// comparisons below are exact.
constexpr float k64 = 64.0f / 127;

// The file parameter set from the host's user-interface thread: a load happens inside the
// call; closing waits for the next block.
TEST(FileParameter, LoadsTheStoredPathAndPlaysIt)
{
    ScriptedDialogs dialogs;
    const std::string bank = sineBankFile("file-param.sf2");
    PluginRig rig;
    rig.start();
    EXPECT_LT(rig.noteLevel(), 1e-6); // no bank yet

    // The path goes in first, since switching the file parameter on is what loads it.
    rig.plugin->setFilePath(bank.c_str(), 0);
    rig.hostSet(kParamFile, 1.0f);
    EXPECT_EQ(rig.get(kParamFile), 1.0f);
    EXPECT_GT(rig.noteLevel(), 0.01);
    char text[kEntryTextSize];
    rig.plugin->fileEntryText(text, 0);
    EXPECT_STREQ(text, "0: file-param.sf2");
    EXPECT_EQ(rig.plugin->programEntryText(text, 0, 0, 0, 0), 0);
    EXPECT_STREQ(text, "0: Sine");
    // The bank has no preset 5. The text then shows dashes behind the number and the answer is -1,
    // while an existing preset answers 0.
    EXPECT_EQ(rig.plugin->programEntryText(text, 0, 0, 5, 0), -1);
    EXPECT_STREQ(text, "5: -----");
    // The text pointer may be null when only the answer is wanted.
    EXPECT_EQ(rig.plugin->programEntryText(nullptr, 0, 0, 0, 0), 0);

    // On again while on: nothing is loaded.
    const SoundFontFile* held = rig.plugin->hostBank();
    rig.hostSet(kParamFile, 1.0f);
    // The same pointer means the same bank object. A reload would have put another one in its
    // place or left one pending.
    EXPECT_EQ(rig.plugin->hostBank(), held);
    EXPECT_FALSE(rig.plugin->bankPending());

    // Off: the bank is closed at the next block, and the slot shows nothing at once.
    rig.recorder.take();
    rig.hostSet(kParamFile, 0.0f);
    EXPECT_EQ(rig.get(kParamFile), 0.0f);
    rig.plugin->fileEntryText(text, 0);
    EXPECT_STREQ(text, "-----");
    // Nothing has reached the synthesizer yet. The unload is only pending, although the parameter
    // and the file text already show the slot as off.
    EXPECT_EQ(rig.recorder.take(), std::vector<std::string>{});
    EXPECT_TRUE(rig.plugin->bankPending());
    rig.render(256);
    // The block closes the bank first, then sends the polyphony, controller 120 and program calls.
    // The comparison fixes this order as well as the content.
    EXPECT_EQ(rig.recorder.take(),
              (std::vector<std::string>{"close 0", "poly -1", "CC 120 0", "prg 0"}));
    EXPECT_LT(rig.noteLevel(), 1e-6);
    // The preset text is checked only after the block, when the bank has really been closed.
    EXPECT_EQ(rig.plugin->programEntryText(text, 0, 0, 0, 0), -1);
    EXPECT_STREQ(text, "0: -----");

    // And on again: the stored path is loaded again.
    rig.hostSet(kParamFile, 1.0f);
    EXPECT_EQ(rig.get(kParamFile), 1.0f);
    EXPECT_GT(rig.noteLevel(), 0.01);

    // Off and on again before a block passes: the newest request wins, the bank plays.
    rig.hostSet(kParamFile, 0.0f);
    rig.hostSet(kParamFile, 1.0f);
    EXPECT_GT(rig.noteLevel(), 0.01);
    // On and off again before a block passes: the slot ends empty.
    rig.hostSet(kParamFile, 0.0f);
    // This block lets the switch-off take effect, so the following pair of calls starts from an
    // empty slot.
    rig.render(256);
    rig.hostSet(kParamFile, 1.0f);
    rig.hostSet(kParamFile, 0.0f);
    EXPECT_LT(rig.noteLevel(), 1e-6);
    rig.hostSet(kParamFile, 1.0f);
    EXPECT_GT(rig.noteLevel(), 0.01);
    EXPECT_TRUE(dialogs.messages.empty()); // no editor: nothing is shown
    // The loaded bank heads the recent files.
    char recent[kPathLength] = {};
    rig.plugin->recentFiles()->path(0, recent);
    EXPECT_EQ(recent, bank);
}

TEST(FileParameter, TheAudioThreadTakesAndDropsBanksWithoutAllocating)
{
    ScriptedDialogs dialogs;
    const std::string first = sineBankFile("rt-first.sf2");
    const std::string second = sineBankFile("rt-second.sf2", 660.0);
    PluginRig rig;
    rig.start();
    ASSERT_EQ(rig.plugin->loadSoundFont(first.c_str(), 0), 0);
    rig.midi(0x90, 60, 100);
    rig.render(512);
    struct Step {
        const char* what;
        std::function<void()> request;
    };
    // The order matters, because each step starts from the state the one before it left: a playing
    // bank is replaced, the replacement is unloaded, the stored path is loaded into the empty
    // slot, and that bank is then hit by a load that fails.
    const Step steps[] = {
        {"a bank replacing one that plays", [&] { rig.plugin->loadSoundFont(second.c_str(), 0); }},
        {"an unload", [&] { rig.hostSet(kParamFile, 0.0f); }},
        {"a bank into the empty slot", [&] { rig.hostSet(kParamFile, 1.0f); }},
        {"a failed load", [&] { rig.plugin->loadSoundFont((first + ".gone").c_str(), 0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.request();
        EXPECT_TRUE(rig.plugin->bankPending());
        rig.midi(0x90, 62, 100);
        // The buffers are allocated before the counter exists, so only the work of the block is
        // counted.
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        AllocationCounter counter;
        // Called through the record rather than rig.render(), which returns a vector and would add
        // allocations of its own.
        rig.effect->processReplacing(rig.effect, nullptr, outputs, 256);
        // Both counts are read before the first EXPECT, so nothing the checks allocate can get
        // into them.
        const std::int64_t allocations = counter.allocations();
        const std::int64_t deallocations = counter.deallocations();
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(deallocations, 0);
        // The request must have been taken within this one block. Without this check a block that
        // merely put the work off would pass.
        EXPECT_FALSE(rig.plugin->bankPending());
    }
}

// A path that cannot be loaded and the code loadSoundFont must return for it.
struct LoadCase {
    const char* what;
    std::string path;
    int result;
};

TEST(FileParameter, AFailedLoadClosesTheSlotAndTurnsTheFileOff)
{
    ScriptedDialogs dialogs;
    const std::string good = sineBankFile("good.sf2");
    const std::string notBank = SoundFontBuilder::sineBank().writeTemp("not-a-bank.sf2");
    {
        std::ofstream out(notBank, std::ios::binary | std::ios::trunc);
        out << "this is not a bank at all";
    }
    struct Case {
        const char* what;
        std::string path;
        int result;
        const char* field; // the file field's text after the failure
    };
    const Case cases[] = {
        // Still wanted: shown as missing, with the locate entry in the editor's File menu.
        {"missing", good + ".missing", 1, "0: good.sf2.missing (missing)"},
        {"not a bank", notBank, 12, "-----"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool processing : {false, true}) {
            PluginRig rig;
            if (processing) rig.start();
            ASSERT_EQ(rig.plugin->loadSoundFont(good.c_str(), 0), 0);
            rig.render(256);
            EXPECT_GT(rig.noteLevel(), 0.01);
            EXPECT_EQ(rig.plugin->loadSoundFont(c.path.c_str(), 0), c.result);
            EXPECT_EQ(rig.get(kParamFile), 0.0f);
            EXPECT_STREQ(rig.state().path(0), c.path.c_str());
            rig.render(256);
            EXPECT_LT(rig.noteLevel(), 1e-6);
            char text[kEntryTextSize];
            rig.plugin->fileEntryText(text, 0);
            EXPECT_STREQ(text, c.field);
        }
    }
}

// Why the last load failed, through kv-9's own effVendorSpecific query: the reason the editor
// would show, cut to the buffer the host gives; nothing after a good load, nothing for a slot
// that does not exist or a buffer without room.
TEST(FileParameter, TheHostCanAskWhyTheLastLoadFailed)
{
    ScriptedDialogs dialogs;
    std::ifstream in(std::string(KV9_TEST_DATA_DIR) + "/compressed-sine.sf3", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto ogg = std::search(bytes.begin(), bytes.end(), "OggS", "OggS" + 4);
    ASSERT_NE(ogg, bytes.end());
    std::copy_n("OpusHead", 8, ogg + 28); // the first packet names Opus
    const std::string refused = ::testing::TempDir() + "file-param-opus.sf3";
    std::ofstream(refused, std::ios::binary).write(bytes.data(), std::ssize(bytes));
    const std::string good = sineBankFile("file-param-why.sf2");

    PluginRig rig;
    auto ask = [&](vst::intptr slot, float capacity) {
        std::string text(80, 'x');
        const vst::intptr answer = rig.dispatch(vst::effVendorSpecific, kVendorLoadFailureIndex,
                                                slot, text.data(), capacity);
        return answer == 1 ? std::string(text.c_str()) : std::string("(none)");
    };
    EXPECT_EQ(ask(0, 80.0f), "(none)"); // nothing loaded yet

    EXPECT_NE(rig.plugin->loadSoundFont(refused.c_str(), 0), 0);
    const std::string reason = ask(0, 80.0f);
    EXPECT_EQ(reason.rfind("File Open Error\nfile-param-opus.sf3: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("Opus"), std::string::npos) << reason;
    EXPECT_EQ(reason.size(), 79u) << "cut to the 80 bytes given, terminator included";
    EXPECT_EQ(ask(0, 5.0f), "File");
    EXPECT_EQ(ask(0, 0.0f), "(none)");
    EXPECT_EQ(ask(1, 80.0f), "(none)");
    EXPECT_TRUE(dialogs.messages.empty()) << "a host's load shows no message";

    EXPECT_EQ(rig.plugin->loadSoundFont(good.c_str(), 0), 0);
    EXPECT_EQ(ask(0, 80.0f), "(none)");
    // A file that is not there: the answer names it and says why, as the message box would.
    EXPECT_NE(rig.plugin->loadSoundFont((good + ".gone").c_str(), 0), 0);
    expectOpenFailure(ask(0, 80.0f), "file-param-why.sf2.gone", "No such file or directory");
}

TEST(FileParameter, OnlySlotZeroExists)
{
    ScriptedDialogs dialogs;
    const std::string good = sineBankFile("slot.sf2");
    PluginRig rig;
    // The file is good, so 22 can only come from the slot number. A refused slot must leave slot
    // 0's path and parameter alone.
    EXPECT_EQ(rig.plugin->loadSoundFont(good.c_str(), 1), 22);
    EXPECT_EQ(rig.plugin->loadSoundFont(good.c_str(), -1), 22);
    EXPECT_EQ(rig.get(kParamFile), 0.0f);
    EXPECT_STREQ(rig.state().path(0), "");
}

// ---- chunks ---------------------------------------------------------------------------------

// A block of `size` bytes, written field by field at the saved offsets.
struct Block {
    // All bytes start as zero, so a field that a test does not write reads as 0, 0.0 or an empty
    // text. The version takes the first four bytes.
    explicit Block(int size, std::int32_t version) : bytes(static_cast<size_t>(size), 0)
    {
        putInt(0, version);
    }
    // Writes the lowest byte first whatever the machine's own order: 560 is 0x230 and becomes 30
    // 02 00 00. The offset is not checked, so four bytes must fit behind it.
    void putInt(int offset, std::int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Copies the bit pattern instead of converting the number, so NaN and infinity go in unchanged
    // as well. 1.0 is 0x3F800000 and ends up as 00 00 80 3F.
    void putFloat(int offset, float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        putInt(offset, static_cast<std::int32_t>(bits));
    }
    // Writes no terminator. The text ends at whatever zero byte follows, and the caller must keep
    // it inside the block.
    void putText(int offset, const std::string& text)
    {
        std::memcpy(bytes.data() + offset, text.data(), text.size());
    }
    std::vector<std::uint8_t> bytes;
};

// Returns a copy, so the bytes stay usable after the next effGetChunk or after the rig is gone.
// The EXPECTs do not stop the function, which is why the null and size check follows them.
std::vector<std::uint8_t> getChunk(PluginRig& rig)
{
    void* data = nullptr;
    const vst::intptr size = rig.dispatch(vst::effGetChunk, 0, 0, &data);
    EXPECT_EQ(size, 560);
    EXPECT_NE(data, nullptr);
    if (data == nullptr || size <= 0) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return {bytes, bytes + size};
}

vst::intptr setChunk(PluginRig& rig, std::vector<std::uint8_t> bytes)
{
    return rig.setChunk(std::move(bytes));
}

TEST(Chunk, RoundTripRestoresEveryValueAndReloadsTheBank)
{
    ScriptedDialogs dialogs;
    const std::string bank = sineBankFile("round-trip.sf2");
    std::vector<std::uint8_t> saved;
    std::vector<float> values(kParameterCount);
    {
        PluginRig rig;
        rig.start();
        rig.plugin->setFilePath(bank.c_str(), 0);
        rig.set(kParamFile, 1.0f);
        // Every used value moved off its default (the file stays on, the modes stay playable).
        for (int i = 0; i < kParameterCount; ++i) {
            // Moving the type, bank or program parameters could select something the test bank
            // does not have, and the level check after the restore would then fail.
            if (!ProgramState::hasValue(i) || i == kParamFile || i == kParamType ||
                i == kParamBank || i == kParamBankLsb || i == kParamProgram)
                continue;
            // The remainder gives neighbouring parameters different values between 0.25 and about
            // 0.68: index 0 gets 0.25 and index 6 about 0.679. Two neighbours swapped in the chunk
            // would therefore show.
            rig.set(i, 0.25f + 0.5f * float(i % 7) / 7.0f);
        }
        rig.set(kParamVolume, 1.0f);
        char name[] = "restored program";
        rig.dispatch(vst::effSetProgramName, 0, 0, name);
        rig.render(256);
        // The values are read back instead of being remembered from the loop, because the plug-in
        // may hold a slightly different value from the one that was set.
        for (int i = 0; i < kParameterCount; ++i)
            values[i] = rig.get(i);
        saved = getChunk(rig);
    }
    ASSERT_EQ(saved.size(), 560u);

    // The block is restored once into a running plug-in and once before start(), and both have to
    // end in the same state.
    for (const bool processing : {false, true}) {
        SCOPED_TRACE(processing ? "while processing" : "suspended");
        PluginRig rig;
        if (processing) rig.start();
        EXPECT_EQ(setChunk(rig, saved), 560);
        if (!processing) rig.start();
        for (int i = 0; i < kParameterCount; ++i)
            EXPECT_EQ(rig.get(i), values[i]) << i;
        char name[64] = {};
        rig.dispatch(vst::effGetProgramName, 0, 0, name);
        EXPECT_STREQ(name, "restored program");
        EXPECT_STREQ(rig.state().path(0), bank.c_str());
        EXPECT_GT(rig.noteLevel(), 0.001); // the bank was loaded again and the program sent
        // Saving again gives the same 560 bytes, which also covers fields that the loop over the
        // parameters does not look at.
        EXPECT_EQ(getChunk(rig), saved);
        // The file is still at its stored path, so there was no reason to ask for it.
        EXPECT_TRUE(dialogs.titles.empty());
    }
}

// A restored state whose bank moved asks nothing and shows nothing: the slot stays wanted, the
// file field shows the bank as missing, and the editor offers to locate it. Locating it there
// (the user's own load) plays it.
TEST(Chunk, RestoringAMovedBankAsksNothingAndShowsItMissing)
{
    ScriptedDialogs dialogs;
    const std::string moved = sineBankFile("moved.sf2");
    Block block(560, 5);
    {
        PluginRig defaults;
        block.bytes = getChunk(defaults);
    }
    const std::string gone = moved + ".old-place.sf2";
    block.putText(152, gone);
    block.putFloat(412, 1.0f);
    dialogs.choices.push_back(moved);
    PluginRig rig;
    rig.plugin->setEditor(new RecordingEditor);
    rig.start();
    EXPECT_EQ(setChunk(rig, block.bytes), 560);
    EXPECT_TRUE(dialogs.titles.empty());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_STREQ(rig.state().path(0), gone.c_str());
    char text[kEntryTextSize];
    rig.plugin->fileEntryText(text, 0);
    EXPECT_STREQ(text, "0: moved.sf2.old-place.sf2 (missing)");
    char path[kPathLength] = {};
    EXPECT_TRUE(rig.plugin->missingFile(0, path));
    EXPECT_EQ(std::string(path), gone);

    // The editor's locate: the user's choice is stored and loaded as the user's own load.
    PluginEditorHost host(*rig.plugin);
    host.setFilePath(moved.c_str(), 0);
    host.setParameterAutomated(kParamFile, 1.0f);
    EXPECT_EQ(rig.get(kParamFile), 1.0f);
    EXPECT_FALSE(rig.plugin->missingFile(0, nullptr));
    rig.plugin->fileEntryText(text, 0);
    EXPECT_STREQ(text, "0: moved.sf2");
    EXPECT_GT(rig.noteLevel(), 0.001);

    // A load the user asks for in the editor tells why it failed; one from the host does not.
    rig.stop(); // this thread was the audio thread: its loads went to the loader
    host.setFilePath(gone.c_str(), 0);
    host.setParameterAutomated(kParamFile, 0.0f);
    host.setParameterAutomated(kParamFile, 1.0f);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    expectOpenFailure(dialogs.messages[0], "moved.sf2.old-place.sf2", "No such file or directory");
    rig.hostSet(kParamFile, 0.0f);
    rig.hostSet(kParamFile, 1.0f);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.titles.empty());
}

// A block in an older layout and the parameters to check after it is restored. The list need not
// cover every parameter.
struct OldBlockCase {
    const char* what;
    Block block;
    std::vector<std::pair<int, float>> expected; // parameter, value
};

// The blocks are zero except for the fields written here, so an expected value other than 0 with
// no field behind it, such as parameter 109 in version 0, was supplied by the conversion.
std::vector<OldBlockCase> oldBlockCases()
{
    std::vector<OldBlockCase> cases;
    {
        Block b(376, 0);
        b.putText(4, "version zero");
        cases.push_back({"version 0: poly 1/63, pan 0.5, bend 2/24",
                         b,
                         {{0, 1 * 0.015873017f},
                          {84, 0.5f},
                          {90, 2.0f / 24},
                          {96, 0.5f},
                          {109, 1.0f},
                          {92, 1.0f},
                          {101, k64},
                          {82, 0.5f},
                          {1, 0.0f}}});
    }
    {
        Block b(380, 1);
        b.putFloat(376, 0.5f);
        b.putFloat(356, 0.75f); // vol
        cases.push_back(
            {"version 1: poly 0.5 becomes 16/63", b, {{0, 16 * 0.015873017f}, {83, 0.75f}}});
    }
    {
        // The stored poly of 0.5 counts in 63rds here: 0.5 * 63 is 31.5, which becomes 32 steps.
        // In version 1 the same 0.5 becomes 16 steps, so the two versions cannot share one
        // conversion.
        Block b(432, 2);
        b.putFloat(356, 0.3f); // vol
        b.putFloat(360, 0.2f); // pan
        b.putFloat(380, 0.5f); // poly in 63rds
        b.putFloat(420, 0.0f); // oscmode
        cases.push_back({"version 2",
                         b,
                         {{83, 0.3f},
                          {84, 0.2f},
                          {0, 32 * 0.015873017f},
                          {109, 0.0f},
                          {94, k64},
                          {95, k64},
                          {92, 1.0f}}});
    }
    {
        Block b(520, 3);
        b.putFloat(396, 1.0f); // velocity switch
        // 0.1 * 127 is 12.7, which becomes bank 13, so the value read back is 13/127 or about
        // 0.102 and no longer 0.1.
        b.putFloat(412, 0.1f); // bank
        cases.push_back({"version 3: velocity switch on",
                         b,
                         {{94, 1.0f},
                          {95, 1.0f},
                          {82, 0.5f},
                          // the bank as the channel took it (13) is written back
                          {87, 13 * 0.007874016f}}});
    }
    {
        Block b(460, 4);
        // These 24 characters fill the name field completely, leaving no room in it for a
        // terminator.
        b.putText(4, "a name of exactly 24 chr");
        // The 0.9 must not come through: parameter 82 is expected at 0.5.
        b.putFloat(320, 0.9f); // key: dropped
        b.putFloat(316, 0.7f); // tune
        b.putFloat(440, 0.0f); // filmode
        cases.push_back({"version 4: key keeps its default",
                         b,
                         {{82, 0.5f}, {81, 0.7f}, {111, 0.0f}, {1, 0.0f}}});
    }
    return cases;
}

TEST(Chunk, OlderBlocksConvertThroughTheDispatcher)
{
    ScriptedDialogs dialogs;
    for (OldBlockCase& c : oldBlockCases()) {
        SCOPED_TRACE(c.what);
        PluginRig rig;
        rig.recorder.take();
        const size_t size = c.block.bytes.size();
        EXPECT_EQ(setChunk(rig, c.block.bytes), static_cast<vst::intptr>(size));
        for (const auto& [index, value] : c.expected)
            EXPECT_EQ(rig.get(index), value) << index;
        // The restored values were applied.
        EXPECT_EQ(rig.channel().controllerValue(7), midiDataOf(rig.get(kParamVolume)));
        // Whatever version was read, saving produces the current 560-byte layout.
        EXPECT_EQ(getChunk(rig).size(), 560u);
    }
    // Shown as the voice counts they stand for.
    for (OldBlockCase& c : oldBlockCases()) {
        PluginRig rig;
        setChunk(rig, c.block.bytes);
        // The block size tells the cases apart. The 1/63 of version 0 is displayed as 8 voices and
        // the 16/63 of version 1 as 24.
        if (c.block.bytes.size() == 376) {
            EXPECT_EQ(rig.display(kParamPoly), "8");
        }
        if (c.block.bytes.size() == 380) {
            EXPECT_EQ(rig.display(kParamPoly), "24");
        }
    }
    PluginRig rig;
    Block four(460, 4);
    // 28 characters run four bytes past the name field. The restored name has to stop after 24 and
    // not read on into what follows.
    four.putText(4, "a name of exactly 24 chrXXXX");
    setChunk(rig, four.bytes);
    EXPECT_STREQ(rig.state().name(), "a name of exactly 24 chr");
}

TEST(Chunk, WrongSizesAndVersionsAreRefusedAndChangeNothing)
{
    ScriptedDialogs dialogs;
    struct Refused {
        const char* what;
        int size;
        std::int32_t version;
    };
    // Size and version have to match as a pair. The first two rows use a size and a version that
    // are each valid, but not together.
    const Refused cases[] = {
        {"560 bytes of version 4", 560, 4},
        {"460 bytes of version 5", 460, 5},
        {"561 bytes", 561, 5},
        {"559 bytes", 559, 5},
        {"empty", 0, 5},
        {"4 bytes", 4, 5},
        {"376 bytes of version 1", 376, 1},
        {"negative version", 560, -5},
    };
    PluginRig rig;
    // A volume away from its default makes a refused block noticeable if it reset the state before
    // being rejected.
    rig.set(kParamVolume, 0.3f);
    const std::vector<std::uint8_t> before = getChunk(rig);
    rig.recorder.take();
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // At least four bytes are needed to copy the version in. The resize afterwards cuts the
        // block to the size under test, and shrinking a vector keeps its storage.
        std::vector<std::uint8_t> bytes(static_cast<size_t>(std::max(c.size, 4)), 0);
        Block header(4, c.version);
        std::memcpy(bytes.data(), header.bytes.data(), 4);
        bytes.resize(static_cast<size_t>(c.size));
        EXPECT_EQ(rig.dispatch(vst::effSetChunk, 0, c.size, bytes.data()), 0);
        EXPECT_EQ(getChunk(rig), before);
        // Refusal must come before anything is sent to the synthesizer, as even a repeat of the
        // present values would be recorded.
        EXPECT_EQ(rig.recorder.take(), std::vector<std::string>{});
    }
    // A correct size with a null pointer is refused as well, without being read.
    EXPECT_EQ(rig.dispatch(vst::effSetChunk, 0, 560, nullptr), 0);
    EXPECT_EQ(getChunk(rig), before);
}

TEST(Chunk, ValuesOutsideTheRangeAreKeptButIndexNothingOutside)
{
    ScriptedDialogs dialogs;
    Block block(560, 5);
    const float wild[] = {1e30f, -1e30f, std::nanf(""),
                          3.0f,  -1.0f,  std::numeric_limits<float>::infinity()};
    for (const float v : wild) {
        SCOPED_TRACE(v);
        // Walks the block one float at a time from 132 up to 544, leaving out the reserved bytes
        // and the path between 140 and 412. The block is reused, and each pass overwrites the same
        // offsets with its own value.
        for (int offset = 132; offset < 544; offset += 4) {
            if (offset >= 140 && offset < 412) continue; // reserved and path
            if (offset == 412) continue;                 // file stays off
            block.putFloat(offset, v);
        }
        PluginRig rig;
        rig.start();
        EXPECT_EQ(setChunk(rig, block.bytes), 560);
        rig.render(256);
        const float shown = rig.get(kParamVolume);
        // The value comes back as stored, without being forced into 0 to 1. NaN is unequal even to
        // itself, so it needs its own test.
        EXPECT_TRUE(std::isnan(v) ? std::isnan(shown) : shown == v);
        // Building a display text can turn the value into a table index or a number to print.
        // Every parameter is asked, because each may do this differently.
        for (int i = 0; i < kParameterCount; ++i)
            EXPECT_LT(rig.display(i).size(), 64u);
        const std::vector<float> out = rig.render(512);
        // Infinite or undefined parameter values must not get through to the samples. ASSERT stops
        // at the first bad one instead of reporting hundreds.
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x));
    }
}

} // namespace
} // namespace kv9::test
