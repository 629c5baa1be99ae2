// The program list: entries named by the bank's presets for the part's type, bank and slot, the
// extra entry below a separator for a program the list lacks, the program and bank steps from
// the buttons, the keys and the wheel, and readable entries from broken preset names.
#include "EditorRig.h"

#include <functional>

#include "gui/PopupMenu.h"

namespace kv9::test {
namespace {

using Entries = std::vector<std::string>;

class ProgramList : public ::testing::Test {
protected:
    void SetUp() override
    {
        e.rig.start();
        e.load(programBankFile("program-list.sf2"));
        ASSERT_TRUE(e.open());
        e.idle(2); // the rebuild, then the selection
    }
    void TearDown() override { e.close(); }

    int program() { return int(e.rig.get(kParamProgram) * 127.0f + 0.5f); }
    int bank() { return int(e.rig.get(kParamBank) * 127.0f + 0.5f); }
    gui::COptionMenu* list() { return e.editor->programMenu(); }

    EditorRig e;
};

TEST_F(ProgramList, EntriesNameThePresetsOfTheBankAndSelectTheProgram)
{
    EXPECT_EQ(EditorRig::entries(list()), (Entries{"0: Piano", "5: Bass", "7: Pad"}));
    EXPECT_EQ(e.editor->programEntryCount(), 3);
    EXPECT_EQ(EditorRig::current(list()), "0: Piano");
    EXPECT_EQ(e.editor->entryOfProgram(5), 1);
    EXPECT_EQ(e.editor->entryOfProgram(6), -1);
    EXPECT_EQ(e.editor->programOfEntry(2), 7);
    EXPECT_EQ(EditorRig::current(e.editor->bankMenu()), "0");
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), "0: program-list.sf2");

    // Program 5 selects the second entry.
    e.rig.set(kParamProgram, 5.0f / 127.0f);
    e.idle();
    EXPECT_EQ(list()->getCurrent(nullptr, false), 1);
    // Program 6 is not in the bank: an extra entry below a separator.
    e.rig.set(kParamProgram, 6.0f / 127.0f);
    e.idle();
    EXPECT_EQ(EditorRig::entries(list()),
              (Entries{"0: Piano", "5: Bass", "7: Pad", "-", "6: -----"}));
    EXPECT_EQ(list()->getCurrent(nullptr, false), 3);
    // Program 9 reuses the extra entry; program 7 removes the pair again.
    e.rig.set(kParamProgram, 9.0f / 127.0f);
    e.idle();
    EXPECT_EQ(EditorRig::entries(list()),
              (Entries{"0: Piano", "5: Bass", "7: Pad", "-", "9: -----"}));
    e.rig.set(kParamProgram, 7.0f / 127.0f);
    e.idle();
    EXPECT_EQ(EditorRig::entries(list()), (Entries{"0: Piano", "5: Bass", "7: Pad"}));
    EXPECT_EQ(EditorRig::current(list()), "7: Pad");
}

TEST_F(ProgramList, ChoosingAnEntrySendsItsProgramButTheExtraEntrySendsNothing)
{
    e.choose(list(), 2);
    EXPECT_EQ(program(), 7);
    e.idle();
    e.rig.set(kParamProgram, 6.0f / 127.0f);
    e.idle();
    e.choose(list(), 4); // "6: -----", separators counted
    EXPECT_EQ(program(), 6);
    e.rig.set(kParamProgram, 0.0f);
    e.idle();
    e.rig.set(kParamProgram, 6.0f / 127.0f);
    e.idle();
    const float before = e.rig.get(kParamProgram);
    e.choose(list(), 4);
    EXPECT_EQ(e.rig.get(kParamProgram), before);
}

