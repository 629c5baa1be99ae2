// The panel's controls: every one at its rectangle in the creation (and drawing) order, what a
// menu choice or a knob sends to the plug-in, and what a parameter change shows.
#include "EditorRig.h"

#include <cmath>
#include <functional>

namespace kv9::test {
namespace {

// One expected view of the frame. The rectangle is given as left, top, right, bottom in panel
// pixels, and `what` only names the row in a failure message.
struct ViewCase {
    const char* what;
    int tag; // -1: no tag (displays, LED)
    gui::CRect rect;
};

TEST(Panel, EveryControlAtItsRectangleInCreationOrder)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    // A row's position is the view's index in the frame, so a control inserted in the middle
    // shifts every later row. The knobs must come first, because the loop tells them by index.
    // Readouts are 44 pixels wide and centred on their 30 pixel knobs: volume spans 10 to 40 and
    // its readout 3 to 47, both around 25. They start 3 pixels below the knob (54 to 57), or below
    // the display where there is one (71 to 74).
    const ViewCase views[] = {
        {"volume", 83, {10, 24, 40, 54}},
        {"pan", 84, {55, 24, 85, 54}},
        {"tune", 81, {100, 24, 130, 54}},
        {"cutoff", 96, {195, 24, 225, 54}},
        {"attack", 98, {240, 24, 270, 54}},
        {"decay", 99, {285, 24, 315, 54}},
        {"release", 100, {330, 24, 360, 54}},
        {"resonance", 97, {195, 72, 225, 102}},
        {"vibrato rate", 106, {240, 72, 270, 102}},
        {"vibrato depth", 107, {285, 72, 315, 102}},
        {"vibrato delay", 108, {330, 72, 360, 102}},
        {"volume display", -1, {10, 57, 40, 71}},
        {"pan display", -1, {55, 57, 85, 71}},
        {"tune display", -1, {100, 57, 130, 71}},
        {"file", 133, {10, 153, 145, 167}},
        {"program", 112, {183, 153, 373, 167}},
        {"bank", 113, {149, 153, 179, 167}},
        {"instrument type", 86, {10, 121, 145, 135}},
        {"File", 114, {20, 3, 55, 17}},
        {"Edit", 115, {55, 3, 90, 17}},
        {"Setup", 116, {90, 3, 125, 17}},
        {"Help", 117, {125, 3, 160, 17}},
        {"poly", 118, {10, 89, 40, 103}},
        {"key", 119, {55, 89, 85, 103}},
        {"bend", 120, {100, 89, 130, 103}},
        {"oscillator", 121, {183, 121, 243, 135}},
        {"amplifier", 122, {247, 121, 307, 135}},
        {"filter", 123, {312, 121, 372, 135}},
        {"down arrow", 128, {273, 172, 287, 186}},
        {"up arrow", 129, {289, 172, 303, 186}},
        {"left arrow", 126, {312, 172, 326, 186}},
        {"minus", 124, {328, 172, 342, 186}},
        {"plus", 125, {344, 172, 358, 186}},
        {"right arrow", 127, {360, 172, 374, 186}},
        {"volume readout", -1, {3, 74, 47, 85}},
        {"pan readout", -1, {48, 74, 92, 85}},
        {"tune readout", -1, {93, 74, 137, 85}},
        {"cutoff readout", -1, {188, 57, 232, 68}},
        {"attack readout", -1, {233, 57, 277, 68}},
        {"decay readout", -1, {278, 57, 322, 68}},
        {"release readout", -1, {323, 57, 367, 68}},
        {"resonance readout", -1, {188, 105, 232, 116}},
        {"vibrato rate readout", -1, {233, 105, 277, 116}},
        {"vibrato depth readout", -1, {278, 105, 322, 116}},
        {"vibrato delay readout", -1, {323, 105, 367, 116}},
        {"LED", -1, {160, 124, 168, 132}},
    };
    // A wrong count has to end the test here, since the loop asks the frame for a view at each
    // index of the table.
    ASSERT_EQ(e.frame()->getNbViews(), int(std::size(views)));
    for (int i = 0; i < int(std::size(views)); ++i) {
        SCOPED_TRACE(views[i].what);
        gui::CView* view = e.frame()->getView(i);
        EXPECT_EQ(view->getViewSize(), views[i].rect);
        // Displays, readouts and the LED are listed with -1 and are checked by rectangle only; the
        // cast to a control is demanded just of the tagged views.
        if (views[i].tag >= 0) {
            auto* control = dynamic_cast<gui::CControl*>(view);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->getTag(), views[i].tag);
        }
        // Knobs are opaque; fields, menus and buttons lie transparently on the panel.
        const bool knob = i < kKnobCount;
        // The last row, the LED, is left out of the transparency rule; the check after the loop
        // identifies it by pointer instead.
        if (i != int(std::size(views)) - 1) {
            EXPECT_EQ(view->getTransparency(), !knob);
        }
    }
    EXPECT_EQ(e.frame()->getView(int(std::size(views)) - 1), e.editor->activityLed());
    // Fixed menu contents.
    EXPECT_EQ(EditorRig::entries(e.editor->editMenu()), (std::vector<std::string>{"Edit", "-"}));
    EXPECT_EQ(EditorRig::entries(e.editor->helpMenu()),
              (std::vector<std::string>{"Help", "-", "velumra", "About"}));
    EXPECT_EQ(EditorRig::entries(e.editor->setupMenu()),
              (std::vector<std::string>{"Setup", "-", "Full Performance", "Light Performance", "-",
                                        "Reset Envelope Generator", "Reset Filter", "Reset Vibrato",
                                        "-", "Ignore Bank Select"}));
    // Entry k reads k - 24, so the 49 entries run from -24 to +24 with the neutral key at index
    // 24. The texts keep their leading space and the explicit sign, even for zero.
    gui::COptionMenu* key = e.editor->optionMenu(kTagKey);
    ASSERT_EQ(key->getNbEntries(), 49);
    EXPECT_EQ(key->getEntryText(0), " -24");
    EXPECT_EQ(key->getEntryText(24), " +0");
    EXPECT_EQ(key->getEntryText(48), " +24");
    EXPECT_EQ(e.editor->optionMenu(kTagPoly)->getEntryText(7), "64");
    EXPECT_EQ(e.editor->bankMenu()->getNbEntries(), 128);
    EXPECT_EQ(e.editor->optionMenu(kTagBend)->getNbEntries(), 25);
    e.close();
}

