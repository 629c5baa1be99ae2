// The file chooser and the platform dialogs: what the chooser asks the dialog for (through a
// scripted fake), and the exact argument vector the desktop's dialog program receives (through
// a fake program placed first on PATH) — texts reach it as they stand, never through a shell.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "TempFolder.h"
#include "platform/Dialogs.h"
#include "platform/FileChooser.h"

namespace kv9 {
namespace {

namespace fs = std::filesystem;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using test::ScopedEnvironment;
using test::TempFolder;

// One request as the dialog handler received it. The texts are copied into strings, so a test can
// compare them after the chooser's call has returned.
struct SeenRequest {
    std::string title;
    std::vector<std::pair<std::string, std::string>> types;
    std::string defaultExtension;
    std::string initialPath;
    void* owner = nullptr;
    std::size_t capacity = 0;
};

// Takes the place of the platform's dialogs for as long as it lives. The constructor remembers the
// handler it displaces and the destructor puts it back, so nested instances must end in reverse
// order, which local variables do by themselves.
class ScriptedDialogs : public platform::DialogHandler {
public:
    ScriptedDialogs() { previous_ = platform::setDialogHandler(this); }
    ~ScriptedDialogs() override { platform::setDialogHandler(previous_); }

    int openFile(const platform::OpenFileRequest& request, char* path,
                 std::size_t capacity) override
    {
        SeenRequest seen;
        seen.title = request.title;
        for (int i = 0; i < request.typeCount; ++i)
            seen.types.emplace_back(request.types[i].description, request.types[i].pattern);
        seen.defaultExtension = request.defaultExtension;
        seen.initialPath = request.initialPath;
        seen.owner = request.owner;
        seen.capacity = capacity;
        requests.push_back(seen);
        if (answer.empty()) {
            // Writes into the path even though the answer is a cancel. The tests can then show
            // that the chooser does not pass on what a cancelled dialog left in its buffer.
            std::strcpy(path, "scribbled over by a cancelled dialog");
            return -1;
        }
        std::strcpy(path, answer.c_str());
        return 0;
    }
    MessageAnswer message(const platform::MessageRequest& request) override
    {
        messages.push_back(request.text);
        return messageAnswer;
    }

    std::string answer; // empty: the user cancels
    MessageAnswer messageAnswer = MessageAnswer::ok;
    std::vector<SeenRequest> requests;
    std::vector<std::string> messages;

private:
    platform::DialogHandler* previous_;
};

using Types = std::vector<std::pair<std::string, std::string>>;

// Checks the filter block and extension of a new chooser, then those of the sound font set-up,
// both directly and as the dialog receives them.
TEST(FileChooser, FilterAndExtensionSetUps)
{
    FileChooser plain;
    // The block is a list of description and pattern, each ended by a zero, and then two closing
    // zeros: 15 + 4 + 2 = 21 bytes. The length is passed explicitly because a string built from
    // the literal alone would stop at the first zero.
    EXPECT_EQ(std::string(plain.filter(), static_cast<size_t>(plain.filterLength())),
              std::string("All Files(*.*)\0*.*\0\0", 21));
    EXPECT_STREQ(plain.defaultExtension(), "*");

    FileChooser chooser;
    chooser.setUpForSoundFonts();
    // Two pairs this time: 19 + 6 for the sound fonts, 15 + 4 for all files and 2 closing zeros
    // make 46.
    EXPECT_EQ(chooser.filterLength(), 46);
    EXPECT_STREQ(chooser.defaultExtension(), "sf2");
    ScriptedDialogs dialogs;
    char path[kPathLength] = "";
    // The scripted answer is empty, so this call is cancelled; only the request it leaves behind
    // matters here.
    chooser.openFile(path, "Open", nullptr);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].types,
              (Types{{"Soundfont 2(*.sf2)", "*.sf2"}, {"All Files(*.*)", "*.*"}}));
    EXPECT_EQ(dialogs.requests[0].defaultExtension, "sf2");

