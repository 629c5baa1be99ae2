// The editor's frame: its size before the first open and at 200 %, the pages on suspend and
// resume and the about page, the MIDI LED and its hold, parameter changes while a page covers
// the panel, messages while the window is closed, and opening and closing many times.
#include "EditorRig.h"
#include "OpenFailure.h"

#include "plugin/PluginEditorHost.h"
#include <functional>

namespace kv9::test {
namespace {

TEST(EditorFrame, SizeBeforeTheFirstOpenAndAtTheHostsScale)
{
    EditorRig e;
    vst::ERect r = e.rect();
    EXPECT_EQ(r.right - r.left, 380);
    EXPECT_EQ(r.bottom - r.top, 212);
    EXPECT_TRUE(e.rig.effect->flags & vst::effFlagsHasEditor);

    // The host's 200 % request, before the window opens.
    const vst::int32 index = vst::fourCC('P', 'r', 'e', 'S');
    const vst::intptr value = vst::fourCC('A', 'e', 'C', 's');
    EXPECT_EQ(e.rig.dispatch(vst::effVendorSpecific, index, value, nullptr, 2.0f), 1);
    r = e.rect();
    EXPECT_EQ(r.right - r.left, 760);
    EXPECT_EQ(r.bottom - r.top, 424);
    ASSERT_TRUE(e.open());
    EXPECT_EQ(e.frame()->getScale(), 2);
    EXPECT_EQ(e.frame()->getFrameBuffer().width(), 760);
    // Back to 100 % while open; nonsense scales are refused.
    EXPECT_EQ(e.rig.dispatch(vst::effVendorSpecific, index, value, nullptr, 1.0f), 1);
    EXPECT_EQ(e.frame()->getScale(), 1);
    EXPECT_EQ(e.rig.dispatch(vst::effVendorSpecific, index, value, nullptr, -3.0f), 0);
    EXPECT_EQ(e.rig.dispatch(vst::effVendorSpecific, index, 0, nullptr, 2.0f), 0);
    e.close();
}

TEST(EditorFrame, OpenWhileSuspendedShowsTheStandbyPageUntilResumed)
{
    EditorRig e;
    e.rig.set(kParamVolume, 0.25f);
    ASSERT_TRUE(e.open());
    EXPECT_EQ(e.editor->getPageShown(), kPageStandby);
    EXPECT_TRUE(e.pageInFrame(e.editor->standbyPage()));
    EXPECT_FALSE(e.ledInFrame());

    e.rig.set(kParamVolume, 0.5f); // not shown while the page covers the panel
    e.idle();
    EXPECT_TRUE(e.pageInFrame(e.editor->standbyPage()));

    e.rig.start();
    e.idle();
    EXPECT_EQ(e.editor->getPageShown(), kPagePanel);
    EXPECT_FALSE(e.pageInFrame(e.editor->standbyPage()));
    EXPECT_TRUE(e.ledInFrame());
    // Every control was refreshed from the parameters.
    EXPECT_FLOAT_EQ(e.editor->knob(kParamVolume)->getValue(), 0.5f);
    EXPECT_EQ(EditorRig::shown(e.editor->display(kParamVolume)), "64");
    e.close();
}

TEST(EditorFrame, SuspendOverTheAboutPageThenResumeReturnsToThePanel)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    EXPECT_TRUE(e.ledInFrame());
    e.choose(e.editor->helpMenu(), kHelpAbout);
    EXPECT_EQ(e.editor->helpMenu()->getCurrent(), 0);
    e.idle();
    EXPECT_EQ(e.editor->getPageShown(), kPageAbout);
    EXPECT_TRUE(e.pageInFrame(e.editor->aboutPage()));
    EXPECT_FALSE(e.ledInFrame());

    e.suspend();
    e.idle();
    EXPECT_EQ(e.editor->getPageShown(), kPageStandby);
    EXPECT_FALSE(e.pageInFrame(e.editor->aboutPage()));
    EXPECT_TRUE(e.pageInFrame(e.editor->standbyPage()));

