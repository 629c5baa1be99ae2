// The plug-in's bank file slot: probing, the messages for each failure, the locate-file dialog
// of a program restore, and preset queries that ignore bank LSB.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileSlotFakes.h"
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

std::vector<std::uint8_t> bankNamed(const std::string& name)
{
    SoundFontBuilder b = SoundFontBuilder::sineBank();
    b.bankName(name);
    return b.build();
}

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
        bank.resize(bank.size() - 10);
        return bank;
    }
    case Content::shortFile:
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
    Content asked;                               // what the path the program names holds
    bool editor;                                 // the plug-in has an editor
    bool restoring;                              // a stored program is being re-applied
    std::vector<std::optional<Content>> choices; // the locate dialog's answers; nullopt: cancel
    int result;
    std::vector<std::string> messages;
    std::vector<std::string> titles; // of the locate dialogs shown, in order
    int loadedChoice;                // index of the chosen file that ends up loaded, -1: none
};

const OpenCase kOpenCases[] = {
    {"MissingWithoutRestoreTellsOnce", Content::missing, true, false, {}, 1, {kOpenError}, {}, -1},
    {"MissingWithoutEditorTellsNothing", Content::missing, false, false, {}, 1, {}, {}, -1},
    {"MissingDuringRestoreLoadsTheChosenBank",
     Content::missing,
     true,
     true,
     {Content::bank},
     0,
     {},
     {"kv-9: where is asked.sf2 ?"},
     0},
    {"MissingDuringRestoreWithoutEditorStillAsks",
     Content::missing,
     false,
     true,
     {Content::bank},
     0,
     {},
     {"kv-9: where is asked.sf2 ?"},
     0},
    {"MissingDuringRestoreCancelled",
     Content::missing,
     true,
     true,
     {std::nullopt},
     1,
     {kOpenError},
     {"kv-9: where is asked.sf2 ?"},
     -1},
    {"ChosenFileUnreadableTellsTwice",
     Content::missing,
     true,
     true,
     {Content::shortFile},
     1,
     {kReadError, kOpenError},
     {"kv-9: where is asked.sf2 ?"},
     -1},
    {"ChosenFileNotABankTellsTwice",
     Content::missing,
     true,
     true,
     {Content::notBank},
     1,
     {kOpenError, kOpenError},
     {"kv-9: where is asked.sf2 ?"},
     -1},
    {"ChosenFileVanishedAsksAgain",
     Content::missing,
     true,
     true,
     {Content::missing, Content::bank},
     0,
     {},
     {"kv-9: where is asked.sf2 ?", "kv-9: where is chosen-0.sf2 ?"},
     1},
    {"NotABank", Content::notBank, true, true, {}, 12, {kOpenError}, {}, -1},
    {"NotABankWithoutEditor", Content::notBank, false, false, {}, 12, {}, {}, -1},
    {"TruncatedLastChunk", Content::truncated, true, false, {}, 10, {kOpenError}, {}, -1},
    {"HeaderCannotBeReadWhole", Content::shortFile, true, false, {}, 5, {kReadError}, {}, -1},
    {"EmptyFile", Content::empty, true, false, {}, 6, {kOpenError}, {}, -1},
    {"GoodBankDuringRestore", Content::bank, true, true, {}, 0, {}, {}, -2},
};

class FileSlotOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(FileSlotOpen, ResultMessagesDialogAndPath)
{
    const OpenCase& c = GetParam();
    TempFolder folder;
    ScriptedDialogs dialogs;
    FakeOwner owner;
    owner.editor = c.editor;
    owner.restoring = c.restoring;

    const std::string asked = folder.path("asked.sf2");
    writeContent(asked, c.asked);
    std::vector<std::string> chosen;
    for (std::size_t k = 0; k < c.choices.size(); ++k) {
        if (!c.choices[k]) {
            dialogs.choices.push_back(std::nullopt);
            continue;
        }
        chosen.push_back(folder.path("elsewhere/chosen-" + std::to_string(k) + ".sf2"));
        writeContent(chosen.back(), *c.choices[k]);
        dialogs.choices.push_back(chosen.back());
    }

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
    EXPECT_EQ(texts, c.messages);
    std::vector<std::string> titles;
    for (const auto& r : dialogs.fileRequests) {
        titles.push_back(r.title);
        EXPECT_EQ(r.owner, nullptr);
        EXPECT_EQ(r.defaultExtension, "sf2") << "the owner's chooser, set up for banks";
    }
    EXPECT_EQ(titles, c.titles);
    if (!c.titles.empty()) {
        EXPECT_EQ(dialogs.fileRequests[0].initialPath, asked);
    }