    struct Case {
        const char* given;
        const char* kept;
    };
    // An extension is kept to eight characters, so the eleven of "abcdefghijk" lose their last
    // three, while shorter and empty ones stay whole.
    for (Case c : {Case{"abcdefghijk", "abcdefgh"}, Case{"dls", "dls"}, Case{"", ""}}) {
        chooser.setDefaultExtension(c.given);
        EXPECT_STREQ(chooser.defaultExtension(), c.kept);
    }
    // Null clears the extension just as an empty text does; the "dls" or "" set before does not
    // come back.
    chooser.setDefaultExtension(nullptr);
    EXPECT_STREQ(chooser.defaultExtension(), "");
}

// A filter block that breaks its own form is read only inside its length.
TEST(FileChooser, MalformedFiltersOfferOnlyWholePairs)
{
    struct Case {
        const char* what;
        std::string block;
        Types offered;
    };
    // The explicit lengths decide what is malformed: the same two pairs take 13 bytes with the
    // final zero, 12 without it, and 11 when the last pattern also loses its terminator. In that
    // last case only the first pair is offered.
    const Case cases[] = {
        {"well formed", std::string("A\0*.a\0B\0*.b\0\0", 13), {{"A", "*.a"}, {"B", "*.b"}}},
        {"no final zero", std::string("A\0*.a\0B\0*.b\0", 12), {{"A", "*.a"}, {"B", "*.b"}}},
        {"pattern without terminator", std::string("A\0*.a\0B\0*.b", 11), {{"A", "*.a"}}},
        {"description without pattern", std::string("A\0*.a\0B\0", 8), {{"A", "*.a"}}},
        {"no terminator at all", std::string("All files"), {}},
        {"empty first description ends the list", std::string("\0A\0*.a\0\0", 8), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exactly sized heap copy, so a read past the block is caught by the sanitizer.
        std::vector<char> bytes(c.block.begin(), c.block.end());
        FileChooser chooser;
        chooser.setFilter(bytes.data(), static_cast<int>(bytes.size()));
        // Overwriting the source after setFilter makes a chooser that merely kept the pointer
        // offer the wrong types, or none.
        bytes.assign(bytes.size(), 'x'); // the chooser keeps its own copy
        ScriptedDialogs dialogs;
        char path[kPathLength] = "";
        chooser.openFile(path, "t", nullptr);
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].types, c.offered);
    }
    FileChooser chooser;
    // A null block or a zero length is ignored, so the default filter of 21 bytes stays in place.
    chooser.setFilter(nullptr, 10);
    chooser.setFilter("x", 0);
    EXPECT_EQ(chooser.filterLength(), 21);
}

// Runs the chooser against the scripted handler and checks both directions: what the dialog is
// asked for, and what comes back to the caller's path. On a cancel the path must still hold the
// old proposal, although the fake has written into its buffer.
TEST(FileChooser, OpenFileAnswersAndLeavesThePathOnCancel)
{
    struct Case {
        const char* what;
        std::string title;
        std::string answer;
        int result;
        std::string shownTitle;
        std::string pathAfter;
    };
    // Longer than the 255 characters a title may have, so its shown form is cut; the case of
    // exactly 255 pins the limit from the other side, where nothing may be lost.
    const std::string t300(300, 't');
    const Case cases[] = {
        {"chosen", "kv-9: open", "/banks/piano.sf2", 0, "kv-9: open", "/banks/piano.sf2"},
        {"cancelled", "kv-9: open", "", -1, "kv-9: open", "/old/proposal.sf2"},
        {"long title cut", t300, "/x.sf2", 0, t300.substr(0, 255), "/x.sf2"},
        {"title of exactly 255", t300.substr(0, 255), "", -1, t300.substr(0, 255),
         "/old/proposal.sf2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileChooser chooser;
        chooser.setUpForSoundFonts();
        ScriptedDialogs dialogs;
        dialogs.answer = c.answer;
        char path[kPathLength] = "/old/proposal.sf2";
        int owner = 0;
        EXPECT_EQ(chooser.openFile(path, c.title.c_str(), &owner), c.result);
        EXPECT_EQ(std::string(path), c.pathAfter);
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].title, c.shownTitle);
        // The path the caller passes in doubles as the proposal the dialog starts from, so it must
        // reach the request before the answer replaces it.
        EXPECT_EQ(dialogs.requests[0].initialPath, "/old/proposal.sf2");
        EXPECT_EQ(dialogs.requests[0].owner, &owner);
        EXPECT_EQ(dialogs.requests[0].capacity, static_cast<size_t>(kPathLength));
    }
}

