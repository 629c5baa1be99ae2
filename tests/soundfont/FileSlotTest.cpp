// The plug-in's bank file slot: probing, the messages for each failure (only for a load the user
// started), never a dialog of its own, and preset queries that ignore bank LSB.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileSlotFakes.h"
#include "OpenFailure.h"
#include "SoundFontBuilder.h"
#include "platform/Dialogs.h"
#include "platform/FileChooser.h"
#include "soundfont/Region.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontFileSlot.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// What a file holds in a case.
enum class Content {
    missing,   // no file at all
    bank,      // a good bank named "Chosen"
    notBank,   // text, no RIFF header
    truncated, // a bank whose last chunk is cut short
    shortFile, // 5 bytes: the 12-byte header cannot be read whole
    empty,     // 0 bytes
};

// The name is the tests' mark for telling banks apart: all these banks carry the same sine preset,
// so bankName() is what shows whether "Chosen", "Previous" or "There" is the one loaded.
std::vector<std::uint8_t> bankNamed(const std::string& name)
{
    SoundFontBuilder b = SoundFontBuilder::sineBank();
    b.bankName(name);
    return b.build();
}

// Gives the bytes for one kind of content. An empty file and a missing one both give no bytes, and
// it is writeContent that tells them apart by creating no file for the latter.
std::vector<std::uint8_t> bytesOf(Content content)
{
    switch (content) {
    case Content::bank:
        return bankNamed("Chosen");
    case Content::notBank: {
        const std::string text = "this is a text file, not a SoundFont bank\n";
        return {text.begin(), text.end()};
    }
    case Content::truncated: {
        std::vector<std::uint8_t> bank = bankNamed("Cut");
        // Cutting the built bytes leaves the sizes recorded inside the bank as they were, so the
        // last chunk claims 10 bytes more than the file holds. The TruncatedLastChunk row expects
        // code 10 for this.
        bank.resize(bank.size() - 10);
        return bank;
    }
    case Content::shortFile:
        // The bytes begin with the right RIFF tag, so it is the length that fails here, not the
        // signature. The table expects code 5 and the read error, while a file of 0 bytes gives
        // code 6 and the open error.
        return {'R', 'I', 'F', 'F', 0};
    case Content::empty:
    case Content::missing:
        break;
    }
    return {};
}

void writeContent(const std::string& path, Content content)
{
    if (content == Content::missing) return;
    writeFileBytes(path, bytesOf(content));
}

constexpr const char* kOpenError = "File Open Error";
constexpr const char* kReadError = "File Read Error";

struct OpenCase {
    const char* name;
    Content asked; // what the path the program names holds
    bool editor;   // the load was started by the user in the editor
    std::vector<std::string> messages;
    int result;
};

const OpenCase kOpenCases[] = {
    {"MissingTellsOnce",
     Content::missing,
     true,
     {"File Open Error\nasked.sf2: No such file or directory"},
     1},
    {"MissingWithoutTheUserTellsNothing", Content::missing, false, {}, 1},
    {"NotABank", Content::notBank, true, {"File Open Error\nasked.sf2: not a SoundFont bank"}, 12},
    {"NotABankWithoutTheUser", Content::notBank, false, {}, 12},
    {"TruncatedLastChunk", Content::truncated, true, {kOpenError}, 10},
    {"HeaderCannotBeReadWhole", Content::shortFile, true, {kReadError}, 5},
    {"EmptyFile", Content::empty, true, {kOpenError}, 6},
    {"GoodBank", Content::bank, true, {}, 0},
};

class FileSlotOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(FileSlotOpen, ResultMessagesAndPath)
{
    const OpenCase& c = GetParam();
    TempFolder folder;
    ScriptedDialogs dialogs;
    FakeOwner owner;
    owner.editor = c.editor;
    // A bank elsewhere that a dialog could offer: the slot never asks for one.
    const std::string elsewhere = folder.path("elsewhere.sf2");
    writeContent(elsewhere, Content::bank);
    dialogs.choices.push_back(elsewhere);

    const std::string asked = folder.path("asked.sf2");
    writeContent(asked, c.asked);

    // The slot held another bank before: every failure must unload it.
    SoundFontFileSlot slot;
    slot.setOwner(&owner);
    const std::string previous = folder.path("previous.sf2");
    writeFileBytes(previous, bankNamed("Previous"));
    PathBuffer before(previous);
    ASSERT_EQ(slot.open(before.data()), 0);
    ASSERT_EQ(dialogs.messages.size(), 0u);

    PathBuffer path(asked);
    const PathBuffer original = path;
    EXPECT_EQ(slot.open(path.data()), c.result);