// A choice and the normalised value, 0 to 1, that the plug-in must hold right after it.
struct ChoiceCase {
    int tag;
    int entry;
    int parameter;
    float value;
};

TEST(Panel, MenuChoicesSendTheirParameters)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    // Entry k of a parameter with n steps sends k / (n - 1): entry 36 of the 49 keys gives 36/48 =
    // 0.75. The divisor counts the parameter's steps, not the menu's entries, so the type menu
    // with two entries sends 0.5 for its second, as the parameter has three steps.
    const ChoiceCase cases[] = {
        {kTagPoly, 3, kParamPoly, 3.0f / 7.0f},
        {kTagKey, 36, kParamKey, 36.0f / 48.0f},
        {kTagBend, 12, kParamBendRange, 12.0f / 24.0f},
        {kTagType, 1, kParamType, 0.5f},
        {kTagOscillator, 2, kParamOscillatorMode, 2.0f / 3.0f},
        {kTagAmplifier, 0, kParamAmpMode, 0.0f},
        {kTagFilter, 3, kParamFilterMode, 0.75f},
        {kTagBank, 42, kParamBank, 42.0f / 127.0f},
        {kTagFileField, 0, kParamBankLsb, 0.0f},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag);
        // 0.123 equals none of the expected values, so a match proves that the choice wrote the
        // parameter. Without it, the cases that expect 0 could pass on a value that was already
        // there.
        e.rig.set(c.parameter, 0.123f);
        e.choose(e.editor->optionMenu(c.tag), c.entry);
        EXPECT_FLOAT_EQ(e.rig.get(c.parameter), c.value);
        e.idle();
    }
    e.close();
}