// ---- The desktop's dialog program ----------------------------------------------------------

// A fake dialog program: writes each argument, NUL-terminated, to $KV9_FAKE_LOG, prints
// $KV9_FAKE_ANSWER and exits with $KV9_FAKE_EXIT. Only shell built-ins, so PATH may hold
// nothing else. With $KV9_FAKE_STRAY set it first starts $KV9_FAKE_SLEEP for 30 s in the
// background, holding its standard output, and writes that child's id to $KV9_FAKE_STRAY.
constexpr const char* kFakeProgram = R"(#!/bin/sh
for a in "$@"; do printf '%s\0' "$a" >> "$KV9_FAKE_LOG"; done
if [ -n "$KV9_FAKE_STRAY" ]; then
  "$KV9_FAKE_SLEEP" 30 &
  echo $! > "$KV9_FAKE_STRAY"
fi
printf '%s' "$KV9_FAKE_ANSWER"
exit "${KV9_FAKE_EXIT:-0}"
)";

// Sets up a private folder for the fake dialog program and its argument log. The folder is
// declared first because bin and log are built from its path during construction. DISPLAY is set
// so that the dialogs see a desktop session even when the tests run without one.
class DialogProgram : public ::testing::Test {
protected:
    TempFolder folder;
    ScopedEnvironment display{"DISPLAY", ":0"};
    fs::path bin = folder.path() / "bin";
    fs::path log = folder.path() / "arguments";

    // Puts the fake program into bin under the given name. A test then points PATH at bin alone,
    // which hides any real dialog program of the machine; the script still runs because its
    // interpreter is given by an absolute path.
    void install(const char* name)
    {
        fs::create_directories(bin);
        const fs::path program = bin / name;
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk and no longer open for writing when it is started.
        std::ofstream(program) << kFakeProgram;
        chmod(program.c_str(), 0755);
    }
    // Splits the log at its zero bytes, giving back the arguments as the program received them.
    // Because each one ends in a zero, an argument with line breaks stays whole and an empty one
    // is kept. The fake appends to its log, so two runs without a removal in between would be
    // returned as one list; a missing log gives an empty list.
    std::vector<std::string> arguments() const
    {
        std::ifstream in(log, std::ios::binary);
        const std::string all(std::istreambuf_iterator<char>(in), {});
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            out.push_back(all.substr(start, end - start));
        return out;
    }
    // Creates a file, along with the folders above it, so that a chosen path exists. The four
    // bytes are no complete bank; the tests here never load one.
    fs::path makeFile(const std::string& name)
    {
        const fs::path p = folder.path() / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "RIFF";
        return p;
    }
    int open(FileChooser& chooser, char* path, const std::string& title)
    {
        return chooser.openFile(path, title.c_str(), nullptr);
    }
};