TEST_F(ProgramList, StepsFromButtonsKeysAndTheWheelStayInsideTheProgramRange)
{
    struct Case {
        const char* what;
        int start;
        std::function<void()> act;
        int expected;
    };
    auto button = [this](int tag) {
        return [this, tag] {
            for (const ButtonLayout& b : kButtons)
                if (b.tag == tag) e.clickAt(b.rect);
        };
    };
    auto key = [this](int character, int modifiers) {
        return [this, character, modifiers] { e.key(character, modifiers); };
    };
    const Case cases[] = {
        {"plus", 5, button(kTagPlus), 6},
        {"minus", 5, button(kTagMinus), 4},
        {"left arrow", 25, button(kTagLeftArrow), 15},
        {"right arrow", 25, button(kTagRightArrow), 35},
        {"plus at 127", 127, button(kTagPlus), 127},
        {"left arrow at 0", 0, button(kTagLeftArrow), 0},
        {"right arrow at 120", 120, button(kTagRightArrow), 127},
        {"Shift+U", 10, key('u', vst::MODIFIER_SHIFT), 11},
        {"Shift+D", 10, key('d', vst::MODIFIER_SHIFT), 9},
        {"Shift+A", 10, key('a', vst::MODIFIER_SHIFT), 0},
        {"Shift+E", 10, key('e', vst::MODIFIER_SHIFT), 20},
        {"Shift+U typed as upper case", 10, key('U', vst::MODIFIER_SHIFT), 11},
        {"u without Shift", 10, key('u', 0), 10},
        {"Shift+X", 10, key('x', vst::MODIFIER_SHIFT), 10},
        {"wheel up", 10, [this] { e.wheel(1.0f); }, 9},
        {"wheel down", 10, [this] { e.wheel(-2.0f); }, 11},
        {"wheel nothing", 10, [this] { e.wheel(0.0f); }, 10},
        {"a key's release does not step again", 10,
         [this] { e.key('u', vst::MODIFIER_SHIFT, false); }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e.rig.set(kParamProgram, float(c.start) / 127.0f);
        e.idle();
        c.act();
        EXPECT_EQ(program(), c.expected);
    }
    // Answers: 1 for the four keys with Shift, 0 for any other key; the wheel 1.
    EXPECT_EQ(e.key('u', vst::MODIFIER_SHIFT), 1);
    EXPECT_EQ(e.key('u', 0), 0);
    EXPECT_EQ(e.key('u', vst::MODIFIER_SHIFT, false), 1); // the release is taken too
    EXPECT_EQ(e.key('u', 0, false), 0);
    EXPECT_EQ(e.wheel(0.0f), 1);
}

TEST_F(ProgramList, BankStepsSkipBanksWithoutTheProgram)
{
    gui::CKickButton* up = e.editor->button(kTagUpArrow);
    gui::CKickButton* down = e.editor->button(kTagDownArrow);
    ASSERT_NE(up, nullptr);
    auto pressUp = [&] { e.clickAt(kButtons[1].rect); };
    auto pressDown = [&] { e.clickAt(kButtons[0].rect); };
    EXPECT_EQ(up->getViewSize(), gui::CRect(289, 172, 303, 186));
    EXPECT_EQ(down->getViewSize(), gui::CRect(273, 172, 287, 186));

    // Program 5 is in banks 0 and 10: up from 3 skips 4 to 9.
    e.rig.set(kParamProgram, 5.0f / 127.0f);
    e.rig.set(kParamBank, 3.0f / 127.0f);
    e.idle(2);
    pressUp();
    EXPECT_EQ(bank(), 10);
    e.rig.render(256); // the bank and the program reach the channel
    e.idle(2);
    EXPECT_EQ(EditorRig::entries(list())[0], "5: Deep Bass");
    // No bank above 10 holds program 5: nothing changes.
    pressUp();
    EXPECT_EQ(bank(), 10);
    pressDown();
    EXPECT_EQ(bank(), 0);
    // Program 7 is only in bank 0.
    e.rig.set(kParamProgram, 7.0f / 127.0f);
    pressUp();
    EXPECT_EQ(bank(), 0);

    // "Ignore Bank Select" on, or a drum part: the arrows do nothing.
    e.rig.set(kParamProgram, 5.0f / 127.0f);
    e.rig.set(kParamIgnoreBank, 1.0f);
    pressUp();
    EXPECT_EQ(bank(), 0);
    e.rig.set(kParamIgnoreBank, 0.0f);
    e.rig.set(kParamType, 0.5f);
    pressUp();
    EXPECT_EQ(bank(), 0);
    e.rig.set(kParamType, 0.0f);
    pressUp();
    EXPECT_EQ(bank(), 10);
}

TEST_F(ProgramList, ABankChangeKeepsTheEntryShownBelowASeparatorUntilTheProgramIsReported)
{
    e.rig.set(kParamProgram, 5.0f / 127.0f);
    e.idle();
    e.choose(e.editor->bankMenu(), 10);
    EXPECT_EQ(bank(), 10);
    e.idle();
    EXPECT_EQ(EditorRig::entries(list()), (Entries{"5: Deep Bass", "-", "5: Bass"}));
    EXPECT_EQ(EditorRig::current(list()), "5: Bass");
    e.rig.set(kParamProgram, 5.0f / 127.0f);
    e.idle();
    EXPECT_EQ(EditorRig::entries(list()), (Entries{"5: Deep Bass"}));
    EXPECT_EQ(EditorRig::current(list()), "5: Deep Bass");
}

TEST_F(ProgramList, TheTypeChangesThePresetSetAndARebuildPrecedesTheSelection)
{
    e.choose(e.editor->optionMenu(kTagType), 1);
    EXPECT_EQ(e.rig.get(kParamType), 0.5f);
    e.idle();
    EXPECT_EQ(EditorRig::entries(list()), (Entries{"0: Kit", "25: Brush Kit"}));
    EXPECT_EQ(list()->getCurrent(), -1); // until the program is next reported

    // A rebuild and a sync requested together take two idle calls.
    e.rig.set(kParamType, 0.0f);
    e.rig.set(kParamProgram, 7.0f / 127.0f);
    e.idle();
    EXPECT_EQ(EditorRig::entries(list()), (Entries{"0: Piano", "5: Bass", "7: Pad"}));
    EXPECT_EQ(list()->getCurrent(), -1);
    EXPECT_TRUE(e.editor->pendingSelection());
    e.idle();
    EXPECT_EQ(EditorRig::current(list()), "7: Pad");
}

TEST_F(ProgramList, AnEmptySlotListsNothing)
{
    e.choose(e.editor->fileMenu(), kFileClose);
    EXPECT_EQ(e.rig.get(kParamFile), 0.0f);
    e.rig.render(256);
    e.idle(2);
    EXPECT_EQ(e.editor->programEntryCount(), 0);
    EXPECT_EQ(EditorRig::current(e.editor->fileField()), SoundFontEditor::kNoBankText);
    EXPECT_EQ(EditorRig::entries(list()), (Entries{"-", "0: -----"}));
}

TEST(ProgramListNames, BrokenPresetNamesGiveReadableEntries)
{
    SoundFontBuilder b;
    const int s = b.addSample({.name = "tone", .data = sine(440.0, 44100, 2205)});
    const int i = b.addInstrument({.name = "tone", .zones = {{.sample = s}}});
    auto preset = [&](const std::string& name, int program) {
        b.addPreset(
            {.name = name, .program = std::uint16_t(program), .zones = {{.instrument = i}}});
    };
    preset("", 1);                                   // empty
    preset("TwentyCharactersLong", 2);               // fills the field: no terminator
    preset(std::string("Ctl\x01\x1b[2J\x7f", 9), 3); // control characters
    preset("Caf\xc3\xa9 \xff\xfeOrgan", 4);          // not ASCII text
    preset(std::string("\0hidden", 7), 5);           // nothing before the terminator
    preset(std::string(20, '\xe9'), 6);              // twenty bytes, none of them ASCII
    EditorRig e;
    e.rig.start();
    e.load(b.writeTemp("broken-names.sf2"));
    ASSERT_TRUE(e.open());
    e.idle(2);
    // Valid UTF-8 stays; other bytes are Latin-1; controls are spaces; nothing is "(no name)".
    std::string twentyE;
    for (int k = 0; k < 20; ++k)
        twentyE += "\xc3\xa9";
    EXPECT_EQ(EditorRig::entries(e.editor->programMenu()),
              (Entries{"1: (no name)", "2: TwentyCharactersLong", "3: Ctl  [2J",
                       "4: Caf\xc3\x83\xc2\xa9 \xc3\xbf\xc3\xbeOrgan", "5: (no name)",
                       "6: " + twentyE, "-", "0: -----"}));
    e.close();
}

TEST(ProgramListNames, EntriesShowTheNameAsWritten)
{
    struct Case {
        std::string in, out;
    };
    for (const Case& c : {
             Case{"7: Pad", "7: Pad"},
             Case{"7: ", "7: (no name)"},
             Case{"7: \t\n\r", "7: (no name)"},
             Case{"7: Gr\xc3\xbc\xc3\x9f"
                  "e caf\xc3\xa9",
                  "7: Gr\xc3\xbc\xc3\x9f"
                  "e caf\xc3\xa9"},
             Case{"7: Gr\xfc\xdf"
                  "e caf\xe9",
                  "7: Gr\xc3\xbc\xc3\x9f"
                  "e caf\xc3\xa9"},
             Case{"7: a\x80z", "7: a z"}, // a lone continuation byte: Latin-1's C1 control
             Case{"7: Two\twords\n", "7: Two words"},
             Case{"12: ~ !", "12: ~ !"},
             Case{"-----", "-----"},
         }) {
        EXPECT_EQ(SoundFontEditor::readableEntry(c.in.c_str()), c.out) << c.in;
    }
}

} // namespace
} // namespace kv9::test