TEST(Panel, KnobsSendTheirValueAndTheResetGestureSendsTheDefault)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    // A drag upwards on the cutoff knob raises the cutoff, framed by one host gesture.
    const float cutoff = e.rig.get(kParamCutoff);
    // The press lands in the middle of the cutoff knob, which spans 195 to 225 and 24 to 54. The
    // drag ends at y = 20, above the knob, so the knob must keep following the pointer after it
    // has left the rectangle. Only the direction of the change is checked, not its size.
    e.press(210, 40);
    e.frame()->onMouseMove(EditorRig::at(210, 20));
    e.release(210, 20);
    EXPECT_GT(e.rig.get(kParamCutoff), cutoff);
    // A double click on the volume knob resets it to 100/127.
    e.rig.set(kParamVolume, 0.1f);
    // The knob has to take over the value set by the host before it is clicked, so that the reset
    // starts from a position away from the default.
    e.idle();
    // A double click reaches the panel as two clicks on the same point, the second one carrying
    // the count 2.
    e.click(25, 40, 0, 1);
    e.click(25, 40, 0, 2);
    EXPECT_FLOAT_EQ(e.rig.get(kParamVolume), 100.0f / 127.0f);
    // Ctrl-click on pan resets it to the middle.
    e.rig.set(kParamPan, 0.9f);
    e.idle();
    e.click(70, 40, gui::MODIFIER_CONTROL);
    EXPECT_FLOAT_EQ(e.rig.get(kParamPan), 0.5f);
    e.close();
}

// A parameter change and what the panel must show for it. The tag decides which fields count: with
// a menu tag it is `current`, with 0 it is `display` together with the knob's position.
struct ShowCase {
    int parameter;
    float value;
    int tag;             // menu tag, or 0 for a knob or display check
    int current;         // menu current (without separators)
    const char* display; // display text, or null
};