// Sends texts full of quotes, semicolons, command substitutions and backticks through the zenity
// dialog. Each has to arrive as one unchanged argument, and the chosen path, which has such
// characters too, has to come back unchanged.
TEST_F(DialogProgram, ZenityGetsEachTextAsOneArgument)
{
    install("zenity");
    const fs::path canary = folder.path() / "pwned";
    const std::string title = "kv-9: where is \"it's\" ; rm -rf x $(touch " + canary.string() +
                              ") `touch " + canary.string() + "` ?";
    const std::string proposal = "/banks/my $(touch " + canary.string() + ") bank; 'x'.sf2";
    const fs::path chosen = makeFile("chosen dir/it's $HOME; bank.sf2");
    ScopedEnvironment path("PATH", bin.c_str());
    ScopedEnvironment logTo("KV9_FAKE_LOG", log.c_str());
    // The fake prints the path followed by a line break, as a dialog program does; the path handed
    // to the caller must come without it.
    ScopedEnvironment answer("KV9_FAKE_ANSWER", (chosen.string() + "\n").c_str());
    ScopedEnvironment exitCode("KV9_FAKE_EXIT", "0");

    FileChooser chooser;
    chooser.setUpForSoundFonts();
    char buffer[kPathLength];
    std::strcpy(buffer, proposal.c_str());
    EXPECT_EQ(open(chooser, buffer, title), 0);
    EXPECT_EQ(std::string(buffer), chosen.string());
    // The pattern *.* becomes a plain * for the dialog program, since as a glob *.* would leave
    // out names without a dot. The sound font pattern goes through as it is.
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--title=" + title,
                                                     "--filename=" + proposal,
                                                     "--file-filter=Soundfont 2(*.sf2) | *.sf2",
                                                     "--file-filter=All Files(*.*) | *"}));
    EXPECT_FALSE(fs::exists(canary)) << "a text was run by a shell";
}

// Goes through the ways a finished zenity run can end. A path is accepted only with exit code 0,
// an existing file and enough room in the buffer; otherwise the caller's path stays as it was.
TEST_F(DialogProgram, ZenityAnswers)
{
    install("zenity");
    const fs::path bank = makeFile("banks/piano.sf2");
    const fs::path typed = folder.path() / "banks" / "piano"; // without its extension
    // Three folder names of 100 characters push the path beyond the buffer while each single name
    // stays within what file systems usually allow.
    std::string deep = (folder.path() / std::string(100, 'd') / std::string(100, 'e') /
                        std::string(100, 'f') / "long.sf2")
                           .string();
    // makeFile works relative to the test folder, so the absolute path is turned back into a
    // relative one. The file has to exist, or the case would be refused for a missing file and say
    // nothing about length.
    makeFile(fs::relative(deep, folder.path()).string());
    struct Case {
        const char* what;
        std::string answer;
        const char* exitCode;
        int result;
        std::string pathAfter;
    };
    const std::string before = "/before.sf2";
    // The path without an extension names no file, but with the default "sf2" added it is
    // banks/piano.sf2, which exists and is returned. The run that exits with 5 prints a valid
    // path, which shows that output alone does not count as a choice.
    const Case cases[] = {
        {"chosen", bank.string() + "\n", "0", 0, bank.string()},
        {"cancelled", "", "1", -1, before},
        {"failed with output", bank.string() + "\n", "5", -1, before},
        {"a file that does not exist", (folder.path() / "gone.sf2").string() + "\n", "0", -1,
         before},
        {"a folder", (folder.path() / "banks").string() + "\n", "0", -1, before},
        {"the default extension is added", typed.string() + "\n", "0", 0, bank.string()},
        {"a path longer than the buffer", deep + "\n", "0", -1, before},
    };
    ScopedEnvironment path("PATH", bin.c_str());
    ScopedEnvironment logTo("KV9_FAKE_LOG", log.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment answer("KV9_FAKE_ANSWER", c.answer.c_str());
        ScopedEnvironment exitCode("KV9_FAKE_EXIT", c.exitCode);
        FileChooser chooser;
        chooser.setUpForSoundFonts();
        char buffer[kPathLength];
        std::strcpy(buffer, before.c_str());
        EXPECT_EQ(open(chooser, buffer, "t"), c.result);
        EXPECT_EQ(std::string(buffer), c.pathAfter);
    }
}

