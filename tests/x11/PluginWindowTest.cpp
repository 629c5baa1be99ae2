// The built plug-in's editor in a real X11 window, driven as a Linux host drives it: the test
// host loads the module through VSTPluginMain, asks effEditGetRect, opens the editor in a
// window of its own with effEditOpen, calls effEditIdle about every 30 ms, and the user's
// input comes through XTest. A stand-in for the desktop's dialog program on PATH answers
// "Open" with a fixture bank whose presets sound clearly apart.
#include "X11TestSupport.h"

#include "SoundFontBuilder.h"
#include "TestHost.h"
#include "gui/CDrawContext.h"
#include "gui/PopupMenu.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using kv9::gui::CPoint;
using kv9::gui::CRect;
using kv9::gui::FrameBuffer;
using kv9test::TestDisplay;
using kv9test::TestHost;
namespace sf = kv9::test;

constexpr int kWidth = 380;
constexpr int kHeight = 212;
constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kParamFile = 19;
constexpr int kParamVolume = 83;
constexpr int kParamProgram = 89;
constexpr int kPresets = 128;
constexpr int kNote = 69;
constexpr double kLowHz = 440.0;
constexpr double kHighHz = 1760.0;

// Panel rectangles the test aims at (panel pixels).
constexpr CRect kVolumeKnob(10, 24, 40, 54);
constexpr CRect kFileMenu(20, 3, 55, 17);
constexpr CRect kProgramField(183, 153, 373, 167);
constexpr int kFileOpenEntry = 2;

void* asParent(Window w)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w));
}