TEST(Panel, ParameterChangesMoveTheirControls)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    // The order matters: the rows for 0.75 and for not-a-number expect the entry that the
    // preceding row selected. A value is scaled by the last step and rounded: poly 0.5 gives 0.5 *
    // 7 = 3.5 and so entry 4, while type 0.75 gives 0.75 * 2 = 1.5 and so step 2, which its menu
    // does not hold. In the displays, pan 64/127 is step 64 minus 64, hence 0.
    const ShowCase cases[] = {
        {kParamPoly, 0.5f, kTagPoly, 4, nullptr},
        {kParamKey, 0.5f, kTagKey, 24, nullptr},
        {kParamKey, 1.0f, kTagKey, 48, nullptr},
        {kParamKey, 0.0f, kTagKey, 0, nullptr},
        {kParamBendRange, 1.0f, kTagBend, 24, nullptr},
        {kParamType, 0.5f, kTagType, 1, nullptr},
        // 0.75 gives 2, beyond the two entries: the menu keeps its entry.
        {kParamType, 0.75f, kTagType, 1, nullptr},
        {kParamOscillatorMode, 1.0f / 3.0f, kTagOscillator, 1, nullptr},
        {kParamAmpMode, 0.0f, kTagAmplifier, 0, nullptr},
        {kParamFilterMode, 0.5f, kTagFilter, 2, nullptr},
        // Not a number: nothing moves.
        {kParamFilterMode, std::nanf(""), kTagFilter, 2, nullptr},
        {kParamPan, 64.0f / 127.0f, 0, 0, "0"},
        {kParamPan, 0.0f, 0, 0, "-64"},
        {kParamTune, 0.5f, 0, 0, "0.0"},
        {kParamTune, 0.0f, 0, 0, "-100.0"},
        {kParamVolume, 1.0f, 0, 0, "127"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.parameter << " = " << c.value);
        e.rig.set(c.parameter, c.value);
        e.idle();
        if (c.tag != 0) {
            EXPECT_EQ(e.editor->optionMenu(c.tag)->getCurrent(nullptr, false), c.current);
        } else {
            // The knob and its display are separate views fed by the same parameter, so both are
            // checked after the one idle call.
            EXPECT_FLOAT_EQ(e.editor->knob(c.parameter)->getValue(), c.value);
            EXPECT_EQ(EditorRig::shown(e.editor->display(c.parameter)), c.display);
        }
    }
    // Knob-only parameters.
    for (const int p : {96, 97, 98, 99, 100, 106, 107, 108}) {
        // 0.25 moves each knob away from the middle, so that a knob left untouched there could not
        // pass.
        e.rig.set(p, 0.25f);
        e.idle();
        EXPECT_FLOAT_EQ(e.editor->knob(p)->getValue(), 0.25f) << p;
    }
    // Parameters without a control change nothing on the panel.
    const gui::FrameBuffer before = e.picture();
    // The reference picture is taken once and all these parameters change before the comparison,
    // so a difference shows that one of them reached the panel but not which one.
    for (const int p : {85, 91, 92, 93, 94, 95, 101, 102, 103, 104, 105}) {
        e.rig.set(p, 0.9f);
        e.idle();
    }
    EXPECT_EQ(e.picture().width(), before.width());
    // The pixels are counted instead of stopping at the first difference, so that a failure tells
    // how much of the panel changed.
    int differing = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            differing += before.at(x, y) != e.frame()->getFrameBuffer().at(x, y);
    EXPECT_EQ(differing, 0);
    e.close();
}