// Only kdialog is installed here, so the search for zenity finds nothing and the chooser falls
// back. The arguments take another form: the title follows its option as a separate argument, and
// all filters share one argument.
TEST_F(DialogProgram, KdialogServesWhenZenityIsMissing)
{
    install("kdialog");
    const fs::path bank = makeFile("k.sf2");
    ScopedEnvironment path("PATH", bin.c_str());
    ScopedEnvironment logTo("KV9_FAKE_LOG", log.c_str());
    ScopedEnvironment answer("KV9_FAKE_ANSWER", (bank.string() + "\n").c_str());
    ScopedEnvironment exitCode("KV9_FAKE_EXIT", "0");
    FileChooser chooser;
    chooser.setUpForSoundFonts();
    char buffer[kPathLength] = "";
    EXPECT_EQ(open(chooser, buffer, "--help; $(x)"), 0);
    EXPECT_EQ(std::string(buffer), bank.string());
    // The empty proposal becomes ".", so the start folder keeps its place before the filter. Each
    // filter is written pattern first, then a bar and the description, with a line break between
    // filters. A title that looks like an option stays the value of --title.
    EXPECT_EQ(arguments(),
              (std::vector<std::string>{"--title", "--help; $(x)", "--getopenfilename", ".",
                                        "*.sf2|Soundfont 2(*.sf2)\n*|All Files(*.*)"}));
}

// PATH names an empty folder, so there is nothing to start. Opening a file then counts as
// cancelled and leaves the path alone, and a message box gives its most reserved answer: cancel or
// no where there is one, ok where that is the only button.
TEST_F(DialogProgram, WithoutADialogProgramEverythingIsDeclined)
{
    fs::create_directories(bin);
    ScopedEnvironment path("PATH", bin.c_str());
    FileChooser chooser;
    char buffer[kPathLength] = "/kept.sf2";
    EXPECT_EQ(open(chooser, buffer, "t"), -1);
    EXPECT_STREQ(buffer, "/kept.sf2");
    struct Case {
        MessageButtons buttons;
        MessageAnswer answer;
    };
    for (Case c : {Case{MessageButtons::ok, MessageAnswer::ok},
                   Case{MessageButtons::okCancel, MessageAnswer::cancel},
                   Case{MessageButtons::yesNo, MessageAnswer::no}}) {
        platform::MessageRequest request;
        request.text = "File Open Error";
        request.buttons = c.buttons;
        EXPECT_EQ(platform::showMessageBox(request), c.answer);
    }
}