CPoint centre(const CRect& r)
{
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// 128 presets on bank 0: even programs "Low n" play a 440 Hz sine, odd ones "High n" a 1760 Hz
// sine, both looped, both at the same root key, so a note's pitch tells which preset sounds.
std::string writeFixtureBank()
{
    sf::SoundFontBuilder b;
    const int low = b.addSample(
        {.name = "low", .rate = kRate, .rootKey = kNote, .data = sf::sine(kLowHz, kRate, 4410)});
    const int high = b.addSample(
        {.name = "high", .rate = kRate, .rootKey = kNote, .data = sf::sine(kHighHz, kRate, 4410)});
    const int lowInstrument = b.addInstrument(
        {.name = "low", .zones = {{.generators = {{sf::gen::sampleModes, 1}}, .sample = low}}});
    const int highInstrument = b.addInstrument(
        {.name = "high", .zones = {{.generators = {{sf::gen::sampleModes, 1}}, .sample = high}}});
    for (int p = 0; p < kPresets; ++p)
        b.addPreset({.name = (p % 2 ? "High " : "Low ") + std::to_string(p),
                     .bank = 0,
                     .program = static_cast<std::uint16_t>(p),
                     .zones = {{.instrument = p % 2 ? highInstrument : lowInstrument}}});
    return b.writeTemp("editor-window-bank.sf2");
}

std::string temporaryFolder()
{
    const char* base = std::getenv("TEST_TMPDIR");
    std::string pattern =
        (base && base[0] ? std::string(base) : std::filesystem::temp_directory_path().string()) +
        "/dialogs-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

// A program named zenity, first on PATH while it lives: it writes its arguments, one a line,
// into a file beside it and answers an open-file dialog with `answer`. A waiting one writes its
// process id to "started" and answers only once the test calls answerNow().
class StubDialogProgram {
public:
    explicit StubDialogProgram(const std::string& answer, bool waiting = false)
    {
        folder = temporaryFolder();
        if (folder.empty()) return;
        const std::string script = folder + "/zenity";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
               "echo $$ >> '"
            << folder << "/started'\n"
            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << folder << "/arguments'\n";
        if (waiting) out << "while [ ! -e '" << folder << "/go' ]; do sleep 0.02; done\n";
        out << "if [ \"$1\" = --file-selection ]; then printf '%s\\n' '" << answer << "'; fi\n"
            << "exit 0\n";
        out.close();
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        setenv("PATH", (folder + ":" + savedPath).c_str(), 1);
        ready = true;
    }
    void answerNow() const { std::ofstream(folder + "/go").close(); }
    void holdAnswers() const { std::remove((folder + "/go").c_str()); }
    // The process ids of the dialogs started so far.
    std::vector<pid_t> started() const
    {
        std::vector<pid_t> ids;
        std::ifstream in(folder + "/started");
        for (pid_t id; in >> id;)
            ids.push_back(id);
        return ids;
    }
    ~StubDialogProgram()
    {
        if (ready) setenv("PATH", savedPath.c_str(), 1);
    }
    bool ok() const { return ready; }
    // Every argument the program was started with, in order.
    std::vector<std::string> arguments() const
    {
        std::vector<std::string> lines;
        std::ifstream in(folder + "/arguments");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string folder;
    std::string savedPath;
    bool ready = false;
};

// The pitch of a rendered block, from its rising zero crossings.
double frequencyOf(const std::vector<float>& samples)
{
    int rising = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++rising;
    return rising * double(kRate) / double(samples.size());
}

class PluginWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV9_REQUIRE_XVFB(server);
        test = std::make_unique<TestDisplay>();
        ASSERT_NE(test->display(), nullptr);
        ASSERT_TRUE(test->hasXTest());
        hostWindow = test->createHostWindow(hostX, hostY, kWidth, kHeight);
        ASSERT_NE(hostWindow, 0u);
    }
    void TearDown() override
    {
        if (host && host->effect()) {
            if (editorOpen) host->dispatch(vst::effEditClose);
            host->close();
        }
        host.reset();
        if (test && hostWindow) test->destroyWindow(hostWindow);
    }

    // Loads `module`, opens the plug-in and resumes it at 44.1 kHz.
    void startPlugin(const std::string& module)
    {
        host = std::make_unique<TestHost>(module);
        ASSERT_TRUE(host->loaded()) << host->loadError();
        ASSERT_NE(host->open(), nullptr);
        host->dispatch(vst::effSetSampleRate, 0, 0, nullptr, float(kRate));
        host->dispatch(vst::effSetBlockSize, 0, kBlock);
        host->dispatch(vst::effMainsChanged, 0, 1);
    }
    void openEditor()
    {
        vst::ERect* rect = nullptr;
        ASSERT_EQ(host->dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->right - rect->left, kWidth);
        EXPECT_EQ(rect->bottom - rect->top, kHeight);
        ASSERT_EQ(host->dispatch(vst::effEditOpen, 0, 0, asParent(hostWindow)), 1);
        editorOpen = true;
        // The test's input goes to the editor once its window is on the screen.
        ASSERT_TRUE(idleUntil([&] { return editorViewable(); })) << "the editor never showed";
    }
    bool editorViewable()
    {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(test->display(), hostWindow, &root, &parent, &children, &count);
        XWindowAttributes a;
        const bool viewable = count == 1 &&
                              XGetWindowAttributes(test->display(), children[0], &a) &&
                              a.map_state == IsViewable;
        if (children) XFree(children);
        return viewable;
    }
    void closeEditor()
    {
        host->dispatch(vst::effEditClose);
        editorOpen = false;
    }
    void idle() { host->dispatch(vst::effEditIdle); }
    // effEditIdle every 30 ms, as a host's timer calls it, until `done` holds.
    bool idleUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(20000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            idle();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    void idleFor(std::chrono::milliseconds duration)
    {
        idleUntil([] { return false; }, duration);
    }
    void render(std::vector<float>* keep = nullptr, int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i) {
            kv9test::StereoBuffers buffers(kBlock, 0.0f);
            host->processReplacing(buffers.outputs(), kBlock);
            if (keep) keep->insert(keep->end(), buffers.left.begin(), buffers.left.end());
        }
    }
    CPoint onScreen(CPoint p) const { return CPoint(hostX + p.x, hostY + p.y); }
    void clickAt(CPoint panel)
    {
        const CPoint p = onScreen(panel);
        test->moveTo(p.x, p.y);
        test->click(1);
    }
    int calls(vst::int32 opcode, int index) const
    {
        int n = 0;
        for (const kv9test::HostCall& c : host->calls)
            if (c.opcode == opcode && c.index == index) ++n;
        return n;
    }

    // The pop-up window the editor opened (an override-redirect window on the root), found
    // while idling; its screen rectangle, empty when none appeared.
    CRect waitForPopup()
    {
        CRect found;
        idleUntil([&] {
            Window root, parent;
            Window* children = nullptr;
            unsigned int count = 0;
            XQueryTree(test->display(), DefaultRootWindow(test->display()), &root, &parent,
                       &children, &count);
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(test->display(), children[i], &a) && a.override_redirect &&
                    a.map_state == IsViewable)
                    found = CRect(a.x, a.y, a.x + a.width, a.y + a.height);
            }
            if (children) XFree(children);
            return !found.isEmpty();
        });
        // The pop-up asks for its grabs right after it is mapped (again at later idle calls
        // while refused): the test's input waits until it holds them.
        if (!found.isEmpty()) idleUntil([&] { return pointerHeldElsewhere(); });
        return found;
    }
    // Whether another client holds the pointer: a grab of the test's own is refused then (one
    // that succeeds is given back at once, and the pop-up asks again at its next idle).
    bool pointerHeldElsewhere()
    {
        Display* display = test->display();
        const int result = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask,
                                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (result == GrabSuccess) XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return result == AlreadyGrabbed;
    }
    // The screen centre of entry `index` of a pop-up at `area` laid out in `columns` columns.
    static CPoint entryCentre(const CRect& area, int index, int columns)
    {
        const int rowHeight =
            kv9::gui::CDrawContext::lineHeight(kv9::gui::kNormalFontVerySmall, 1) + 4;
        const int rows = (area.height() - 6) / rowHeight; // border 1 and padding 2, top and bottom
        const int columnWidth = (area.width() - 2) / columns;
        const int column = index / rows;
        const int row = index % rows;
        return CPoint(area.left + 1 + column * columnWidth + columnWidth / 2,
                      area.top + 3 + row * rowHeight + rowHeight / 2);
    }
    // Clicks File, then "Open"; the stub dialog answers with the bank, which loads.
    void openBankThroughFileMenu()
    {
        clickAt(centre(kFileMenu));
        const CRect menu = waitForPopup();
        ASSERT_FALSE(menu.isEmpty()) << "the File menu did not open";
        const CPoint open = entryCentre(menu, kFileOpenEntry, 1);
        test->moveTo(open.x, open.y);
        test->click(1);
        ASSERT_TRUE(idleUntil([&] { return host->getParameter(kParamFile) == 1.0f; }))
            << "no bank was loaded";
    }
    // Opens the preset browser, types the name of `program`'s preset in lower case ("high 101")
    // and clicks the first entry left, the one of `program`.
    void chooseProgram(int program)
    {
        clickAt(centre(kProgramField));
        const CRect browser = waitForPopup();
        ASSERT_FALSE(browser.isEmpty()) << "the preset browser did not open";
        const std::string name = (program % 2 ? "high " : "low ") + std::to_string(program);
        for (char c : name)
            test->tap(c == ' ' ? XK_space : static_cast<KeySym>(c));
        idleFor(std::chrono::milliseconds(100));
        const CPoint first = browserRowCentre(browser, 0);
        test->moveTo(first.x, first.y);
        test->click(1);
    }
    // The screen centre of row `row` of a preset browser at `area` (100 %): below the border,
    // the find row, the upper arrow row of a list that scrolls, and the padding.
    static CPoint browserRowCentre(const CRect& area, int row)
    {
        const int rowHeight =
            kv9::gui::CDrawContext::lineHeight(kv9::gui::kNormalFontVerySmall, 1) + 4;
        const int top = area.top + 1 + rowHeight + 9 + 2;
        return CPoint(area.left + 40, top + row * rowHeight + rowHeight / 2);
    }
    // The editor's window (the one child of the host's window), 0 for none.
    Window editorWindow()
    {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(test->display(), hostWindow, &root, &parent, &children, &count);
        const Window editor = count == 1 ? children[0] : 0;
        if (children) XFree(children);
        return editor;
    }
    // Drops `uriList` ("text/uri-list") on the editor as a file manager does by XDND: enter,
    // a position over the panel, the drop; the list is handed over when the editor asks for
    // the selection. True when the editor finished the drop and accepted it.
    bool dropOnEditor(const std::string& uriList)
    {
        Display* display = test->display();
        const Window target = editorWindow();
        if (!target) return false;
        auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
        // The editor announces itself.
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, target, atom("XdndAware"), 0, 1, False, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        const bool aware = data != nullptr && count == 1;
        if (data) XFree(data);
        if (!aware) return false;

        const Window source =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 4, 4, 0, 0, 0);
        XSelectInput(display, source, PropertyChangeMask);
        XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);
        auto send = [&](const char* message, long l1, long l2, long l3, long l4) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = target;
            e.xclient.message_type = atom(message);
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(source);
            e.xclient.data.l[1] = l1;
            e.xclient.data.l[2] = l2;
            e.xclient.data.l[3] = l3;
            e.xclient.data.l[4] = l4;
            XSendEvent(display, target, False, NoEventMask, &e);
            XFlush(display);
        };
        const CPoint at = onScreen(CPoint(200, 100));
        send("XdndEnter", 5L << 24, long(atom("text/uri-list")), 0, 0);
        send("XdndPosition", 0, (long(at.x) << 16) | at.y, CurrentTime,
             long(atom("XdndActionCopy")));
        bool accepted = false, finished = false, statusSeen = false;
        auto serve = [&] {
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type == ClientMessage && e.xclient.window == source) {
                    if (e.xclient.message_type == atom("XdndStatus")) {
                        statusSeen = true;
                        if (e.xclient.data.l[1] & 1) send("XdndDrop", 0, CurrentTime, 0, 0);
                    } else if (e.xclient.message_type == atom("XdndFinished")) {
                        finished = true;
                        accepted = (e.xclient.data.l[1] & 1) != 0;
                    }
                } else if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uriList.data()),
                                    int(uriList.size()));
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.property = r.property;
                    reply.xselection.time = r.time;
                    XSendEvent(display, r.requestor, False, NoEventMask, &reply);
                    XFlush(display);
                }
            }
        };
        idleUntil([&] {
            serve();
            return finished;
        });
        XDestroyWindow(display, source);
        XFlush(display);
        return finished && accepted;
    }
    // Whether `window` is the editor's window (the one child of the host's window).
    bool isEditorWindow(Window window)
    {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(test->display(), hostWindow, &root, &parent, &children, &count);
        const bool found = count == 1 && children[0] == window;
        if (children) XFree(children);
        return found;
    }
    std::string screenDifference()
    {
        using Pixels = const std::uint32_t* (*)(vst::AEffect*, int*, int*);
        auto pixels = reinterpret_cast<Pixels>(host->symbol("kv9TestHookEditorPixels"));
        if (!pixels) return "the module has no editor picture hook";
        int w = 0, h = 0;
        const std::uint32_t* drawn = pixels(host->effect(), &w, &h);
        if (!drawn) return "the editor has no window";
        FrameBuffer expected(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                expected.row(y)[x] = drawn[y * w + x];
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(test->display(), hostWindow, &root, &parent, &children, &count);
        const Window editor = count == 1 ? children[0] : 0;
        if (children) XFree(children);
        if (!editor) return "the host window holds " + std::to_string(count) + " windows";
        // The plug-in's connection is its own: the screenshot is taken until it shows the
        // picture (the server handles the plug-in's requests in its own time), or the wait
        // ends with the last difference.
        std::string difference;
        kv9test::pumpUntil([] {},
                           [&] {
                               difference = kv9test::firstDifference(
                                   test->capture(editor, CRect(0, 0, w, h)), expected);
                               return difference.empty();
                           });
        return difference;
    }

    kv9test::XvfbServer* server = nullptr;
    std::unique_ptr<TestDisplay> test;
    Window hostWindow = 0;
    int hostX = 60;
    int hostY = 40;
    std::unique_ptr<TestHost> host;
    bool editorOpen = false;
};