namespace kv9::test {
namespace {

// The mouse all the way: a click on the program field opens its pop-up, a click on an entry
// chooses it; Escape from the host's key events closes the pop-up without a choice.
TEST(ProgramListMouse, ThePopUpChoosesAProgramAndEscapeClosesIt)
{
    EditorRig e;
    e.rig.start();
    e.load(programBankFile("program-popup.sf2"));
    ASSERT_TRUE(e.open());
    e.idle(2);
    e.clickAt(kProgramRect);
    gui::PopupMenu* popup = e.frame()->getOpenPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isBrowser());
    EXPECT_EQ(popup->getNbItems(), 4);
    const gui::CRect item = popup->itemRect(2); // "0:7 Pad"
    const gui::MouseEvent at =
        EditorRig::at((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    popup->onMouseDown(at);
    popup->onMouseUp(at);
    EXPECT_EQ(int(e.rig.get(kParamProgram) * 127.0f + 0.5f), 7);
    e.idle(2);
    EXPECT_EQ(e.frame()->getOpenPopup(), nullptr);
    EXPECT_EQ(EditorRig::current(e.editor->programMenu()), "7: Pad");

    e.clickAt(kProgramRect);
    ASSERT_NE(e.frame()->getOpenPopup(), nullptr);
    EXPECT_EQ(e.rig.dispatch(vst::effEditKeyDown, 0, gui::VKEY_ESCAPE, nullptr, 0.0f), 1);
    // The release finds the pop-up closed and is no key of the panel.
    EXPECT_EQ(e.rig.dispatch(vst::effEditKeyUp, 0, gui::VKEY_ESCAPE, nullptr, 0.0f), 0);
    e.idle();
    EXPECT_EQ(e.frame()->getOpenPopup(), nullptr);
    EXPECT_EQ(int(e.rig.get(kParamProgram) * 127.0f + 0.5f), 7);
    e.close();
}

// The preset browser of the program field: every preset of the bank across its banks (the kits
// for a drum part), the part's own marked; choosing sends bank and program.
class PresetBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        e.rig.start();
        e.load(programBankFile("preset-browser.sf2"));
        ASSERT_TRUE(e.open());
        e.idle(2);
    }
    void TearDown() override { e.close(); }
    gui::PopupMenu* openBrowser()
    {
        e.clickAt(kProgramRect);
        gui::PopupMenu* popup = e.frame()->getOpenPopup();
        return popup != nullptr && popup->isBrowser() ? popup : nullptr;
    }
    static Entries texts(const gui::PopupMenu& popup)
    {
        Entries out;
        for (int i : popup.visibleItems())
            out.push_back(popup.itemText(i));
        return out;
    }
    int program() { return int(e.rig.get(kParamProgram) * 127.0f + 0.5f); }
    int bank() { return int(e.rig.get(kParamBank) * 127.0f + 0.5f); }
    void choose(gui::PopupMenu& popup, int item)
    {
        const gui::CRect r = popup.itemRect(item);
        ASSERT_FALSE(r.isEmpty());
        const gui::MouseEvent at = EditorRig::at(r.left + 20, (r.top + r.bottom) / 2);
        popup.onMouseDown(at);
        popup.onMouseUp(at);
    }

