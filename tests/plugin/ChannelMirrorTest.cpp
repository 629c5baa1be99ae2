// The plug-in channel: "ignore bank", MIDI changes written back into the parameters (and not
// the plug-in's own changes), the program always, and activity shown on an editor.
#include "PluginRig.h"

namespace kv9::test {
namespace {

struct MirrorCase {
    const char* what;
    std::vector<std::array<std::uint8_t, 3>> midi;
    int parameter;
    float value;
};

TEST(ChannelMirror, MidiChangesReachTheParameters)
{
    const MirrorCase cases[] = {
        {"volume 100", {{0xB0, 7, 100}}, 83, 100 * 0.007874016f},
        {"pan 0 is raised to 1", {{0xB0, 10, 0}}, 84, 1 * 0.007874016f},
        {"cutoff", {{0xB0, 74, 20}}, 96, 20 * 0.007874016f},
        {"resonance", {{0xB0, 71, 21}}, 97, 21 * 0.007874016f},
        {"attack", {{0xB0, 73, 22}}, 98, 22 * 0.007874016f},
        {"decay", {{0xB0, 75, 23}}, 99, 23 * 0.007874016f},
        {"release", {{0xB0, 72, 24}}, 100, 24 * 0.007874016f},
        {"vibrato rate", {{0xB0, 76, 25}}, 106, 25 * 0.007874016f},
        {"vibrato depth", {{0xB0, 77, 26}}, 107, 26 * 0.007874016f},
        {"vibrato delay", {{0xB0, 78, 127}}, 108, 1.0f},
        {"bank", {{0xB0, 0, 3}}, 87, 3 * 0.007874016f},
        {"program 10", {{0xC0, 10, 0}}, 89, 10 * 0.007874016f},
        {"fine tuning 8192",
         {{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 64}, {0xB0, 38, 0}},
         81,
         0.5f},
        {"fine tuning 0", {{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 0}, {0xB0, 38, 0}}, 81, 0.0f},
        {"coarse tuning 64", {{0xB0, 101, 0}, {0xB0, 100, 2}, {0xB0, 6, 64}}, 82, 0.5f},
        {"coarse tuning 88", {{0xB0, 101, 0}, {0xB0, 100, 2}, {0xB0, 6, 88}}, 82, 1.0f},
        {"bend range 24", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 24}}, 90, 1.0f},
    };
    for (const MirrorCase& c : cases) {
        for (const bool withEditor : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (withEditor ? ", editor" : ""));
            PluginRig rig;
            auto* editor = new RecordingEditor;
            if (withEditor)
                rig.plugin->setEditor(editor);
            else
                delete editor;
            rig.start();
            rig.recorder.take();
            for (const auto& m : c.midi)
                rig.midi(m[0], m[1], m[2]);
            rig.render(256);
            EXPECT_EQ(rig.get(c.parameter), c.value);
            // Stored as applied too: nothing is sent back to the channel.
            EXPECT_EQ(rig.recorder.take(), std::vector<std::string>{});
            if (withEditor) {
                bool told = false;
                for (const auto& change : editor->parameters)
                    told = told || (change.index == c.parameter && change.value == c.value);
                EXPECT_TRUE(told);
                EXPECT_GE(editor->flashes, 1);
            }
        }
    }
}

TEST(ChannelMirror, IgnoreBankKeepsTheBankAndWritesItBack)
{
    PluginRig rig;
    rig.start();
    rig.midi(0xB0, 0, 2);
    rig.render(256);
    EXPECT_EQ(rig.channel().controllerValue(0), 2);
    rig.set(kParamIgnoreBank, 1.0f);
    rig.midi(0xB0, 0, 5);
    rig.render(256);
    EXPECT_EQ(rig.channel().controllerValue(0), 2);
    EXPECT_EQ(rig.get(kParamBank), 2 * 0.007874016f);
    // The plug-in's own bank parameter is no received bank select: it takes effect (a restored
    // program keeps its bank), and MIDI bank selects after it are ignored again.
    rig.set(kParamBank, 0.5f);
    rig.render(256);
    EXPECT_EQ(rig.channel().controllerValue(0), 64);
    EXPECT_EQ(rig.get(kParamBank), 64 * 0.007874016f);
    rig.midi(0xB0, 0, 2);
    rig.render(256);
    EXPECT_EQ(rig.channel().controllerValue(0), 64);
    EXPECT_EQ(rig.get(kParamBank), 64 * 0.007874016f);
    // Just below on: bank selects are taken again.
    rig.set(kParamIgnoreBank, 0.99f);
    rig.midi(0xB0, 0, 5);
    rig.render(256);
    EXPECT_EQ(rig.channel().controllerValue(0), 5);
    EXPECT_EQ(rig.get(kParamBank), 5 * 0.007874016f);
}

TEST(ChannelMirror, ThePluginsOwnChangesAreNotWrittenBackExceptTheProgram)
{
    PluginRig rig;
    auto* editor = new RecordingEditor;
    rig.plugin->setEditor(editor);
    rig.start();
    rig.set(kParamVolume, 0.3f); // sends CC 7 = 38 while applying
    rig.set(kParamTune, 0.3f);
    rig.set(kParamProgram, 0.5f); // program 64, mirrored even while applying
    rig.render(256);
    EXPECT_EQ(rig.channel().controllerValue(7), 38);
    EXPECT_EQ(rig.get(kParamVolume), 0.3f);
    EXPECT_EQ(rig.get(kParamTune), 0.3f);
    EXPECT_EQ(rig.get(kParamProgram), 64 * 0.007874016f);
    rig.recorder.take();
    rig.render(256);
    EXPECT_EQ(rig.recorder.take(),
              std::vector<std::string>{}); // the written-back program is not sent again
}

TEST(ChannelMirror, WithoutAnEditorNotesAndControllersStillWork)
{
    ScriptedDialogs dialogs;
    const std::string bank = sineBankFile("mirror.sf2");
    PluginRig rig;
    rig.start();
    ASSERT_EQ(rig.plugin->loadSoundFont(bank.c_str(), 0), 0);
    rig.render(256);
    const double loud = rig.noteLevel();
    EXPECT_GT(loud, 0.01);
    rig.midi(0xB0, 7, 30);
    rig.render(256);
    const double quiet = rig.noteLevel();
    EXPECT_GT(quiet, 0.0001);
    EXPECT_LT(quiet, loud / 4);
    EXPECT_EQ(rig.get(kParamVolume), 30 * 0.007874016f);
}

} // namespace
} // namespace kv9::test