// The "Ignore Bank Select" mark shows parameter 1 whoever changes it: the host, a restored
// chunk, a page shown meanwhile; and a click after any of them turns the parameter to the
// opposite of what the mark showed.
TEST(Panel, TheIgnoreBankMarkFollowsTheParameterFromEverywhere)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    gui::COptionMenu* setup = e.editor->setupMenu();
    // Two saved states are prepared, one with the parameter at 0 and one with it at 1, for the
    // restore cases below. The parameter then returns to 0 and the panel idles, so that the cases
    // start from an unmarked entry.
    const std::vector<std::uint8_t> off = e.rig.getChunk();
    e.rig.set(kParamIgnoreBank, 1.0f);
    const std::vector<std::uint8_t> on = e.rig.getChunk();
    e.rig.set(kParamIgnoreBank, 0.0f);
    e.idle();
    ASSERT_FALSE(setup->isCheckEntry(kSetupIgnoreBank));

    // Each route to the parameter is wrapped in a function, so the same checks run after every one
    // of them.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool shown;
    };
    const Case cases[] = {
        {"the host turns it on", [&] { e.rig.set(kParamIgnoreBank, 1.0f); }, true},
        {"a value below 1 is off", [&] { e.rig.set(kParamIgnoreBank, 0.99f); }, false},
        {"a host thread turns it on", [&] { e.rig.hostSet(kParamIgnoreBank, 1.0f); }, true},
        {"a restore turns it off", [&] { e.rig.setChunk(off); }, false},
        {"a restore turns it on", [&] { e.rig.setChunk(on); }, true},
        {"the host turns it off under the about page",
         [&] {
             // The first idle call brings up the about page, so the parameter changes while the
             // panel is not the page shown. The second lets the editor handle that change there,
             // before the panel is asked for again.
             e.choose(e.editor->helpMenu(), kHelpAbout);
             e.idle();
             e.rig.set(kParamIgnoreBank, 0.0f);
             e.idle();
             e.editor->requestPage(kPagePanel);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        e.idle(2);
        EXPECT_EQ(setup->isCheckEntry(kSetupIgnoreBank), c.shown);
        // The click does the opposite of what the mark shows, and the mark follows.
        e.choose(setup, kSetupIgnoreBank);
        // The click goes by the mark and not by the stored number: after 0.99 the entry is
        // unmarked, so the click has to write 1.
        EXPECT_EQ(e.rig.get(kParamIgnoreBank), c.shown ? 0.0f : 1.0f);
        EXPECT_EQ(setup->isCheckEntry(kSetupIgnoreBank), !c.shown);
        // The mark is checked right after the click and once more after an idle call, because the
        // parameter's own change comes back to the panel and must not turn the mark round again.
        e.idle();
        EXPECT_EQ(setup->isCheckEntry(kSetupIgnoreBank), !c.shown);
    }
    // Reopened, the mark is read from the parameter again.
    e.rig.set(kParamIgnoreBank, 1.0f);
    // The editor closes without an idle call after the change, so the mark cannot have been
    // updated beforehand. The menu is then fetched anew, as `setup` was taken from the earlier
    // opening.
    e.close();
    ASSERT_TRUE(e.open());
    e.idle();
    EXPECT_TRUE(e.editor->setupMenu()->isCheckEntry(kSetupIgnoreBank));
    e.close();
}

TEST(Panel, SetupMenuPresetsAndTheIgnoreBankSwitch)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    gui::COptionMenu* setup = e.editor->setupMenu();
    // Each preset writes several mode parameters at once. Their menus follow at the next idle
    // call, which is why the texts are read only after it.
    e.choose(setup, kSetupFullPerformance);
    e.idle();
    EXPECT_EQ(EditorRig::current(e.editor->optionMenu(kTagOscillator)), "EG + LFO");
    EXPECT_EQ(EditorRig::current(e.editor->optionMenu(kTagAmplifier)), "EG + LFO");
    EXPECT_EQ(EditorRig::current(e.editor->optionMenu(kTagFilter)), "EG + LFO");
    e.choose(setup, kSetupLightPerformance);
    e.idle();
    EXPECT_EQ(EditorRig::current(e.editor->optionMenu(kTagOscillator)), "fixed");
    EXPECT_EQ(EditorRig::current(e.editor->optionMenu(kTagAmplifier)), "EG");
    EXPECT_EQ(EditorRig::current(e.editor->optionMenu(kTagFilter)), "off");
    // Presets are commands, not states: they leave no check mark on any entry, and the menu goes
    // back to its title at index 0.
    for (int entry = 0; entry < setup->getNbEntries(); ++entry)
        EXPECT_FALSE(setup->isCheckEntry(entry)) << entry;
    EXPECT_EQ(setup->getCurrent(), 0);

    // A reset entry together with the parameters it must return to the middle.
    struct Reset {
        int entry;
        std::vector<int> parameters;
    };
    for (const Reset& r :
         {Reset{kSetupResetEnvelope, {98, 99, 100}}, Reset{kSetupResetFilter, {96, 97}},
          Reset{kSetupResetVibrato, {106, 107, 108}}}) {
        for (int p : r.parameters)
            e.rig.set(p, 0.9f);
        e.choose(setup, r.entry);
        // The parameters are read before any idle call, so the reset has to act within the choice
        // itself. Exact comparison works because 0.5 has an exact binary form.
        for (int p : r.parameters)
            EXPECT_EQ(e.rig.get(p), 0.5f) << p;
        EXPECT_FALSE(setup->isCheckEntry(r.entry));
        e.idle();
        // The knob follows only after the idle call. The first parameter stands for its whole
        // group here, since the loop above has already checked the values one by one.
        EXPECT_FLOAT_EQ(e.editor->knob(r.parameters[0])->getValue(), 0.5f);
    }

    // "Ignore Bank Select" twice returns the parameter and the mark to where they were.
    EXPECT_EQ(e.rig.get(kParamIgnoreBank), 0.0f);
    // Unlike the presets and resets, this entry is a switch and keeps its mark; parameter and mark
    // are compared after each click so that they cannot drift apart.
    e.choose(setup, kSetupIgnoreBank);
    EXPECT_EQ(e.rig.get(kParamIgnoreBank), 1.0f);
    EXPECT_TRUE(setup->isCheckEntry(kSetupIgnoreBank));
    e.choose(setup, kSetupIgnoreBank);
    EXPECT_EQ(e.rig.get(kParamIgnoreBank), 0.0f);
    EXPECT_FALSE(setup->isCheckEntry(kSetupIgnoreBank));
    EXPECT_EQ(setup->getCurrent(), 0);

    // The mark is read from the parameter at open.
    e.rig.set(kParamIgnoreBank, 1.0f);
    // No idle call runs between the change and the close, nor after the reopening, so opening the
    // editor has to set the mark by itself.
    e.close();
    ASSERT_TRUE(e.open());
    EXPECT_TRUE(e.editor->setupMenu()->isCheckEntry(kSetupIgnoreBank));
    e.close();
}