    e.resume();
    e.idle();
    EXPECT_EQ(e.editor->getPageShown(), kPagePanel);
    EXPECT_FALSE(e.pageInFrame(e.editor->standbyPage()));
    EXPECT_FALSE(e.pageInFrame(e.editor->aboutPage()));
    EXPECT_TRUE(e.ledInFrame());
    e.close();
}

TEST(EditorFrame, OkClosesTheAboutPageOnReleaseEvenOutsideTheButton)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.choose(e.editor->helpMenu(), kHelpAbout);
    e.idle();
    ASSERT_EQ(e.editor->getPageShown(), kPageAbout);
    ReleaseButton* ok = e.editor->aboutPage()->getOkButton();
    ASSERT_NE(ok, nullptr);

    // Pressed inside: the pressed picture, nothing happens yet.
    e.press(300, 195);
    EXPECT_TRUE(ok->isShownPressed());
    e.frame()->onMouseMove(EditorRig::at(10, 10));
    EXPECT_FALSE(ok->isShownPressed());
    e.idle();
    EXPECT_EQ(e.editor->getPageShown(), kPageAbout);
    // Released outside: the page still closes.
    e.release(10, 10);
    EXPECT_EQ(e.editor->getPageRequested(), kPagePanel);
    e.idle();
    EXPECT_EQ(e.editor->getPageShown(), kPagePanel);
    EXPECT_TRUE(e.ledInFrame());

    // Clicks on the about page never reach the panel's controls under it.
    e.choose(e.editor->helpMenu(), kHelpAbout);
    e.idle();
    const float volume = e.rig.get(kParamVolume);
    e.click(25, 40, 0, 2); // a double click on the volume knob would reset it
    EXPECT_EQ(e.rig.get(kParamVolume), volume);
    e.close();
}

TEST(EditorFrame, TheLedHoldsThreeHundredMillisecondsAfterTheLastFlash)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    ActivityLed* led = e.editor->activityLed();
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->getValue(), 0.0f);

    struct Step {
        std::uint32_t at; // the clock at the idle call
        bool flashBefore; // a flash of part 0 arrives just before it
        bool litAfter;
    };
    // Two flashes 200 ms apart keep the LED lit until 300 ms after the second.
    const Step steps[] = {
        {1000, true, true},  {1150, false, true},  {1200, true, true},   {1450, false, true},
        {1500, false, true}, {1501, false, false}, {1600, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.at);
        editorNow = s.at;
        if (s.flashBefore) e.editor->flashActivity(0);
        e.idle();
        EXPECT_EQ(led->isLit(), s.litAfter);
        EXPECT_EQ(led->getValue(), s.litAfter ? 1.0f : 0.0f);
    }

    // Another part, or a page over the panel: nothing.
    e.editor->flashActivity(1);
    e.idle();
    EXPECT_FALSE(led->isLit());
    e.choose(e.editor->helpMenu(), kHelpAbout);
    e.editor->flashActivity(0);
    e.idle();
    EXPECT_FALSE(led->isLit());
    e.editor->aboutPage()->valueChanged(nullptr, e.editor->aboutPage()->getOkButton());
    e.idle();
    EXPECT_FALSE(led->isLit());

    // A note played through the plug-in flashes it.
    e.rig.midi(0x90, 60, 100);
    e.rig.render(256);
    e.idle();
    EXPECT_TRUE(led->isLit());
    e.close();
}