TEST_F(PluginWindowTest, KnobDragAutomatesTheVolumeAndTheProgramMenuChoosesAProgram)
{
    const std::string bank = writeFixtureBank();
    StubDialogProgram dialog(bank);
    ASSERT_TRUE(dialog.ok());
    startPlugin(KV9_PLUGIN_PATH);
    openEditor();
    EXPECT_EQ(test->childCount(hostWindow), 1) << "the editor's window in the host's";

    // Drag the volume knob 40 pixels down: a fifth of the range off its default.
    const float before = host->getParameter(kParamVolume);
    const CPoint knob = onScreen(centre(kVolumeKnob));
    test->moveTo(knob.x, knob.y);
    test->press(1);
    idle();
    for (int dy = 10; dy <= 40; dy += 10) {
        test->moveTo(knob.x, knob.y + dy);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        idle();
    }
    test->release(1);
    ASSERT_TRUE(idleUntil([&] { return calls(vst::audioMasterEndEdit, kParamVolume) > 0; }));
    EXPECT_NEAR(host->getParameter(kParamVolume), before - 0.2f, 0.011f);
    EXPECT_GT(calls(vst::audioMasterAutomate, kParamVolume), 0);
    EXPECT_EQ(calls(vst::audioMasterBeginEdit, kParamVolume), 1);
    EXPECT_EQ(calls(vst::audioMasterEndEdit, kParamVolume), 1);

    // A bank, then a program found by typing in the preset browser.
    openBankThroughFileMenu();
    idleFor(std::chrono::milliseconds(100));
    const int program = 101;
    chooseProgram(program);
    ASSERT_TRUE(idleUntil([&] {
        return std::lround(host->getParameter(kParamProgram) * 127.0f) == program;
    })) << host->getParameter(kParamProgram) * 127.0f;
    EXPECT_GT(calls(vst::audioMasterAutomate, kParamProgram), 0);
    closeEditor();
    EXPECT_EQ(test->childCount(hostWindow), 0) << "the editor's window is gone";
}

