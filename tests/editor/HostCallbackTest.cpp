// Every menu and control handler of the editor against a host that closes the editor, or closes
// it and opens it again, from inside a callback the handler makes (automation, the begin or end
// of an edit gesture). The handler runs to its end without touching what went; the editor then
// closes, reopens and shows the parameters as they are.
#include "EditorRig.h"

#include <functional>

#include "gui/CAnimKnob.h"
#include "gui/CKickButton.h"
#include "gui/COptionMenu.h"

namespace kv9::test {
namespace {

enum class Reaction { close, reopen };

struct HandlerCase {
    const char* what;
    std::function<void(EditorRig&)> act;
};

// A host that reacts once to the first callback of `opcodes` after arm().
class HostileReaction {
public:
    HostileReaction(EditorRig& e, Reaction reaction, std::vector<vst::int32> opcodes)
        : e(e), reaction(reaction), opcodes(std::move(opcodes))
    {
        rigHostReaction = [this](vst::int32 opcode, vst::int32) { react(opcode); };
    }
    ~HostileReaction() { rigHostReaction = nullptr; }
    HostileReaction(const HostileReaction&) = delete;
    HostileReaction& operator=(const HostileReaction&) = delete;

    void arm() { armed = true; }
    bool fired = false;

private:
    void react(vst::int32 opcode)
    {
        if (!armed || std::find(opcodes.begin(), opcodes.end(), opcode) == opcodes.end()) return;
        armed = false;
        fired = true;
        e.close();
        if (reaction == Reaction::reopen) {
            EXPECT_TRUE(e.open());
        }
    }

