// The panel's menus and the plug-in's parameters must agree on every step: a menu entry k writes
// a value that the plug-in reads back as step k, shown by the host as the entry shows it, and a
// menu holds one entry per step the plug-in can select (the type menu offers two of its three:
// the second drum map is reached by automation only).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EditorRig.h"

namespace kv9::test {
namespace {

// The integer a text starts with, after any spaces and a sign.
int leadingNumber(const std::string& text)
{
    return std::atoi(text.c_str());
}

struct MenuCase {
    int tag;
    int parameter;
    int entries;     // what the menu offers
    bool sameNumber; // the host's display shows the number the entry shows
};

TEST(MenuSteps, EveryEntryWritesTheStepThePluginShows)
{
    EditorRig e;
    e.rig.start();
    ASSERT_TRUE(e.open());
    e.idle();
    const MenuCase cases[] = {
        {kTagPoly, kParamPoly, 8, true},          {kTagKey, kParamKey, 49, true},
        {kTagBend, kParamBendRange, 25, true},    {kTagBank, kParamBank, 128, true},
        {kTagType, kParamType, 2, false},         {kTagOscillator, kParamOscillatorMode, 4, false},
        {kTagAmplifier, kParamAmpMode, 2, false}, {kTagFilter, kParamFilterMode, 5, false},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag);
        gui::COptionMenu* menu = e.editor->optionMenu(c.tag);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->getNbEntries(), c.entries);
        for (int k = 0; k < c.entries; ++k) {
            e.choose(menu, k);
            const std::string shown = e.rig.display(c.parameter);
            if (c.sameNumber)
                EXPECT_EQ(leadingNumber(shown), leadingNumber(EditorRig::text(menu, k))) << k;
            else
                EXPECT_EQ(shown, std::to_string(k)) << k;
            // The value read back selects the same entry again.
            e.editor->setParameter(c.parameter, e.rig.get(c.parameter));
            e.idle();
            EXPECT_EQ(menu->getCurrent(nullptr, false), k);
        }
    }
    // Beyond the menus: the last step of each parameter is its value 1.
    e.choose(e.editor->optionMenu(kTagFilter), 4);
    EXPECT_FLOAT_EQ(e.rig.get(kParamFilterMode), 1.0f);
    e.choose(e.editor->optionMenu(kTagBend), 24);
    EXPECT_FLOAT_EQ(e.rig.get(kParamBendRange), 1.0f);
    e.close();
}

} // namespace
} // namespace kv9::test