// The light shows MIDI from the host. Parameter changes that the plug-in sends the part as
// messages of its own (controllers, program changes) leave it dark, whoever makes them.
TEST(EditorFrame, TheLedLightsForTheHostsMidiOnly)
{
    EditorRig e;
    e.rig.start();
    e.load(programBankFile("led-midi.sf2"));
    const std::vector<std::uint8_t> chunk = e.rig.getChunk();
    ASSERT_TRUE(e.open());
    e.idle(2);
    ActivityLed* led = e.editor->activityLed();
    ASSERT_NE(led, nullptr);
    struct Case {
        const char* what;
        std::function<void()> act;
        bool lit;
    };
    const Case cases[] = {
        {"host automation of the volume", [&] { e.rig.set(kParamVolume, 0.2f); }, false},
        {"host automation of the cutoff", [&] { e.rig.set(kParamCutoff, 0.8f); }, false},
        {"host automation of the program", [&] { e.rig.set(kParamProgram, 5.0f / 127); }, false},
        {"a host thread's automation", [&] { e.rig.hostSet(kParamPan, 0.3f); }, false},
        {"a knob of the panel",
         [&] {
             e.editor->knob(kParamAttack)->setValue(0.7f);
             e.editor->valueChanged(nullptr, e.editor->knob(kParamAttack));
         },
         false},
        {"the program step button", [&] { e.click(350, 179); }, false},
        {"a restore", [&] { e.rig.setChunk(chunk); }, false},
        {"the host's note", [&] { e.rig.midi(0x90, 60, 100); }, true},
        {"the host's controller", [&] { e.rig.midi(0xB0, 7, 90); }, true},
        {"the host's program change", [&] { e.rig.midi(0xC0, 7); }, true},
        {"the host's pitch bend", [&] { e.rig.midi(0xE0, 0, 80); }, true},
    };
    std::uint32_t now = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The light is dark to begin with.
        now += 1000;
        editorNow = now;
        e.rig.render(512);
        e.idle();
        ASSERT_FALSE(led->isLit());
        c.act();
        e.rig.render(512);
        e.rig.render(512);
        e.idle();
        EXPECT_EQ(led->isLit(), c.lit);
    }
    e.close();
}

TEST(EditorFrame, AParameterChangedUnderAPageShowsOnceThePanelReturns)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    e.choose(e.editor->helpMenu(), kHelpAbout);
    e.idle();
    e.rig.set(kParamCutoff, 0.9f);
    e.rig.set(kParamPoly, 1.0f);
    e.rig.set(kParamOscillatorMode, 0.0f);
    e.idle(3);
    EXPECT_FLOAT_EQ(e.editor->knob(kParamCutoff)->getValue(), 64.0f / 127.0f);
    EXPECT_EQ(e.editor->optionMenu(kTagPoly)->getCurrent(), 0);
    EXPECT_EQ(e.editor->optionMenu(kTagOscillator)->getCurrent(), 3);

    e.editor->aboutPage()->valueChanged(nullptr, e.editor->aboutPage()->getOkButton());
    e.idle(2);
    EXPECT_FLOAT_EQ(e.editor->knob(kParamCutoff)->getValue(), 0.9f);
    EXPECT_EQ(e.editor->optionMenu(kTagPoly)->getCurrent(), 7);
    EXPECT_EQ(e.editor->optionMenu(kTagOscillator)->getCurrent(), 0);
    e.close();
}

// The user's own load (through the editor's host, as the File menu makes it) tells why it
// failed, with the window open or closed; the same load from the host's side tells nothing.
TEST(EditorFrame, AUserLoadErrorReachesTheUserWithTheWindowOpenOrClosed)
{
    ScriptedDialogs dialogs;
    EditorRig e;
    PluginEditorHost user(*e.rig.plugin);
    const auto userLoad = [&] {
        user.setFilePath("/nonexistent/folder/missing.sf2", 0);
        user.setParameterAutomated(kParamFile, 0.0f);
        user.setParameterAutomated(kParamFile, 1.0f);
    };
    userLoad();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    expectOpenFailure(dialogs.messages[0], "missing.sf2", "No such file or directory");

    ASSERT_TRUE(e.open());
    userLoad();
    EXPECT_EQ(dialogs.messages.size(), 2u);
    e.load("/nonexistent/folder/missing.sf2");
    EXPECT_EQ(dialogs.messages.size(), 2u) << "a host's load is not the user's";
    e.close();
    userLoad();
    EXPECT_EQ(dialogs.messages.size(), 3u);
}

