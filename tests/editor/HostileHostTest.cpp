// The editor as a careless or hostile host drives it: editor opcodes in orders no well-behaved
// host sends, keys and wheel distances of every kind, parameter values outside 0..1 (not a
// number, infinite), scale changes, and banks at the limits of the bank and program menus.
#include "EditorRig.h"

#include <cmath>
#include <limits>

#include "AllocationCounter.h"
#include "gui/CAnimKnob.h"
#include "gui/COptionMenu.h"

namespace kv9::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One host call of a sequence.
enum class Call { getRect, open, close, idle, key, keyUp, wheel, resume, suspend };

struct OrderCase {
    const char* what;
    std::vector<Call> calls;
    bool openAtEnd;
};

TEST(HostileHost, EditorOpcodesInAnyOrderLeaveAConsistentEditor)
{
    using C = Call;
    const OrderCase cases[] = {
        {"rect before open, suspended", {C::getRect, C::getRect, C::open}, true},
        {"open before the first resume", {C::open, C::idle, C::resume, C::idle}, true},
        {"open twice", {C::resume, C::open, C::open, C::idle}, true},
        {"close without open, twice", {C::close, C::close, C::idle}, false},
        {"closed: idle, keys, wheel", {C::idle, C::key, C::keyUp, C::wheel, C::getRect}, false},
        {"open, suspend, close, open", {C::resume, C::open, C::suspend, C::close, C::open}, true},
        {"close twice after open", {C::resume, C::open, C::close, C::close, C::idle}, false},
        {"open while suspended twice", {C::suspend, C::open, C::suspend, C::open, C::idle}, true},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        EditorRig e;
        for (const Call call : c.calls) {
            switch (call) {
            case C::getRect: {
                const vst::ERect r = e.rect();
                EXPECT_EQ(r.right - r.left, 380);
                EXPECT_EQ(r.bottom - r.top, 212);
                break;
            }
            case C::open:
                EXPECT_TRUE(e.open());
                break;
            case C::close:
                e.close();
                break;
            case C::idle:
                e.idle();
                break;
            case C::key:
                e.key('u', vst::MODIFIER_SHIFT);
                break;
            case C::keyUp:
                e.key('u', vst::MODIFIER_SHIFT, false);
                break;
            case C::wheel:
                e.wheel(1.0f);
                break;
            case C::resume:
                e.resume();
                break;
            case C::suspend:
                e.suspend();
                break;
            }
        }
        EXPECT_EQ(e.editor->isOpen(), c.openAtEnd);
        EXPECT_EQ(e.frame() != nullptr, c.openAtEnd);
        if (c.openAtEnd) {
            e.idle();
            const int expected = e.rig.plugin->active.load() != 0 ? kPagePanel : kPageStandby;
            EXPECT_EQ(e.editor->getPageShown(), expected);
            EXPECT_NE(e.editor->programMenu(), nullptr);
        }
        // A key or the wheel with the window closed is not taken and changes nothing.
        e.close();
        const float program = e.rig.get(kParamProgram);
        EXPECT_EQ(e.key('u', vst::MODIFIER_SHIFT), 0);
        EXPECT_EQ(e.wheel(-1.0f), 0);
        EXPECT_EQ(e.rig.get(kParamProgram), program);
    }
}

TEST(HostileHost, NullAndGarbagePointersOfTheEditorOpcodes)
{
    EditorRig e;
    e.rig.start();
    // A null parent, a null rectangle pointer: refused, nothing opened.
    EXPECT_EQ(e.rig.dispatch(vst::effEditOpen, 0, 0, nullptr), 0);
    EXPECT_FALSE(e.editor->isOpen());
    EXPECT_EQ(e.rig.dispatch(vst::effEditGetRect, 0, 0, nullptr), 0);
    // Keys and idle carry no pointer; whatever the host leaves in it is ignored.
    int garbage = 0x5a5a5a5a;
    ASSERT_TRUE(e.open());
    e.rig.dispatch(vst::effEditIdle, 0, 0, &garbage);
    e.rig.dispatch(vst::effEditKeyDown, 'u', 0, &garbage, float(vst::MODIFIER_SHIFT));
    EXPECT_EQ(garbage, 0x5a5a5a5a);
    e.close();
}