// Pairs each icon and button set with the exact command line and the answer read from the exit
// code. Code 0 means yes or ok and code 1 means no or cancel, but a box with only an ok button
// answers ok even on 1.
TEST_F(DialogProgram, MessageBoxes)
{
    struct Case {
        const char* program;
        MessageIcon icon;
        MessageButtons buttons;
        const char* caption;
        const char* exitCode;
        MessageAnswer answer;
        std::vector<std::string> arguments;
    };
    // Holds markup, quotes and a command substitution, which must all appear literally; for zenity
    // that takes --no-markup.
    const std::string text = "File <b>Open</b> & \"Error\" $(x)";
    // A null caption leaves the title option out altogether. With ok and cancel buttons the
    // program's question form is used whatever the icon is, and its two buttons get new labels:
    // the warning case for zenity therefore expects --question, not --warning.
    const Case cases[] = {
        {"zenity",
         MessageIcon::warning,
         MessageButtons::ok,
         nullptr,
         "0",
         MessageAnswer::ok,
         {"--warning", "--no-markup", "--text=" + text}},
        {"zenity",
         MessageIcon::information,
         MessageButtons::ok,
         "kv-9",
         "1",
         MessageAnswer::ok,
         {"--info", "--no-markup", "--text=" + text, "--title=kv-9"}},
        {"zenity",
         MessageIcon::error,
         MessageButtons::ok,
         nullptr,
         "0",
         MessageAnswer::ok,
         {"--error", "--no-markup", "--text=" + text}},
        {"zenity",
         MessageIcon::question,
         MessageButtons::yesNo,
         nullptr,
         "0",
         MessageAnswer::yes,
         {"--question", "--no-markup", "--text=" + text}},
        {"zenity",
         MessageIcon::question,
         MessageButtons::yesNo,
         nullptr,
         "1",
         MessageAnswer::no,
         {"--question", "--no-markup", "--text=" + text}},
        {"zenity",
         MessageIcon::warning,
         MessageButtons::okCancel,
         nullptr,
         "1",
         MessageAnswer::cancel,
         {"--question", "--no-markup", "--text=" + text, "--ok-label=OK", "--cancel-label=Cancel"}},
        {"kdialog",
         MessageIcon::warning,
         MessageButtons::ok,
         nullptr,
         "0",
         MessageAnswer::ok,
         {"--sorry", text}},
        {"kdialog",
         MessageIcon::information,
         MessageButtons::ok,
         "kv-9",
         "0",
         MessageAnswer::ok,
         {"--title", "kv-9", "--msgbox", text}},
        {"kdialog",
         MessageIcon::question,
         MessageButtons::yesNo,
         nullptr,
         "1",
         MessageAnswer::no,
         {"--yesno", text}},
        {"kdialog",
         MessageIcon::question,
         MessageButtons::okCancel,
         nullptr,
         "0",
         MessageAnswer::ok,
         {"--yesno", text, "--yes-label", "OK", "--no-label", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << " " << c.arguments[0]);
        // An earlier round's zenity would still be found beside a newly installed kdialog, so bin
        // starts empty each time. The log goes too, because the fake appends to it.
        fs::remove_all(bin);
        fs::remove(log);
        install(c.program);
        ScopedEnvironment path("PATH", bin.c_str());
        ScopedEnvironment logTo("KV9_FAKE_LOG", log.c_str());
        ScopedEnvironment exitCode("KV9_FAKE_EXIT", c.exitCode);
        platform::MessageRequest request;
        request.text = text.c_str();
        request.caption = c.caption;
        request.icon = c.icon;
        request.buttons = c.buttons;
        EXPECT_EQ(platform::showMessageBox(request), c.answer);
        EXPECT_EQ(arguments(), c.arguments);
    }
}

// Installs a working program with a valid answer, so the only reason to decline is the missing
// session. The local DISPLAY setting overrides the fixture's until the end of the test.
TEST_F(DialogProgram, WithoutADesktopSessionNoProgramIsStarted)
{
    install("zenity");
    ScopedEnvironment path("PATH", bin.c_str());
    ScopedEnvironment logTo("KV9_FAKE_LOG", log.c_str());
    ScopedEnvironment answer("KV9_FAKE_ANSWER", makeFile("a.sf2").c_str());
    ScopedEnvironment noDisplay("DISPLAY", nullptr);
    // An empty WAYLAND_DISPLAY must count as no session, just like a null one. The cast gives both
    // list elements the same type, without which the loop's list could not be deduced.
    for (const char* wayland : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnvironment noWayland("WAYLAND_DISPLAY", wayland);
        FileChooser chooser;
        char buffer[kPathLength] = "/kept.sf2";
        EXPECT_EQ(chooser.openFile(buffer, "t", nullptr), -1);
        EXPECT_STREQ(buffer, "/kept.sf2");
        platform::MessageRequest request;
        request.buttons = MessageButtons::yesNo;
        EXPECT_EQ(platform::showMessageBox(request), MessageAnswer::no);
        // The fake logs whatever arguments it gets, so a missing file after both dialogs shows
        // that neither of them started it.
        EXPECT_FALSE(fs::exists(log)) << "a dialog program was started without a display";
    }
    // DISPLAY is still off here, so a Wayland display alone must be enough for the installed
    // program to run and its answer to be accepted.
    ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-0");
    FileChooser chooser;
    char buffer[kPathLength] = "";
    EXPECT_EQ(chooser.openFile(buffer, "t", nullptr), 0) << "a Wayland session has dialogs";
}

// A dialog program that leaves a child holding its standard output: every dialog answers as
// soon as the program itself has ended, the modal ones and the one that runs beside its caller.
TEST_F(DialogProgram, AChildLeftHoldingTheOutputDelaysNoAnswer)
{
    // PATH will hold only the fake, so the script needs the absolute path of sleep; the two places
    // cover systems that keep it in either folder.
    const char* sleep = fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    ASSERT_TRUE(fs::exists(sleep));
    install("zenity");
    const fs::path bank = makeFile("held.sf2");
    const fs::path strayId = folder.path() / "stray";
    ScopedEnvironment path("PATH", bin.c_str());
    ScopedEnvironment logTo("KV9_FAKE_LOG", log.c_str());
    ScopedEnvironment sleeper("KV9_FAKE_SLEEP", sleep);
    ScopedEnvironment stray("KV9_FAKE_STRAY", strayId.c_str());
    ScopedEnvironment answer("KV9_FAKE_ANSWER", (bank.string() + "\n").c_str());
    struct Case {
        const char* what;
        const char* exitCode;
        std::function<bool()> run; // true when the answer is the one expected
    };
    FileChooser chooser;
    chooser.setUpForSoundFonts();
    char buffer[kPathLength] = "";
    const Case cases[] = {
        {"open, modal", "0",
         [&] { return chooser.openFile(buffer, "t", nullptr) == 0 && bank == buffer; }},
        {"open beside the caller", "0",
         [&] {
             using Status = FileChooser::DialogStatus;
             // The case before has left the same bank in this buffer. Clearing it makes the
             // comparison below prove that this dialog delivered the path.
             buffer[0] = 0;
             // The first call may already bring a final status, so polling goes on only while the
             // dialog is running. The short pause keeps the loop from spinning.
             Status status = chooser.beginOpenFile(buffer, "t", nullptr);
             while (status == Status::running) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
                 status = chooser.pollOpenFile(buffer);
             }
             return status == Status::chosen && bank == buffer && !chooser.isOpenFileRunning();
         }},
        {"a yes", "0",
         [&] {
             platform::MessageRequest request;
             request.buttons = MessageButtons::yesNo;
             return platform::showMessageBox(request) == MessageAnswer::yes;
         }},
        {"a no", "1",
         [&] {
             platform::MessageRequest request;
             request.buttons = MessageButtons::yesNo;
             return platform::showMessageBox(request) == MessageAnswer::no;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment exitCode("KV9_FAKE_EXIT", c.exitCode);
        // Removes the id written in the previous round, so that the one read below belongs to this
        // round's child.
        fs::remove(strayId);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.run());
        // The child keeps the output open for 30 s. Reading until the end of the output would take
        // that long, so finishing within 5 s shows that the dialog goes by the end of the program
        // itself.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        pid_t child = 0;
        // The script writes the id before it prints its answer and exits, so the file is there by
        // now.
        std::ifstream(strayId) >> child;
        // Must stop the test on a failed read: kill with id 0 would signal the whole process
        // group, the test program included.
        ASSERT_GT(child, 0);
        // Signal 0 delivers nothing and only asks whether the process exists. If the child had
        // already ended, the time measured above would prove nothing.
        EXPECT_EQ(kill(child, 0), 0) << "the child should still hold the output";
        // Ends the sleeping child now, so that it does not outlive the test by half a minute.
        kill(child, SIGKILL);
    }
}

// A host that ignores SIGCHLD has its children reaped for it: the dialogs still answer, from
// what the program wrote.
TEST_F(DialogProgram, AHostIgnoringChildSignalsStillGetsAnswers)
{
    // With SIGCHLD ignored the system discards a child's exit status, and waiting for it reports
    // that there is no such child. The dialog can then tell a choice from a cancel only by its
    // output: a path means chosen, nothing means cancelled.
    install("zenity");
    const fs::path bank = makeFile("reaped.sf2");
    ScopedEnvironment path("PATH", bin.c_str());
    ScopedEnvironment logTo("KV9_FAKE_LOG", log.c_str());
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    // The setting applies to the whole process, so the old one is saved here and restored at the
    // end. Up to there the test uses only EXPECT checks, since a failing ASSERT would return early
    // and leave the signal ignored for later tests.
    sigaction(SIGCHLD, &ignore, &previous);
    using Status = FileChooser::DialogStatus;
    // Runs the dialog that works beside its caller to its end and returns the final status, so
    // both kinds of dialog can be checked with the same answers.
    auto beside = [](FileChooser& chooser, char* buffer) {
        Status status = chooser.beginOpenFile(buffer, "t", nullptr);
        while (status == Status::running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            status = chooser.pollOpenFile(buffer);
        }
        return status;
    };
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "chosen" : "cancelled");
        ScopedEnvironment answer("KV9_FAKE_ANSWER", chosen ? (bank.string() + "\n").c_str() : "");
        ScopedEnvironment exitCode("KV9_FAKE_EXIT", chosen ? "0" : "1");
        FileChooser chooser;
        char buffer[kPathLength] = "/kept.sf2";
        EXPECT_EQ(chooser.openFile(buffer, "t", nullptr), chosen ? 0 : -1);
        EXPECT_EQ(std::string(buffer), chosen ? bank.string() : "/kept.sf2");
        // Puts the old path back after the modal run, so that the second dialog is judged by its
        // own effect on the buffer.
        std::strcpy(buffer, "/kept.sf2");
        EXPECT_EQ(beside(chooser, buffer), chosen ? Status::chosen : Status::cancelled);
        EXPECT_EQ(std::string(buffer), chosen ? bank.string() : "/kept.sf2");
    }
    sigaction(SIGCHLD, &previous, nullptr);
}