TEST_F(PluginWindowTest, TheWindowShowsWhatTheEditorDrew)
{
    const std::string bank = writeFixtureBank();
    StubDialogProgram dialog(bank);
    ASSERT_TRUE(dialog.ok());
    startPlugin(TestHost::hooksModulePath(KV9_PLUGIN_PATH));
    openEditor();
    EXPECT_EQ(screenDifference(), "");

    // After a change from the host, and with a bank and its program list.
    host->setParameter(kParamVolume, 0.1f);
    idleFor(std::chrono::milliseconds(100));
    EXPECT_EQ(screenDifference(), "");
    openBankThroughFileMenu();
    chooseProgram(3);
    ASSERT_TRUE(
        idleUntil([&] { return std::lround(host->getParameter(kParamProgram) * 127.0f) == 3; }));
    idleFor(std::chrono::milliseconds(100));
    EXPECT_EQ(screenDifference(), "");
}

// The open dialog runs beside the host's GUI thread: while it is up every idle call returns at
// once and the window keeps showing what the editor draws; closing the editor ends it.
TEST_F(PluginWindowTest, TheEditorKeepsDrawingWhileTheOpenDialogIsUp)
{
    const std::string bank = writeFixtureBank();
    StubDialogProgram dialog(bank, true);
    ASSERT_TRUE(dialog.ok());
    startPlugin(TestHost::hooksModulePath(KV9_PLUGIN_PATH));
    openEditor();
    auto chooseOpen = [&] {
        clickAt(centre(kFileMenu));
        const CRect menu = waitForPopup();
        ASSERT_FALSE(menu.isEmpty()) << "the File menu did not open";
        const CPoint open = entryCentre(menu, kFileOpenEntry, 1);
        test->moveTo(open.x, open.y);
        test->click(1);
    };
    chooseOpen();
    const std::size_t before = dialog.started().size();
    ASSERT_TRUE(idleUntil([&] { return dialog.started().size() == before + 1; }))
        << "the dialog did not start";

    auto longestIdle = [&](int calls) {
        std::chrono::steady_clock::duration longest{};
        for (int i = 0; i < calls; ++i) {
            const auto start = std::chrono::steady_clock::now();
            idle();
            longest = std::max(longest, std::chrono::steady_clock::now() - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return longest;
    };
    host->setParameter(kParamVolume, 0.9f);
    EXPECT_LT(longestIdle(5), std::chrono::seconds(1));
    EXPECT_EQ(screenDifference(), "");
    host->setParameter(kParamVolume, 0.2f);
    EXPECT_LT(longestIdle(5), std::chrono::seconds(1));
    EXPECT_EQ(screenDifference(), "");
    EXPECT_EQ(host->getParameter(kParamFile), 0.0f);

    dialog.answerNow();
    ASSERT_TRUE(idleUntil([&] { return host->getParameter(kParamFile) == 1.0f; }))
        << "the chosen bank was not loaded";

    // Up again, then the host closes the editor: the dialog's process is gone with it.
    dialog.holdAnswers();
    chooseOpen();
    ASSERT_TRUE(idleUntil([&] { return dialog.started().size() == before + 2; }))
        << "the second dialog did not start";
    const pid_t up = dialog.started().back();
    closeEditor();
    EXPECT_TRUE(kill(up, 0) != 0 && errno == ESRCH) << "the dialog outlived the editor";
}

TEST_F(PluginWindowTest, BankFromFileOpenAndProgramFromTheMenuSoundTheChosenPreset)
{
    const std::string bank = writeFixtureBank();
    StubDialogProgram dialog(bank);
    ASSERT_TRUE(dialog.ok());
    startPlugin(KV9_PLUGIN_PATH);
    openEditor();
    openBankThroughFileMenu();
    const std::vector<std::string> arguments = dialog.arguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments[0], "--file-selection");
    EXPECT_NE(
        std::find(arguments.begin(), arguments.end(), "--title=kv-9: open soundfont 2 file ..."),
        arguments.end());

    // Program 0 is "Low 0": the note sounds at 440 Hz.
    auto play = [&] {
        render();
        host->sendEvents({TestHost::midiEvent(0, 0x90, kNote, 100)});
        std::vector<float> sound;
        render(nullptr, 8); // past the attack
        render(&sound, 16);
        host->sendEvents({TestHost::midiEvent(0, 0x80, kNote, 0)});
        render(nullptr, 40); // the release dies away
        return frequencyOf(sound);
    };
    EXPECT_NEAR(play(), kLowHz, kLowHz * 0.03);

    // "High 1", chosen from the menu, sounds two octaves higher.
    idleFor(std::chrono::milliseconds(100));
    chooseProgram(1);
    ASSERT_TRUE(
        idleUntil([&] { return std::lround(host->getParameter(kParamProgram) * 127.0f) == 1; }));
    EXPECT_NEAR(play(), kHighHz, kHighHz * 0.03);
}

TEST_F(PluginWindowTest, ABankDroppedOnThePanelLoadsAndAnotherFileIsRefusedWithTheReason)
{
    const std::string bank = writeFixtureBank();
    StubDialogProgram dialog(bank);
    ASSERT_TRUE(dialog.ok());
    startPlugin(KV9_PLUGIN_PATH);
    openEditor();
    ASSERT_EQ(host->getParameter(kParamFile), 0.0f);

    // A file manager's list: a comment, the bank (its name percent-encoded), a second file.
    std::string uri = "file://";
    for (char c : bank)
        if (c == ' ')
            uri += "%20";
        else
            uri += c;
    ASSERT_TRUE(
        dropOnEditor("# dragged from a file manager\r\n" + uri + "\r\nfile:///tmp/notes.txt\r\n"));
    ASSERT_TRUE(idleUntil([&] { return host->getParameter(kParamFile) == 1.0f; }))
        << "the dropped bank did not load";
    EXPECT_TRUE(dialog.arguments().empty()) << "no dialog for a bank";

    // A text file is refused, and the message says which file and why.
    ASSERT_TRUE(dropOnEditor("file:///tmp/read%20me.txt\r\n"));
    ASSERT_TRUE(idleUntil([&] { return !dialog.arguments().empty(); })) << "no message shown";
    const std::vector<std::string> arguments = dialog.arguments();
    EXPECT_EQ(arguments[0], "--error");
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--title=File Open Error"),
              arguments.end());
    std::string all; // the stub writes one line at a time; the text has line breaks
    for (const std::string& a : arguments)
        all += a + "\n";
    EXPECT_NE(all.find("--text=read me.txt"), std::string::npos) << all;
    EXPECT_NE(all.find("not a SoundFont 2 bank"), std::string::npos) << all;
    EXPECT_EQ(host->getParameter(kParamFile), 1.0f) << "the bank stays loaded";
}