// Every key with every modifier combination, with the window open and closed: the program
// moves only for Shift with U, D, A or E, and by the right step.
TEST(HostileHost, KeysWithEveryModifier)
{
    EditorRig e;
    e.rig.start();
    e.load(programBankFile("hostile-keys.sf2"));
    ASSERT_TRUE(e.open());
    e.idle(2);
    struct KeyCase {
        int character;
        int step;
    };
    const KeyCase keys[] = {{'u', 1},  {'U', 1}, {'d', -1}, {'D', -1}, {'a', -10},
                            {'e', 10}, {'x', 0}, {0, 0},    {255, 0},  {-1, 0}};
    // Modifier words as the host passes them in `opt`, garbage included.
    const float modifiers[] = {0.0f,  1.0f,   2.0f,   3.0f,  4.0f, 7.0f, 8.0f,
                               15.0f, 255.0f, 256.0f, -1.0f, kNaN, kInf, 1e9f};
    for (const float modifier : modifiers)
        for (const KeyCase& k : keys) {
            SCOPED_TRACE(std::to_string(k.character) + " with " + std::to_string(modifier));
            e.rig.set(kParamProgram, 64.0f / 127.0f);
            e.idle();
            const bool shift = std::isfinite(modifier) && modifier >= 0.0f && modifier <= 255.0f &&
                               (int(modifier) & vst::MODIFIER_SHIFT) != 0;
            const int step = shift ? k.step : 0;
            const vst::intptr used =
                e.rig.dispatch(vst::effEditKeyDown, k.character, 0, nullptr, modifier);
            EXPECT_EQ(used != 0, step != 0);
            EXPECT_EQ(std::lround(e.rig.get(kParamProgram) * 127.0f), 64 + step);
            // The release is the same keystroke: taken when the press was, and no second step.
            const vst::intptr released =
                e.rig.dispatch(vst::effEditKeyUp, k.character, 0, nullptr, modifier);
            EXPECT_EQ(released != 0, step != 0);
            EXPECT_EQ(std::lround(e.rig.get(kParamProgram) * 127.0f), 64 + step);
        }
    // With the window closed no key is taken.
    e.close();
    for (const float modifier : modifiers)
        for (const KeyCase& k : keys) {
            EXPECT_EQ(e.rig.dispatch(vst::effEditKeyDown, k.character, 0, nullptr, modifier), 0);
            EXPECT_EQ(e.rig.dispatch(vst::effEditKeyUp, k.character, 0, nullptr, modifier), 0);
        }
    EXPECT_EQ(std::lround(e.rig.get(kParamProgram) * 127.0f), 64);
}

TEST(HostileHost, WheelDistancesOfEveryKind)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    struct WheelCase {
        float distance;
        int step;
    };
    const WheelCase cases[] = {{1.0f, -1},   {-1.0f, 1}, {0.5f, -1}, {-120.0f, 1},
                               {1e-30f, -1}, {-0.0f, 0}, {0.0f, 0},  {kNaN, 0},
                               {kInf, -1},   {-kInf, 1}, {3e38f, -1}};
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.distance);
        e.rig.set(kParamProgram, 64.0f / 127.0f);
        e.idle();
        EXPECT_EQ(e.wheel(c.distance), 1);
        EXPECT_EQ(std::lround(e.rig.get(kParamProgram) * 127.0f), 64 + c.step);
    }
    e.close();
}