    EditorRig e;
};

TEST_F(PresetBrowser, ListsEveryBanksPresetsMarksTheCurrentAndSendsBankAndProgram)
{
    gui::PopupMenu* popup = openBrowser();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(texts(*popup), (Entries{"0:0 Piano", "0:5 Bass", "0:7 Pad", "10:5 Deep Bass"}));
    EXPECT_EQ(popup->getHighlight(), 0) << "the part's preset";

    choose(*popup, 3);
    EXPECT_EQ(bank(), 10);
    EXPECT_EQ(program(), 5);
    e.idle(3);
    EXPECT_EQ(EditorRig::current(e.editor->programMenu()), "5: Deep Bass");
    EXPECT_EQ(EditorRig::current(e.editor->bankMenu()), "10");

    // Open again: the new preset is the marked one; the same program of another bank changes
    // the bank alone.
    popup = openBrowser();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getHighlight(), 3);
    choose(*popup, 1);
    EXPECT_EQ(bank(), 0);
    EXPECT_EQ(program(), 5);
    e.idle(3);
    EXPECT_EQ(EditorRig::current(e.editor->programMenu()), "5: Bass");
}

TEST_F(PresetBrowser, TypingFromTheHostsKeysFindsAPresetAndReturnChoosesIt)
{
    gui::PopupMenu* popup = openBrowser();
    ASSERT_NE(popup, nullptr);
    for (char c : std::string("BASS"))
        EXPECT_EQ(e.key(c, 0), 1);
    // Hosts report the releases too: they type nothing.
    for (char c : std::string("BASS"))
        e.key(c, 0, false);
    EXPECT_EQ(popup->getFilter(), "BASS");
    EXPECT_EQ(texts(*popup), (Entries{"0:5 Bass", "10:5 Deep Bass"}));
    e.rig.dispatch(vst::effEditKeyDown, 0, gui::VKEY_DOWN, nullptr, 0.0f);
    e.rig.dispatch(vst::effEditKeyDown, 0, gui::VKEY_RETURN, nullptr, 0.0f);
    EXPECT_EQ(bank(), 10);
    EXPECT_EQ(program(), 5);
    e.idle();
    EXPECT_EQ(e.frame()->getOpenPopup(), nullptr);
}