TEST(Panel, HelpOpensTheMakersPageAndEditDoesNothing)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.choose(e.editor->helpMenu(), kHelpMaker);
    // The rig records the pages in `openedPages`. Comparing the whole list also requires that the
    // choice opens the page exactly once.
    EXPECT_EQ(openedPages, std::vector<std::string>{"https://velumra.example/kv-9/"});
    EXPECT_EQ(e.editor->helpMenu()->getCurrent(), 0);
    // Only the about entry may switch pages; this one has to leave the panel in place.
    EXPECT_EQ(e.editor->getPageRequested(), kPagePanel);
    // Three parameters serve as a sample for the claim that the Edit menu writes nothing. They are
    // read before the choice and compared exactly afterwards.
    const float values[] = {e.rig.get(0), e.rig.get(19), e.rig.get(89)};
    e.choose(e.editor->editMenu(), 0);
    EXPECT_EQ(e.editor->editMenu()->getCurrent(), 0);
    EXPECT_EQ(e.rig.get(0), values[0]);
    EXPECT_EQ(e.rig.get(19), values[1]);
    EXPECT_EQ(e.rig.get(89), values[2]);
    e.close();
}

TEST(Panel, TheAboutPageShowsTheVersionFromThePluginsVstVersion)
{
    char text[64];
    // The first two digits of the number become the version: 2300 reads as 2.3 and 2400 as 2.4.
    // The rest of the text stays the same, and its 34 characters fit the buffer with room for the
    // terminator.
    AboutPage::versionText(2300, text, sizeof text);
    EXPECT_STREQ(text, "Version 2.0.2 (VST 2.3/VSTGUI 2.2)");
    AboutPage::versionText(2400, text, sizeof text);
    EXPECT_STREQ(text, "Version 2.0.2 (VST 2.4/VSTGUI 2.2)");

    EditorRig e; // the host of the rig answers 2400 to audioMasterVersion
    // The plug-in is not started in this test, and the about page is never requested: its label
    // and layout must be ready as soon as the editor is open.
    ASSERT_TRUE(e.open());
    // The label has to say 2.3 although the host answers 2400, which shows that the host's version
    // does not reach the text.
    EXPECT_STREQ(e.editor->aboutPage()->getVersionLabel()->getText(),
                 "Version 2.0.2 (VST 2.3/VSTGUI 2.2)");
    EXPECT_EQ(e.editor->aboutPage()->getContainer()->getViewSize(), gui::CRect(0, 0, 380, 212));
    EXPECT_EQ(e.editor->aboutPage()->getOkButton()->getViewSize(), gui::CRect(297, 188, 357, 202));
    e.close();
}

} // namespace
} // namespace kv9::test