    if (c.result == 0) {
        const std::string expected = c.loadedChoice >= 0 ? chosen[c.loadedChoice] : asked;
        EXPECT_EQ(path.text(), expected) << "the stored path names the bank loaded";
        EXPECT_EQ(slot.loadedPath(), expected);
        EXPECT_EQ(slot.isLoaded(), 1);
        EXPECT_STREQ(slot.bankName(),
                     c.loadedChoice >= 0 || c.asked == Content::bank ? "Chosen" : "");
        EXPECT_EQ(slot.findPreset(0, 0, 0, 0, nullptr), 0);
    } else {
        EXPECT_EQ(path, original) << "a failed load keeps the path the program asked for";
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

TEST(FileSlot, EveryChosenFileVanishingEndsAfterAFewDialogs)
{
    TempFolder folder;
    ScriptedDialogs dialogs;
    dialogs.giveUpAfter = 50; // a slot that never stops asking fails here instead of hanging
    for (int k = 0; k < 60; ++k)
        dialogs.choices.push_back(folder.path("gone-" + std::to_string(k) + ".sf2"));
    FakeOwner owner;
    owner.restoring = true;
    SoundFontFileSlot slot;
    slot.setOwner(&owner);

    PathBuffer path(folder.path("asked.sf2"));
    const PathBuffer original = path;
    EXPECT_EQ(slot.open(path.data()), 1);
    EXPECT_EQ(dialogs.fileRequests.size(), static_cast<std::size_t>(kMaxLocateAttempts));
    EXPECT_EQ(dialogs.messages.size(), static_cast<std::size_t>(kMaxLocateAttempts) + 1);
    EXPECT_EQ(path, original);
}

TEST(FileSlot, WithoutOwnerNothingIsShown)
{
    TempFolder folder;
    ScriptedDialogs dialogs;
    dialogs.choices.push_back(folder.path("never-asked.sf2"));
    SoundFontFileSlot slot;
    PathBuffer path(folder.path("missing.sf2"));
    EXPECT_EQ(slot.open(path.data()), 1);
    EXPECT_EQ(slot.locateFile(path.data()), -1);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.fileRequests.empty());
}

TEST(FileSlot, NoPathFailsToOpenWithoutADialog)
{
    ScriptedDialogs dialogs;
    FakeOwner owner;
    owner.restoring = true;
    SoundFontFileSlot slot;
    slot.setOwner(&owner);
    EXPECT_EQ(slot.open(static_cast<char*>(nullptr)), 1);
    EXPECT_EQ(slot.locateFile(nullptr), -1);
    EXPECT_TRUE(dialogs.fileRequests.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, kOpenError);
}

TEST(FileSlot, LocateIsOfferedOnlyDuringARestore)
{
    TempFolder folder;
    ScriptedDialogs dialogs;
    FakeOwner owner;
    SoundFontFileSlot slot;
    slot.setOwner(&owner);
    const std::string there = folder.path("there.sf2");
    writeFileBytes(there, bankNamed("There"));

    PathBuffer path(folder.path("sub/missing bank.sf2"));
    dialogs.choices.push_back(there);
    EXPECT_EQ(slot.locateFile(path.data()), -1);
    EXPECT_TRUE(dialogs.fileRequests.empty());

    owner.restoring = true;
    EXPECT_EQ(slot.locateFile(path.data()), 0);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].title, "kv-9: where is missing bank.sf2 ?");
    EXPECT_EQ(path.text(), there);
    EXPECT_EQ(slot.isLoaded(), 0) << "locating loads nothing";

    dialogs.choices.push_back(std::nullopt);
    const PathBuffer kept = path;
    EXPECT_EQ(slot.locateFile(path.data()), -1);
    EXPECT_EQ(path, kept) << "a cancelled dialog leaves the path";
}

// A restored chunk's path may lack its terminator: the slot reads the 260 bytes and no more
// (the buffer sits alone on the heap, so a read past it is caught by AddressSanitizer).
TEST(FileSlot, UnterminatedPathIsReadWithinItsBuffer)
{
    TempFolder folder;
    ScriptedDialogs dialogs;
    FakeOwner owner;
    owner.restoring = true;
    const std::string stem = folder.path("");
    ASSERT_LT(stem.size() + 16, static_cast<std::size_t>(kPathLength));
    // kPathLength - 1 characters name the file; one more fills the buffer without terminator.
    const std::string name = std::string(kPathLength - 1 - stem.size() - 4, 'n') + ".sf2";
    ASSERT_LE(name.size(), 255u);
    const std::string full = stem + name;
    ASSERT_EQ(full.size(), static_cast<std::size_t>(kPathLength - 1));

    struct Case {
        const char* what;
        bool exists;
        int result;
    };
    for (const Case c : {Case{"present", true, 0}, Case{"missing, cancelled", false, 1}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(full);
        if (c.exists) writeFileBytes(full, bankNamed("Long"));
        dialogs.choices.push_back(std::nullopt);
        dialogs.fileRequests.clear();

        auto buffer = std::make_unique<char[]>(kPathLength);
        std::memcpy(buffer.get(), full.data(), full.size());
        buffer[kPathLength - 1] = 'x';
        SoundFontFileSlot slot;
        slot.setOwner(&owner);
        EXPECT_EQ(slot.open(buffer.get()), c.result);
        if (c.exists) {
            EXPECT_EQ(std::string(slot.loadedPath()), full);
        } else {
            ASSERT_EQ(dialogs.fileRequests.size(), 1u);
            const std::string title = dialogs.fileRequests[0].title;
            const std::string shownName = name.substr(0, kFileNameLength - 1);
            EXPECT_EQ(title, "kv-9: where is " + shownName + " ?");
            EXPECT_EQ(dialogs.fileRequests[0].initialPath, full);
        }
        EXPECT_EQ(buffer[kPathLength - 1], 'x') << "the caller's buffer is not rewritten";
    }
}

// Through the SoundFontFile interface (the voice manager's load) the caller's text cannot be
// written: the located bank is loaded all the same and its path kept by the slot.
TEST(FileSlot, ReadOnlyNameLoadsTheLocatedBank)
{
    TempFolder folder;
    ScriptedDialogs dialogs;
    FakeOwner owner;
    owner.restoring = true;
    const std::string there = folder.path("there.sf2");
    writeFileBytes(there, bankNamed("There"));
    dialogs.choices.push_back(there);

    SoundFontFileSlot slot;
    slot.setOwner(&owner);
    SoundFontFile& file = slot;
    const std::string asked = folder.path("gone.sf2");
    EXPECT_EQ(file.open(asked.c_str()), 0);
    EXPECT_EQ(asked, folder.path("gone.sf2"));
    EXPECT_EQ(std::string(slot.loadedPath()), there);
    EXPECT_STREQ(slot.bankName(), "There");
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].title, "kv-9: where is gone.sf2 ?");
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