// Values a host may send for every parameter the panel shows: no control takes an index out of
// range, the knobs show a frame of their strip, and each control still answers the mouse.
TEST(HostileHost, ParameterValuesOutsideTheRangeForEveryShownControl)
{
    const int shown[] = {kParamPoly,           kParamTune,         kParamKey,
                         kParamVolume,         kParamPan,          kParamType,
                         kParamBank,           kParamBankLsb,      kParamProgram,
                         kParamBendRange,      kParamCutoff,       kParamResonance,
                         kParamAttack,         kParamDecay,        kParamRelease,
                         kParamVibratoRate,    kParamVibratoDepth, kParamVibratoDelay,
                         kParamOscillatorMode, kParamAmpMode,      kParamFilterMode,
                         kParamIgnoreBank,     kParamFile};
    struct ValueCase {
        float value;
        int knobFrame; // the frame a knob shows
    };
    const ValueCase values[] = {
        {-1.0f, 0}, {2.0f, kKnobFrames - 1},  {kNaN, 0},   {kInf, kKnobFrames - 1},
        {-kInf, 0}, {1e30f, kKnobFrames - 1}, {-1e30f, 0}, {-0.0f, 0}};
    EditorRig e;
    e.rig.start();
    e.load(programBankFile("hostile-values.sf2"));
    ASSERT_TRUE(e.open());
    e.idle(2);
    for (const ValueCase& v : values) {
        SCOPED_TRACE(v.value);
        for (const int index : shown)
            e.rig.set(index, v.value);
        e.idle(2);
        e.picture();
        for (const int index : shown) {
            SCOPED_TRACE(index);
            if (gui::CAnimKnob* k = e.editor->knob(index)) {
                EXPECT_EQ(k->frameIndex(k->getValue()), v.knobFrame);
                // The knob still turns from what it shows: up, then down past the start, so
                // it moves from either end of its range.
                const KnobLayout* layout = nullptr;
                for (const KnobLayout& knob : kKnobs)
                    if (knob.parameter == index) layout = &knob;
                ASSERT_NE(layout, nullptr);
                const int x = (layout->rect.left + layout->rect.right) / 2;
                const int y = (layout->rect.top + layout->rect.bottom) / 2;
                e.press(x, y);
                e.frame()->onMouseMove(EditorRig::at(x, y - 20));
                e.frame()->onMouseMove(EditorRig::at(x, y + 20));
                e.release(x, y + 20);
                const float now = e.rig.get(index);
                EXPECT_TRUE(std::isfinite(now));
                EXPECT_GE(now, 0.0f);
                EXPECT_LE(now, 1.0f);
                e.rig.set(index, v.value);
            }
        }
        for (int tag = kTagProgram; tag <= kTagFileField + 1; ++tag)
            if (gui::COptionMenu* menu = e.editor->optionMenu(tag)) {
                EXPECT_LT(menu->getCurrent(nullptr, true), menu->getNbEntries());
            }
    }
    for (const int index : shown)
        e.rig.set(index, 0.5f);
    e.idle(2);
    EXPECT_EQ(e.editor->knob(kParamVolume)->frameIndex(e.editor->knob(kParamVolume)->getValue()),
              kKnobFrames / 2);
    e.close();
}

TEST(HostileHost, ContentScaleTwoThenOneOpenAndClosed)
{
    const vst::int32 index = vst::fourCC('P', 'r', 'e', 'S');
    const vst::intptr value = vst::fourCC('A', 'e', 'C', 's');
    struct ScaleCase {
        bool open;
        float first, second;
        int width;
    };
    const ScaleCase cases[] = {{false, 2.0f, 1.0f, 380},
                               {true, 2.0f, 1.0f, 380},
                               {true, 1.0f, 2.0f, 760},
                               {false, 1.0f, 2.0f, 760},
                               {true, 2.0f, 2.0f, 760}};
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.open) + " " + std::to_string(c.first) + " " +
                     std::to_string(c.second));
        EditorRig e;
        e.rig.start();
        if (c.open) {
            ASSERT_TRUE(e.open());
        }
        e.rig.dispatch(vst::effVendorSpecific, index, value, nullptr, c.first);
        e.idle();
        e.rig.dispatch(vst::effVendorSpecific, index, value, nullptr, c.second);
        e.idle();
        EXPECT_EQ(e.rect().right - e.rect().left, c.width);
        if (!c.open) {
            ASSERT_TRUE(e.open());
        }
        EXPECT_EQ(e.frame()->getFrameBuffer().width(), c.width);
        EXPECT_EQ(e.picture().height(), c.width * 212 / 380);
        // The mouse still lands in panel coordinates: the Help menu at its place.
        e.choose(e.editor->helpMenu(), kHelpAbout);
        e.idle();
        EXPECT_EQ(e.editor->getPageShown(), kPageAbout);
        e.close();
    }
}