// Has both a program on PATH and a handler installed, and checks that the handler gets every call:
// the message, the modal dialog and the one beside the caller. The handler's answer is empty, so
// both file dialogs count as cancelled.
TEST_F(DialogProgram, AnInstalledFakeReplacesTheProgram)
{
    install("zenity");
    ScopedEnvironment path("PATH", bin.c_str());
    ScopedEnvironment logTo("KV9_FAKE_LOG", log.c_str());
    ScriptedDialogs dialogs;
    dialogs.messageAnswer = MessageAnswer::no;
    platform::MessageRequest request;
    request.text = "Memory Empty Error";
    request.buttons = MessageButtons::yesNo;
    EXPECT_EQ(platform::showMessageBox(request), MessageAnswer::no);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Memory Empty Error"}));
    FileChooser chooser;
    char buffer[kPathLength] = "";
    EXPECT_EQ(chooser.openFile(buffer, "t", nullptr), -1);
    EXPECT_EQ(dialogs.requests.size(), 1u);
    // The dialog beside the caller answers at once through the fake.
    EXPECT_EQ(chooser.beginOpenFile(buffer, "t", nullptr), FileChooser::DialogStatus::cancelled);
    // A cancel that comes straight from beginOpenFile leaves no dialog behind, so there is nothing
    // to poll for.
    EXPECT_FALSE(chooser.isOpenFileRunning());
    // The count rises from one to two, so the second dialog did ask the handler and did not just
    // repeat the earlier result.
    EXPECT_EQ(dialogs.requests.size(), 2u);
    EXPECT_FALSE(fs::exists(log)) << "the program ran although a fake was installed";
}

} // namespace
} // namespace kv9