TEST_F(PresetBrowser, ADrumPartListsTheKitsAndTheBankMenuMarksBanksWithPresets)
{
    gui::COptionMenu* banks = e.editor->bankMenu();
    for (int b = 0; b < 128; ++b)
        EXPECT_EQ(banks->isMarkedEntry(b), b == 0 || b == 10) << "bank " << b;

    e.rig.set(kParamType, 1.0f / 2.0f);
    e.idle(3);
    for (int b = 0; b < 128; ++b)
        EXPECT_EQ(banks->isMarkedEntry(b), b == 0) << "bank " << b << ": the kits are found there";
    gui::PopupMenu* popup = openBrowser();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(texts(*popup), (Entries{"128:0 Kit", "128:25 Brush Kit"}));
    choose(*popup, 1);
    EXPECT_EQ(program(), 25);
    EXPECT_EQ(bank(), 0);
    e.idle(3);
    EXPECT_EQ(EditorRig::current(e.editor->programMenu()), "25: Brush Kit");
}

TEST(PresetBrowserWithoutABank, TheProgramFieldOpensNothing)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle(2);
    e.clickAt(kProgramRect);
    EXPECT_EQ(e.frame()->getOpenPopup(), nullptr);
    e.close();
}

TEST_F(PresetBrowser, AProgramTheBankLacksStillShowsInTheField)
{
    e.rig.set(kParamProgram, 6.0f / 127.0f);
    e.idle(2);
    EXPECT_EQ(EditorRig::current(e.editor->programMenu()), "6: -----");
    gui::PopupMenu* popup = openBrowser();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getHighlight(), -1) << "nothing to mark";
    popup->onKeyDown(gui::KeyEvent{0, gui::VKEY_ESCAPE, 0});
    EXPECT_EQ(program(), 6);
}

} // namespace
} // namespace kv9::test