    std::vector<std::string> texts;
    for (const auto& m : dialogs.messages) {
        texts.push_back(m.text);
        EXPECT_FALSE(m.hasCaption) << "the system's default caption";
        EXPECT_EQ(m.icon, platform::MessageIcon::warning);
        EXPECT_EQ(m.buttons, platform::MessageButtons::ok);
        EXPECT_EQ(m.owner, owner.window);
    }
    // A message with a reason names the file; the system's wording of the reason is checked
    // where it is known.
    ASSERT_EQ(texts.size(), c.messages.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& expected = c.messages[i];
        const std::size_t line = expected.find('\n');
        const std::size_t colon = expected.find(": ", line);
        if (line == std::string::npos || colon == std::string::npos) {
            EXPECT_EQ(texts[i], expected);
            continue;
        }
        expectOpenFailure(texts[i], expected.substr(line + 1, colon - line - 1),
                          expected.substr(colon + 2));
    }
    EXPECT_TRUE(dialogs.fileRequests.empty()) << "the slot never asks where a bank is";
    EXPECT_EQ(path, original) << "the path is never rewritten";

    if (c.result == 0) {
        EXPECT_EQ(slot.loadedPath(), asked);
        EXPECT_EQ(slot.isLoaded(), 1);
        EXPECT_STREQ(slot.bankName(), "Chosen");
        EXPECT_EQ(slot.findPreset(0, 0, 0, 0, nullptr), 0);
    } else {
        EXPECT_EQ(slot.isLoaded(), 0);
        EXPECT_STREQ(slot.loadedPath(), "");
        std::uint16_t index = 77;
        char name[kPresetNameLength] = "untouched";
        Region regions[4];
        int count = 5;
        EXPECT_EQ(slot.findPreset(0, 0, 0, 0, &index), -1);
        EXPECT_EQ(index, 77);
        EXPECT_EQ(slot.presetName(0, 0, 0, 0, name), -1);
        EXPECT_STREQ(name, "untouched");
        EXPECT_EQ(slot.buildRegions(0, 0, 0, 0, 44100.0f, regions, &count, 4, nullptr), -1);
        EXPECT_EQ(count, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSlotOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileSlot, WithoutOwnerNothingIsShown)
{
    TempFolder folder;
    ScriptedDialogs dialogs;
    dialogs.choices.push_back(folder.path("never-asked.sf2"));
    SoundFontFileSlot slot;
    PathBuffer path(folder.path("missing.sf2"));
    EXPECT_EQ(slot.open(path.data()), 1);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.fileRequests.empty());
}

TEST(FileSlot, NoPathFailsToOpenWithoutADialog)
{
    ScriptedDialogs dialogs;
    FakeOwner owner;
    SoundFontFileSlot slot;
    slot.setOwner(&owner);
    EXPECT_EQ(slot.open(static_cast<char*>(nullptr)), 1);
    EXPECT_TRUE(dialogs.fileRequests.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "File Open Error\nno file name");
}

// A restored chunk's path may lack its terminator: its first kPathLength - 1 characters may name
// another bank, so the buffer is refused as a file that cannot be opened, and read no further
// than its 260 bytes (it sits alone on the heap, so a read past it is caught by
// AddressSanitizer).
TEST(FileSlot, UnterminatedPathIsRefusedAsAMissingFile)
{
    TempFolder folder;
    ScriptedDialogs dialogs;
    FakeOwner owner;
    const std::string stem = folder.path("");
    ASSERT_LT(stem.size() + 16, static_cast<std::size_t>(kPathLength));
    // kPathLength - 1 characters name the file; one more fills the buffer without terminator.
    const std::string name = std::string(kPathLength - 1 - stem.size() - 4, 'n') + ".sf2";
    ASSERT_LE(name.size(), 255u);
    const std::string full = stem + name;
    ASSERT_EQ(full.size(), static_cast<std::size_t>(kPathLength - 1));
    writeFileBytes(full, bankNamed("Long"));

    auto buffer = std::make_unique<char[]>(kPathLength);
    std::memcpy(buffer.get(), full.data(), full.size());
    buffer[kPathLength - 1] = 'x';
    SoundFontFileSlot slot;
    slot.setOwner(&owner);
    EXPECT_EQ(slot.open(buffer.get()), 1);
    EXPECT_EQ(slot.isLoaded(), 0);
    EXPECT_STREQ(slot.loadedPath(), "");
    EXPECT_EQ(buffer[kPathLength - 1], 'x') << "the caller's buffer is not rewritten";
    EXPECT_TRUE(dialogs.fileRequests.empty());

    // The same characters with their terminator name the bank, which loads.
    buffer[kPathLength - 1] = 0;
    EXPECT_EQ(slot.open(buffer.get()), 0);
    EXPECT_EQ(std::string(slot.loadedPath()), full);
}

// The slot answers every query as SoundFontFile answers it with bank LSB 0, whatever bank LSB
// the caller gives.
TEST(FileSlot, BankLsbIsIgnoredByEveryQuery)
{
    TempFolder folder;
    SoundFontBuilder b;
    const int s = b.addSample({.data = sine(440, 44100, 200)});
    const int one = b.addInstrument({.zones = {{.sample = s}}});
    const int two = b.addInstrument({.zones = {{.generators = {keyRange(0, 59)}, .sample = s},
                                               {.generators = {keyRange(60, 127)}, .sample = s}}});
    b.addPreset({.name = "Piano", .bank = 0, .program = 0, .zones = {{.instrument = one}}});
    b.addPreset({.name = "Strings", .bank = 0, .program = 5, .zones = {{.instrument = two}}});
    b.addPreset({.name = "Variation", .bank = 5, .program = 5, .zones = {{.instrument = one}}});
    b.addPreset({.name = "Kit", .bank = 128, .program = 0, .zones = {{.instrument = two}}});
    const std::string path = folder.path("lsb.sf2");
    writeFileBytes(path, b.build());

    SoundFontFileSlot slot;
    PathBuffer buffer(path);
    ASSERT_EQ(slot.open(buffer.data()), 0);
    SoundFontFile plain;
    ASSERT_EQ(plain.open(path.c_str()), 0);

    struct Query {
        int bank, program, drum;
    };
    const Query queries[] = {{0, 0, 0}, {0, 5, 0}, {5, 5, 0}, {0, 0, 1}, {1, 0, 1}, {3, 3, 0}};
    for (const int lsb : {0, 1, 5, 127, 255, 256, -1}) {
        for (const Query q : queries) {
            SCOPED_TRACE(::testing::Message() << "lsb " << lsb << " bank " << q.bank << " program "
                                              << q.program << " drum " << q.drum);
            std::uint16_t want = 999, got = 999;
            const int wantFind = plain.findPreset(q.bank, 0, q.program, q.drum, &want);
            EXPECT_EQ(slot.findPreset(q.bank, lsb, q.program, q.drum, &got), wantFind);
            EXPECT_EQ(got, want);

            char wantName[kPresetNameLength] = "-", gotName[kPresetNameLength] = "-";
            EXPECT_EQ(slot.presetName(q.bank, lsb, q.program, q.drum, gotName),
                      plain.presetName(q.bank, 0, q.program, q.drum, wantName));
            EXPECT_STREQ(gotName, wantName);

            Region wantRegions[4], gotRegions[4];
            int wantCount = -7, gotCount = -7;
            EXPECT_EQ(slot.buildRegions(q.bank, lsb, q.program, q.drum, 44100.0f, gotRegions,
                                        &gotCount, 4, nullptr),
                      plain.buildRegions(q.bank, 0, q.program, q.drum, 44100.0f, wantRegions,
                                         &wantCount, 4, nullptr));
            EXPECT_EQ(gotCount, wantCount);
        }
    }
    // The queries above are not all alike: a plain file refuses a non-zero LSB, and the bank
    // has presets the slot finds and presets it does not.
    EXPECT_EQ(plain.findPreset(0, 5, 0, 0, nullptr), Result::presetNotFound);
    std::uint16_t index = 0;
    EXPECT_EQ(slot.findPreset(5, 5, 5, 0, &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(slot.findPreset(3, 5, 3, 0, nullptr), Result::presetNotFound);
    char name[kPresetNameLength];
    EXPECT_EQ(slot.presetName(0, 9, 5, 0, name), 0);
    EXPECT_STREQ(name, "Strings");
    int count = 0;
    Region regions[4];
    EXPECT_EQ(slot.buildRegions(0, 1, 0, 1, 44100.0f, regions, &count, 4, nullptr), 0);
    EXPECT_EQ(count, 2) << "the kit's two zones";
}

// Here no file was ever opened, unlike the failed loads above, and the queries must answer in the
// same way without touching their outputs.
TEST(FileSlot, QueriesWithoutParserAnswerMinusOne)
{
    SoundFontFileSlot slot;
    char name[kPresetNameLength] = "untouched";
    int count = 3;
    Region regions[1];
    EXPECT_EQ(slot.findPreset(0, 5, 0, 0, nullptr), -1);
    EXPECT_EQ(slot.presetName(0, 5, 0, 0, name), -1);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(slot.buildRegions(0, 5, 0, 0, 44100.0f, regions, &count, 1, nullptr), -1);
    EXPECT_EQ(count, 3);
}

} // namespace
} // namespace kv9