// A bank with all 128 melodic programs in bank 0, and program 0 in every bank 0 to 127.
std::string fullBankFile(const std::string& name)
{
    SoundFontBuilder b;
    const int s = b.addSample({.name = "tone", .data = sine(440.0, 44100, 2205)});
    const int i = b.addInstrument({.name = "tone", .zones = {{.sample = s}}});
    for (int program = 0; program < 128; ++program)
        b.addPreset({.name = "Preset" + std::to_string(program),
                     .program = std::uint16_t(program),
                     .zones = {{.instrument = i}}});
    for (int bank = 1; bank < 128; ++bank)
        b.addPreset({.name = "Bank" + std::to_string(bank),
                     .bank = std::uint16_t(bank),
                     .zones = {{.instrument = i}}});
    return b.writeTemp(name);
}

TEST(HostileHost, BankAndProgramMenusAtTheirLimits)
{
    ScriptedDialogs dialogs;
    EditorRig e;
    e.rig.start();
    e.load(fullBankFile("hostile-full.sf2"));
    ASSERT_TRUE(e.open());
    e.idle(2);
    gui::COptionMenu* list = e.editor->programMenu();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(e.editor->programEntryCount(), 128);
    EXPECT_EQ(list->getNbEntries(), 128);
    EXPECT_EQ(EditorRig::text(list, 127), "127: Preset127");

    // Program 127 and the step beyond it.
    e.rig.set(kParamProgram, 1.0f);
    e.idle();
    EXPECT_EQ(list->getCurrent(), 127);
    EXPECT_EQ(e.key('u', vst::MODIFIER_SHIFT), 1);
    EXPECT_EQ(std::lround(e.rig.get(kParamProgram) * 127.0f), 127);

    // Program 0, then bank steps up through every bank to 127 and no further.
    e.rig.set(kParamProgram, 0.0f);
    e.idle();
    for (int bank = 1; bank <= 128; ++bank) {
        e.clickAt(kButtons[1].rect); // up arrow
        e.idle();
    }
    EXPECT_EQ(std::lround(e.rig.get(kParamBank) * 127.0f), 127);
    EXPECT_EQ(e.editor->bankMenu()->getCurrent(), 127);
    // The bank's one program, with the entry shown before the change kept below a separator.
    EXPECT_EQ(e.editor->programEntryCount(), 1);
    EXPECT_EQ(EditorRig::text(list, 0), "0: Bank127");
    // Both long menus open as pop-ups that fit their entries.
    for (gui::COptionMenu* menu : {e.editor->bankMenu(), list}) {
        e.frame()->openMenu(menu);
        ASSERT_NE(e.frame()->getOpenPopup(), nullptr);
        e.frame()->closePopup();
        e.idle();
    }
    e.close();
}

// Two hundred opens and closes, some with a pop-up open or the about page up: after the first
// cycle every allocation of a cycle is given back within it.
TEST(HostileHost, OpeningAndClosingTwoHundredTimesKeepsNoMemory)
{
    EditorRig e;
    e.rig.start();
    e.load(programBankFile("hostile-cycles.sf2"));
    auto cycle = [&e](int n) {
        ASSERT_TRUE(e.open());
        e.idle(2);
        if (n % 3 == 1) e.click(160, 160); // the bank menu's pop-up
        if (n % 3 == 2) {
            e.choose(e.editor->helpMenu(), kHelpAbout);
            e.idle();
        }
        e.picture();
        e.close();
    };
    cycle(0);
    AllocationCounter counter;
    for (int n = 1; n < 200; ++n)
        cycle(n);
    EXPECT_GT(counter.allocations(), 0);
    EXPECT_EQ(counter.allocations(), counter.deallocations());
}

} // namespace
} // namespace kv9::test