    EditorRig& e;
    Reaction reaction;
    std::vector<vst::int32> opcodes;
    bool armed = false;
};

// A control's change reported to the editor directly, as the toolkit reports it, but without
// the toolkit's own hold on the window: only the editor keeps the control alive.
void report(EditorRig& e, gui::CControl* control, float value)
{
    ASSERT_NE(control, nullptr);
    control->setValue(value);
    e.editor->valueChanged(nullptr, control);
}

std::vector<HandlerCase> handlerCases()
{
    std::vector<HandlerCase> cases;
    auto menu = [&](const char* what, int tag, int entry) {
        cases.push_back({what, [tag, entry](EditorRig& e) {
                             e.choose(e.editor->optionMenu(tag), entry);
                             e.idle(); // a recorded File menu choice runs here
                         }});
    };
    menu("poly", kTagPoly, 3);
    menu("key", kTagKey, 30);
    menu("bend", kTagBend, 12);
    menu("type", kTagType, 1);
    menu("oscillator", kTagOscillator, 2);
    menu("amplifier", kTagAmplifier, 0);
    menu("filter", kTagFilter, 3);
    menu("bank", kTagBank, 10);
    menu("file field", kTagFileField, 0);
    menu("program", kTagProgram, 1);
    menu("File > Open", kTagFileMenu, kFileOpen);
    menu("File > Close", kTagFileMenu, kFileClose);
    menu("File > a recent file", kTagFileMenu, kFileFirstRecent);
    menu("Edit", kTagEditMenu, 0);
    for (const int entry :
         {kSetupTitle, kSetupFullPerformance, kSetupLightPerformance, kSetupResetEnvelope,
          kSetupResetFilter, kSetupResetVibrato, kSetupIgnoreBank})
        menu("Setup", kTagSetupMenu, entry);
    menu("Help > maker", kTagHelpMenu, kHelpMaker);
    menu("Help > About", kTagHelpMenu, kHelpAbout);
    for (const ButtonLayout& button : kButtons)
        cases.push_back({"step button", [tag = button.tag](EditorRig& e) {
                             report(e, e.editor->button(tag), 1.0f);
                         }});
    for (const KnobLayout& knob : kKnobs)
        cases.push_back({"knob change", [p = knob.parameter](EditorRig& e) {
                             report(e, e.editor->knob(p), 0.3f);
                         }});
    cases.push_back({"knob drag with the mouse", [](EditorRig& e) {
                         // The frame the drag began in receives the whole drag.
                         gui::CFrame* frame = e.frame();
                         frame->remember();
                         frame->onMouseDown(EditorRig::at(210, 40));
                         frame->onMouseMove(EditorRig::at(210, 20));
                         frame->onMouseUp(EditorRig::at(210, 20));
                         frame->forget();
                     }});
    cases.push_back({"keys", [](EditorRig& e) {
                         e.key('u', vst::MODIFIER_SHIFT);
                         e.key('u', vst::MODIFIER_SHIFT, false);
                     }});
    cases.push_back({"wheel", [](EditorRig& e) { e.wheel(-1.0f); }});
    cases.push_back({"keys into the program pop-up", [](EditorRig& e) {
                         e.clickAt(kProgramRect);
                         ASSERT_NE(e.frame()->getOpenPopup(), nullptr);
                         e.rig.dispatch(vst::effEditKeyDown, 0, gui::VKEY_DOWN, nullptr, 0.0f);
                         e.rig.dispatch(vst::effEditKeyDown, 0, gui::VKEY_RETURN, nullptr, 0.0f);
                         e.rig.dispatch(vst::effEditKeyUp, 0, gui::VKEY_RETURN, nullptr, 0.0f);
                     }});
    cases.push_back({"about page OK", [](EditorRig& e) {
                         e.editor->requestPage(kPageAbout);
                         e.idle();
                         report(e, e.editor->aboutPage()->getOkButton(), 0.0f);
                     }});
    return cases;
}

// The panel shows the parameters as they are.
void expectPanelShowsParameters(EditorRig& e)
{
    for (const KnobLayout& knob : kKnobs)
        EXPECT_FLOAT_EQ(e.editor->knob(knob.parameter)->getValue(), e.rig.get(knob.parameter))
            << "knob " << knob.parameter;
    EXPECT_EQ(e.editor->setupMenu()->isCheckEntry(kSetupIgnoreBank),
              e.rig.get(kParamIgnoreBank) >= 1.0f);
    EXPECT_EQ(e.editor->fileMenu()->getCurrent(), 0);
    EXPECT_EQ(e.editor->setupMenu()->getCurrent(), 0);
    EXPECT_EQ(e.editor->helpMenu()->getCurrent(), 0);
}

TEST(HostCallbacks, EveryHandlerSurvivesAHostThatClosesOrRebuildsTheEditor)
{
    const std::string bank = programBankFile("host-callbacks.sf2");
    const std::string other = programBankFile("host-callbacks-other.sf2");
    const std::vector<HandlerCase> cases = handlerCases();
    struct Mode {
        const char* what;
        Reaction reaction;
        std::vector<vst::int32> opcodes;
    };
    const Mode modes[] = {
        {"closed in automation", Reaction::close, {vst::audioMasterAutomate}},
        {"rebuilt in automation", Reaction::reopen, {vst::audioMasterAutomate}},
        {"closed in an edit gesture",
         Reaction::close,
         {vst::audioMasterBeginEdit, vst::audioMasterEndEdit}},
        {"rebuilt in an edit gesture",
         Reaction::reopen,
         {vst::audioMasterBeginEdit, vst::audioMasterEndEdit}},
    };
    for (const Mode& mode : modes) {
        for (const HandlerCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << mode.what);
            ScriptedDialogs dialogs;
            dialogs.choices.push_back(other); // File > Open chooses this bank
            EditorRig e;
            e.rig.start();
            e.load(bank);
            e.rig.set(kParamProgram, 5.0f / 127.0f); // bank 10 holds it: the bank arrows move
            ASSERT_TRUE(e.open());
            e.idle(2);
            HostileReaction host(e, mode.reaction, mode.opcodes);
            host.arm();
            c.act(e);
            e.idle(2);
            const bool open = !host.fired || mode.reaction == Reaction::reopen;
            EXPECT_EQ(e.editor->isOpen(), open);
            EXPECT_EQ(e.frame() != nullptr, open);
            if (!open) {
                ASSERT_TRUE(e.open());
                e.idle(2);
            }
            e.editor->requestPage(kPagePanel);
            e.idle(2);
            expectPanelShowsParameters(e);
            e.close();
        }
    }
}

// Gestures stay paired at the host whatever closes the window in the middle of a drag.
TEST(HostCallbacks, EveryEditGestureEnds)
{
    struct Seen {
        int begins = 0;
        int ends = 0;
    } seen;
    rigHostReaction = [&](vst::int32 opcode, vst::int32) {
        seen.begins += opcode == vst::audioMasterBeginEdit;
        seen.ends += opcode == vst::audioMasterEndEdit;
    };
    {
        EditorRig e;
        e.rig.start();
        ASSERT_TRUE(e.open());
        e.idle();
        // The host closes the window between the press and the release.
        e.press(210, 40);
        EXPECT_EQ(seen.begins, 1);
        e.close();
        EXPECT_EQ(seen.ends, 1);
        // A second press while the first is held begins nothing more.
        ASSERT_TRUE(e.open());
        e.idle();
        e.press(210, 40);
        e.editor->controlBeginEdit(e.editor->knob(kParamCutoff));
        e.release(210, 40);
        EXPECT_EQ(seen.begins, 2);
        EXPECT_EQ(seen.ends, 2);
        e.close();
    }
    rigHostReaction = nullptr;
}

} // namespace
} // namespace kv9::test