TEST_F(PluginWindowTest, KeysTypedIntoTheEditorWindowReachTheEditor)
{
    // The host forwards no keys here (many Linux hosts do not): a click gives the editor's own
    // window the keyboard, and it reads them itself.
    const std::string bank = writeFixtureBank();
    StubDialogProgram dialog(bank);
    ASSERT_TRUE(dialog.ok());
    startPlugin(KV9_PLUGIN_PATH);
    openEditor();
    openBankThroughFileMenu();
    idleFor(std::chrono::milliseconds(100));
    clickAt(CPoint(300, 200)); // the panel's plain lower edge
    ASSERT_TRUE(idleUntil([&] {
        const Window focused = test->focus();
        return focused != 0 && focused != hostWindow && isEditorWindow(focused);
    })) << "the editor's window did not take the keyboard";
    test->keyDown(XK_Shift_L);
    test->tap(XK_e); // Shift+E: ten programs up
    test->keyUp(XK_Shift_L);
    // One keystroke in the editor's own window is one step of ten: its release does not step
    // again.
    ASSERT_TRUE(idleUntil([&] {
        return std::lround(host->getParameter(kParamProgram) * 127.0f) == 10;
    })) << host->getParameter(kParamProgram) * 127.0f;
    idleFor(std::chrono::milliseconds(150));
    EXPECT_EQ(std::lround(host->getParameter(kParamProgram) * 127.0f), 10);
    EXPECT_GT(calls(vst::audioMasterAutomate, kParamProgram), 0);
}

