// What a held note does when the part's level or the host's sample rate changes under it,
// heard through the plug-in: volume, expression, pan and the volume parameter glide in without
// a click, and a new sample rate stops the notes that were started at the old one.
#include "PluginRig.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kv9::test {
namespace {

struct Stereo {
    std::vector<float> left, right;
};

Stereo renderBoth(PluginRig& rig, int frames, int blockSize = 256)
{
    Stereo out;
    out.left.resize(static_cast<size_t>(frames));
    out.right.resize(out.left.size());
    for (int done = 0; done < frames; done += blockSize) {
        const int n = std::min(blockSize, frames - done);
        float* outputs[2] = {out.left.data() + done, out.right.data() + done};
        rig.effect->processReplacing(rig.effect, nullptr, outputs, n);
    }
    return out;
}

// The largest change from one sample to the next.
float largestStep(const std::vector<float>& x)
{
    float step = 0.0f;
    for (size_t j = 1; j < x.size(); ++j)
        step = std::max(step, std::fabs(x[j] - x[j - 1]));
    return step;
}

float peakOf(const std::vector<float>& x, size_t from)
{
    float peak = 0.0f;
    for (size_t j = from; j < x.size(); ++j)
        peak = std::max(peak, std::fabs(x[j]));
    return peak;
}

// Frequency in Hz from the rising zero crossings.
double frequencyOf(const std::vector<float>& x, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t j = 1; j < x.size(); ++j) {
        if (x[j - 1] < 0.0f && x[j] >= 0.0f) {
            const double t = static_cast<double>(j - 1) + x[j - 1] / (x[j - 1] - x[j]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

TEST(SoundChanges, LevelChangesGlideInWithoutAClick)
{
    ScriptedDialogs dialogs;
    const std::string bank = sineBankFile("glide.sf2", 441.0);
    struct Case {
        const char* name;
        std::function<void(PluginRig&)> before; // sets the level the note starts at
        std::function<void(PluginRig&)> change;
        bool right;     // the output that changes
        double levelCb; // the change of level in centibels (960: to silence, -960: from it)
        std::function<void(PluginRig&)> second = {}; // 16 samples after the first change
    };
    const Case cases[] = {
        {"volume to 0", {}, [](PluginRig& r) { r.midi(0xB0, 7, 0); }, false, 960},
        {"expression to 0", {}, [](PluginRig& r) { r.midi(0xB0, 11, 0); }, false, 960},
        {"pan hard left", {}, [](PluginRig& r) { r.midi(0xB0, 10, 0); }, true, 960},
        {"vol #0 to 0", {}, [](PluginRig& r) { r.set(kParamVolume, 0.0f); }, false, 960},
        {"volume 100 to 90", [](PluginRig& r) { r.midi(0xB0, 7, 100); },
         [](PluginRig& r) { r.midi(0xB0, 7, 90); }, false, 59 - 41},
        {"volume 0 to 127", [](PluginRig& r) { r.midi(0xB0, 7, 0); },
         [](PluginRig& r) { r.midi(0xB0, 7, 127); }, false, -960},
        {"two changes within the glide",
         {},
         [](PluginRig& r) { r.midi(0xB0, 7, 30); },
         false,
         0 - 41,
         [](PluginRig& r) { r.midi(0xB0, 7, 127); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginRig rig;
        rig.start();
        ASSERT_EQ(rig.plugin->loadSoundFont(bank.c_str(), 0), 0);
        if (c.before) c.before(rig);
        renderBoth(rig, 256);
        rig.midi(0x90, 60, 127);
        const Stereo held = renderBoth(rig, 8192);
        const std::vector<float>& heldSide = c.right ? held.right : held.left;
        const std::vector<float> steady(heldSide.end() - 2048, heldSide.end());
        // A held sine's own largest step; a level that starts silent is compared with the
        // note it becomes.
        float own = largestStep(steady);
        c.change(rig);
        Stereo after;
        if (c.second) {
            after = renderBoth(rig, 16, 16);
            c.second(rig);
        }
        const Stereo rest = renderBoth(rig, 4096);
        after.left.insert(after.left.end(), rest.left.begin(), rest.left.end());
        after.right.insert(after.right.end(), rest.right.begin(), rest.right.end());
        const std::vector<float>& side = c.right ? after.right : after.left;
        const std::vector<float> settled(side.end() - 2048, side.end());
        if (c.levelCb < 0) own = largestStep(settled);
        ASSERT_GT(own, 0.0f);
        std::vector<float> across(steady.end() - 1, steady.end());
        across.insert(across.end(), side.begin(), side.end());
        EXPECT_LE(largestStep(across), 2.0f * own);
        // The new level is reached.
        if (c.levelCb >= 960) {
            EXPECT_EQ(peakOf(side, 2048), 0.0f);
        } else if (c.levelCb > -960) {
            const double change = -200.0 * std::log10(peakOf(settled, 0) / peakOf(steady, 0));
            EXPECT_NEAR(change, c.levelCb, 1.0);
        }
    }
}

TEST(SoundChanges, NotesStartedAtTheOldRateStopWhenTheRateChanges)
{
    ScriptedDialogs dialogs;
    const std::string bank = sineBankFile("rates.sf2", 220.0);
    struct Case {
        const char* name;
        std::function<void(PluginRig&)> change; // while suspended
        float rate;                             // the rate afterwards
    };
    const Case cases[] = {
        {"effSetSampleRate",
         [](PluginRig& r) { r.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 8000.0f); }, 8000.0f},
        {"effSetBlockSizeAndSampleRate",
         [](PluginRig& r) {
             r.dispatch(vst::effSetBlockSizeAndSampleRate, 0, 256, nullptr, 8000.0f);
         },
         8000.0f},
        {"the same rate again",
         [](PluginRig& r) { r.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f); },
         44100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginRig rig;
        rig.start(44100.0f, 256);
        ASSERT_EQ(rig.plugin->loadSoundFont(bank.c_str(), 0), 0);
        rig.midi(0x90, 60, 127);
        const Stereo before = renderBoth(rig, 4410);
        EXPECT_NEAR(frequencyOf(before.left, 44100.0), 220.0, 1.0);
        // The host's order: audio ran, then suspend, the new rate, resume.
        rig.stop();
        c.change(rig);
        rig.dispatch(vst::effMainsChanged, 0, 1);
        const Stereo held = renderBoth(rig, 4000);
        if (c.rate == 44100.0f) {
            // Nothing changed: the note plays on.
            EXPECT_NEAR(frequencyOf(held.left, c.rate), 220.0, 1.0);
            continue;
        }
        EXPECT_EQ(peakOf(held.left, 0), 0.0f);
        EXPECT_EQ(peakOf(held.right, 0), 0.0f);
        // A note started now plays at its pitch at the new rate.
        rig.midi(0x80, 60, 0);
        rig.midi(0x90, 60, 127);
        const Stereo again = renderBoth(rig, static_cast<int>(c.rate));
        EXPECT_NEAR(frequencyOf(again.left, c.rate), 220.0, 1.0);
    }
}

} // namespace
} // namespace kv9::test
