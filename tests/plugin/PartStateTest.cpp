// The part's type, bank and program through the state chunk and through parameters moved
// together: every chunk comes back byte for byte in a new instance, drum parts included, and a
// restore sounds the same whatever the instance held before.
#include "PluginRig.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kv9::test {
namespace {

constexpr float kStep = 0.007874016f; // one step of 127, as the channel writes it back

// Melodic presets and drum kits, each playing its own sine on every key, so the sound tells
// which preset plays.
std::string partsBankFile()
{
    struct Preset {
        std::uint16_t bank, program;
        double frequency;
    };
    const Preset presets[] = {{0, 0, 220.0},   {0, 16, 330.0},   {5, 16, 440.0},
                              {128, 0, 550.0}, {128, 16, 660.0}, {128, 3, 770.0}};
    SoundFontBuilder b;
    for (const Preset& p : presets) {
        const int s = b.addSample({.name = "sine",
                                   .rootKey = 60,
                                   .data = sine(p.frequency, 44100, 4410),
                                   .loopStart = 0,
                                   .loopEnd = 4400});
        const int i = b.addInstrument(
            {.name = "sine", .zones = {{.generators = {{gen::sampleModes, 1}}, .sample = s}}});
        b.addPreset({.name = "preset " + std::to_string(p.frequency),
                     .bank = p.bank,
                     .program = p.program,
                     .zones = {{.instrument = i}}});
    }
    return b.writeTemp("part-state.sf2");
}

struct PartCase {
    const char* what;
    std::vector<std::pair<int, float>> values; // set in this order, each applied on its own
};

const std::vector<PartCase>& partCases()
{
    static const std::vector<PartCase> cases = {
        {"melodic, program 0", {}},
        {"melodic, bank 5, program 16", {{kParamBank, 5 * kStep}, {kParamProgram, 16 * kStep}}},
        {"drum part, program 16", {{kParamType, 0.5f}, {kParamProgram, 16 * kStep}}},
        {"drum part on the second map, program 16",
         {{kParamType, 1.0f}, {kParamProgram, 16 * kStep}}},
        {"drum part, program 3", {{kParamType, 0.5f}, {kParamProgram, 3 * kStep}}},
        {"drum part, bank 3 (no kit there), program 16",
         {{kParamType, 0.5f}, {kParamBank, 3 * kStep}, {kParamProgram, 16 * kStep}}},
        {"ignore bank on, bank 5, program 16",
         {{kParamBank, 5 * kStep}, {kParamProgram, 16 * kStep}, {kParamIgnoreBank, 1.0f}}},
    };
    return cases;
}

// Key 60 held for a while, on a part that has not played before.
std::vector<float> noteSound(PluginRig& rig)
{
    rig.midi(0x90, 60, 100);
    std::vector<float> sound = rig.render(2048);
    rig.midi(0x80, 60, 0);
    rig.render(4096); // released, so a later note starts alone
    return sound;
}

// An instance holding the bank and the case's part, built one parameter at a time while
// processing is stopped (each applied at once).
void buildPart(PluginRig& rig, const std::string& bank, const PartCase& c)
{
    ASSERT_EQ(rig.plugin->loadSoundFont(bank.c_str(), 0), 0);
    for (const auto& [index, value] : c.values)
        rig.set(index, value);
}

// The 4-byte fields in which two chunks differ, as "offset: value / value" (floats), so a
// failure names the parameters lost.
std::string chunkDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " / " + std::to_string(b.size());
    std::string text;
    for (size_t at = 0; at + 4 <= a.size(); at += 4) {
        if (std::memcmp(&a[at], &b[at], 4) == 0) continue;
        float x, y;
        std::memcpy(&x, &a[at], 4);
        std::memcpy(&y, &b[at], 4);
        text += std::to_string(at) + ": " + std::to_string(x) + " / " + std::to_string(y) + "; ";
    }
    return text;
}