TEST_F(PluginWindowTest, ABadParentWindowIsRefusedAndTheEditorStillOpensAfterwards)
{
    startPlugin(KV9_PLUGIN_PATH);
    EXPECT_EQ(host->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(0x3ffff01)), 0);
    host->dispatch(vst::effEditClose);
    render(nullptr, 2); // the plug-in still plays
    openEditor();
    EXPECT_EQ(test->childCount(hostWindow), 1);
}

TEST_F(PluginWindowTest, OpeningAndClosingRepeatedlyWhileAutomationAndAudioRun)
{
    startPlugin(KV9_PLUGIN_PATH);
    std::atomic<bool> stop{false};
    // The host's automation thread and its audio thread, both busy the whole time.
    std::thread automation([&] {
        for (int i = 0; !stop.load(); ++i) {
            host->setParameter(80 + i % 32, float(i % 101) / 100.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread audio([&] {
        for (int i = 0; !stop.load(); ++i) {
            kv9test::StereoBuffers buffers(kBlock, 0.0f);
            std::vector<vst::VstMidiEvent> events;
            if (i % 4 == 0) events.push_back(TestHost::midiEvent(0, 0x90, 60 + i % 12, 90));
            if (i % 4 == 2) events.push_back(TestHost::midiEvent(0, 0x80, 60 + (i - 2) % 12, 0));
            if (!events.empty()) host->sendEvents(events);
            host->processReplacing(buffers.outputs(), kBlock);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int round = 0; round < 8; ++round) {
        ASSERT_EQ(host->dispatch(vst::effEditOpen, 0, 0, asParent(hostWindow)), 1);
        editorOpen = true;
        for (int i = 0; i < 6; ++i) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (round % 2 == 1) {
            // Closed with the program menu's pop-up (or at least the File menu's) open.
            clickAt(centre(kFileMenu));
            waitForPopup();
        }
        closeEditor();
    }
    stop = true;
    automation.join();
    audio.join();
    EXPECT_EQ(test->childCount(hostWindow), 0);
    EXPECT_EQ(test->childCount(DefaultRootWindow(test->display())), 1) << "no pop-up left";
}

} // namespace