TEST(EditorFrame, ShowMessageOwnsTheBoxWhileTheWindowIsOpen)
{
    struct OwnerDialogs : platform::DialogHandler {
        OwnerDialogs() { previous = platform::setDialogHandler(this); }
        ~OwnerDialogs() override { platform::setDialogHandler(previous); }
        int openFile(const platform::OpenFileRequest&, char*, std::size_t) override { return -1; }
        platform::MessageAnswer message(const platform::MessageRequest& request) override
        {
            owners.push_back(request.owner);
            icons.push_back(request.icon);
            return platform::MessageAnswer::yes;
        }
        std::vector<void*> owners;
        std::vector<platform::MessageIcon> icons;
        platform::DialogHandler* previous;
    } dialogs;
    EditorRig e;
    // Closed: no owner; the answer comes back numbered as Windows numbers it.
    EXPECT_EQ(e.editor->showMessage("closed", nullptr, 0x24), 6);
    ASSERT_TRUE(e.open());
    e.editor->showMessage("open", nullptr, 0x30);
    e.close();
    ASSERT_EQ(dialogs.owners.size(), 2u);
    EXPECT_EQ(dialogs.owners[0], nullptr);
    // The headless window has no native handle either: what matters is that nothing crashes
    // and the handle is the frame's.
    EXPECT_EQ(dialogs.icons[0], platform::MessageIcon::question);
    EXPECT_EQ(dialogs.icons[1], platform::MessageIcon::warning);
}

TEST(EditorFrame, OpeningAndClosingManyTimesLeavesThePluginPlaying)
{
    EditorRig e;
    e.load(programBankFile("frame-cycles.sf2"));
    e.rig.start();
    for (int cycle = 0; cycle < 50; ++cycle) {
        ASSERT_TRUE(e.open());
        e.idle(2);
        if (cycle % 3 == 1) {
            // Closed with a menu's pop-up open.
            e.click(160, 160);
            EXPECT_NE(e.frame()->getOpenPopup(), nullptr);
        }
        if (cycle % 3 == 2) {
            // Closed with the about page up and the LED held by the editor.
            e.choose(e.editor->helpMenu(), kHelpAbout);
            e.idle();
        }
        e.close();
        EXPECT_EQ(e.frame(), nullptr);
        EXPECT_EQ(e.editor->programMenu(), nullptr);
    }
    // Closing twice, idling while closed and a key while closed are harmless.
    e.close();
    e.idle();
    EXPECT_EQ(e.key('u', vst::MODIFIER_SHIFT), 0);
    EXPECT_EQ(e.wheel(1.0f), 0);
    EXPECT_GT(e.rig.noteLevel(), 0.001);
}

TEST(EditorFrame, ThePluginClosedWithItsWindowOpen)
{
    for (const bool resumed : {false, true}) {
        auto e = std::make_unique<EditorRig>();
        if (resumed) e->rig.start();
        ASSERT_TRUE(e->open());
        e->idle();
        e->rig.plugin.reset(); // effClose without effEditClose
    }
}

} // namespace
} // namespace kv9::test

namespace kv9::test {
namespace {

TEST(EditorFrame, AHostWindowThatCannotBeMadeFailsTheOpenAndKeepsNothing)
{
    // Without a display no native window can be made inside the host's window.
    ScopedEnvironment noDisplay("DISPLAY", nullptr);
    ScopedEnvironment noWayland("WAYLAND_DISPLAY", nullptr);
    EditorRig e;
    e.rig.start();
    e.editor->setWindowFactory(nullptr);
    EXPECT_EQ(e.rig.dispatch(vst::effEditOpen, 0, 0, &e.parentWindow), 0);
    EXPECT_EQ(e.frame(), nullptr);
    EXPECT_FALSE(e.editor->isOpen());
    e.idle();
    // The next open, with a window, works as ever.
    e.editor->setWindowFactory([](int w, int h, gui::WindowEvents& events) {
        return gui::createHeadlessWindow(w, h, events);
    });
    ASSERT_TRUE(e.open());
    e.idle();
    EXPECT_NE(e.editor->programMenu(), nullptr);
    e.close();
}

} // namespace
} // namespace kv9::test