// The level of a sound and the first sample where two sounds part.
std::string soundDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    auto level = [](const std::vector<float>& v) {
        double sum = 0;
        for (float x : v)
            sum += double(x) * x;
        return v.empty() ? 0.0 : std::sqrt(sum / double(v.size()));
    };
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    if (at == a.size() && at == b.size()) return "";
    return "levels " + std::to_string(level(a)) + " / " + std::to_string(level(b)) +
           ", first difference at " + std::to_string(at);
}

struct Saved {
    std::vector<std::uint8_t> chunk;
    std::vector<float> sound;
};

Saved saveCase(const std::string& bank, const PartCase& c)
{
    PluginRig rig(false);
    buildPart(rig, bank, c);
    rig.start();
    Saved saved;
    saved.chunk = rig.getChunk();
    saved.sound = noteSound(rig);
    return saved;
}

TEST(PartState, EveryChunkComesBackByteForByteAndSoundsTheSame)
{
    ScriptedDialogs dialogs;
    const std::string bank = partsBankFile();
    for (const PartCase& c : partCases()) {
        SCOPED_TRACE(c.what);
        const Saved saved = saveCase(bank, c);
        ASSERT_EQ(saved.chunk.size(), 560u);
        for (const bool processing : {false, true}) {
            SCOPED_TRACE(processing ? "restored while processing" : "restored while stopped");
            PluginRig rig(false);
            if (processing) {
                rig.start();
                rig.render(256);
            }
            EXPECT_EQ(rig.setChunk(saved.chunk), 560);
            if (!processing) rig.start();
            rig.render(256); // a block passes, so a restore while processing is applied
            EXPECT_EQ(chunkDifferences(rig.getChunk(), saved.chunk), "");
            EXPECT_EQ(soundDifference(noteSound(rig), saved.sound), "");
            EXPECT_EQ(chunkDifferences(rig.getChunk(), saved.chunk), "");
        }
    }
}

TEST(PartState, ARestoreSoundsAsAFreshRestoreWhateverThePartWas)
{
    ScriptedDialogs dialogs;
    const std::string bank = partsBankFile();
    std::vector<Saved> saved;
    for (const PartCase& c : partCases())
        saved.push_back(saveCase(bank, c));
    for (size_t before = 0; before < partCases().size(); ++before) {
        for (size_t restored = 0; restored < partCases().size(); ++restored) {
            if (before == restored) continue;
            SCOPED_TRACE(std::string(partCases()[restored].what) + " restored over " +
                         partCases()[before].what);
            PluginRig rig(false);
            buildPart(rig, bank, partCases()[before]);
            rig.start();
            noteSound(rig);
            EXPECT_EQ(rig.setChunk(saved[restored].chunk), 560);
            rig.render(2048); // the restore's all-sound-off fades out what the drum part held
            EXPECT_EQ(chunkDifferences(rig.getChunk(), saved[restored].chunk), "");
            EXPECT_EQ(soundDifference(noteSound(rig), saved[restored].sound), "");
        }
    }
}

TEST(PartState, TypeBankAndProgramMovedInOneBlockAllTakeEffect)
{
    ScriptedDialogs dialogs;
    const std::string bank = partsBankFile();
    for (const PartCase& c : partCases()) {
        SCOPED_TRACE(c.what);
        const Saved saved = saveCase(bank, c);
        PluginRig rig(false);
        ASSERT_EQ(rig.plugin->loadSoundFont(bank.c_str(), 0), 0);
        rig.start();
        rig.render(256);
        for (const auto& [index, value] : c.values)
            rig.set(index, value);
        rig.render(256); // one application takes them all
        for (const auto& [index, value] : c.values)
            EXPECT_EQ(rig.get(index), value) << index;
        EXPECT_EQ(chunkDifferences(rig.getChunk(), saved.chunk), "");
        EXPECT_EQ(soundDifference(noteSound(rig), saved.sound), "");
    }
}

} // namespace
} // namespace kv9::test
