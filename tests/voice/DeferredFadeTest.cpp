// A stolen voice fades over the slices that follow its steal instead of rendering its whole
// 10 ms tail inside the note-on: the samples that come out are the very ones a steal rendering
// at once gives, to the bit, in any slicing, with tails overlapping, with more steals than
// spare voices, and across a polyphony change that silences the voices but not their tails.
#include <gtest/gtest.h>

#include <vector>

#include "SoundFontBuilder.h"
#include "voice/VoiceManager.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// A looped sine through every stage (pitch envelope and LFOs, filter envelope and LFO,
// tremolo), so that every stage's state must carry over from slice to slice.
std::vector<std::uint8_t> movingBank()
{
    SoundFontBuilder b;
    const int s = b.addSample(
        {.name = "sine", .data = sine(441.0, 44100, 8000), .loopStart = 100, .loopEnd = 7900});
    b.addInstrument({.zones = {{.generators = {{gen::sampleModes, 1},
                                               {gen::modEnvToPitch, 50},
                                               {gen::modEnvToFilterFc, 3000},
                                               {gen::decayModEnv, -2000},
                                               {gen::sustainModEnv, 500},
                                               {gen::vibLfoToPitch, 20},
                                               {gen::modLfoToVolume, 30},
                                               {gen::modLfoToFilterFc, 1200},
                                               {gen::attackVolEnv, -4000},
                                               {gen::initialFilterFc, 6000},
                                               {gen::initialFilterQ, 100}},
                                .sample = s}}});
    b.addPreset({.zones = {{.instrument = 0}}});
    return b.build();
}

struct Step {
    int at;  // output sample at which the action happens
    int key; // note-on of this key; -1: polyphony set to `voices`
    int voices;
};

// Plays the steps with the given polyphony and slice sizes (cycled; slices also end at every
// step) and returns the left and right outputs one after the other.
std::vector<float> play(const std::vector<std::uint8_t>& bank, int deferLimit, int polyphony,
                        const std::vector<Step>& steps, const std::vector<int>& slices, int total,
                        int* mostFading = nullptr)
{
    VoiceManager m(kMaxVoices, 2);
    m.setSampleRate(44100.0f);
    m.setBlockSize(128);
    EXPECT_EQ(m.resume(), 0);
    EXPECT_EQ(m.file(0)->attach(bank.data(), static_cast<std::int32_t>(bank.size())), 0);
    m.setPolyphony(polyphony);
    m.setDeferredFadeLimit(deferLimit);
    VoiceControl c;
    c.pitchFlags = c.ampFlags = c.filterFlags = 7;
    c.outputAttenuation[0] = 20;
    c.outputAttenuation[1] = 80;
    c.velocity = 100;
    m.selectPreset(c, 0, 0, 0);
    std::vector<float> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
    size_t next = 0, slice = 0;
    int most = 0;
    for (int pos = 0; pos < total;) {
        while (next < steps.size() && steps[next].at <= pos) {
            const Step& s = steps[next++];
            if (s.key < 0) {
                m.setPolyphony(s.voices);
            } else {
                c.key = static_cast<std::uint8_t>(s.key);
                m.noteOn(c);
            }
            most = std::max(most, m.fadingCount());
        }
        int n = std::min(slices[slice++ % slices.size()], total - pos);
        if (next < steps.size()) n = std::min(n, steps[next].at - pos);
        float* outputs[2] = {left.data() + pos, right.data() + pos};
        m.render(nullptr, outputs, n);
        pos += n;
    }
    if (mostFading) *mostFading = most;
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(DeferredFade, StolenVoicesFadeLaterWithTheSamplesOfAFadeRenderedAtOnce)
{
    const std::vector<std::uint8_t> bank = movingBank();
    // Chords of 32 keys on 16 voices: each chord steals, and the next steals the tails'
    // successors while those tails still fade; a polyphony change in the middle of fades.
    std::vector<Step> steps;
    for (int chord = 0; chord < 4; ++chord)
        for (int k = 0; k < 32; ++k)
            steps.push_back({chord * 300 + (k % 3), 40 + k + chord, 0});
    steps.push_back({1500, -1, 16});
    for (int k = 0; k < 24; ++k)
        steps.push_back({1650 + k, 50 + k, 0});
    const int total = 3000;
    struct Case {
        const char* what;
        std::vector<int> slices;
    } cases[] = {
        {"64-sample blocks", {64}},
        {"blocks of the block size", {128}},
        {"ragged slices", {1, 7, 64, 3, 128, 33}},
        {"single samples", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> atOnce = play(bank, 0, 16, steps, c.slices, total);
        int most = 0;
        const std::vector<float> deferred =
            play(bank, kMaxFadingVoices, 16, steps, c.slices, total, &most);
        EXPECT_GT(most, 16) << "tails of several chords fade at once";
        ASSERT_EQ(atOnce.size(), deferred.size());
        int differing = 0;
        for (size_t j = 0; j < atOnce.size(); ++j)
            differing += atOnce[j] != deferred[j];
        EXPECT_EQ(differing, 0);
        // More steals than room to defer them: the rest render at once, still the same sound.
        EXPECT_EQ(play(bank, 5, 16, steps, c.slices, total), atOnce);
    }
}

TEST(DeferredFade, TailsStolenTogetherRenderSideBySideWithTheirOwnSamples)
{
    // Whole chords stolen at one sample: their tails have the same pieces and render as groups
    // (up to a full group, the wide vectors too); a second chord steals while the first chord's
    // tails still fade, with pieces of other lengths. With few voices the tails whose pieces
    // are the slices also run in the held voices' filter pass. Each tail must keep the samples
    // it has rendered alone, and the voices theirs.
    const std::vector<std::uint8_t> bank = movingBank();
    std::vector<Step> steps;
    for (int chord = 0; chord < 3; ++chord)
        for (int k = 0; k < 32; ++k)
            steps.push_back({chord * 150, 36 + 2 * k + chord, 0});
    const int total = 1200;
    for (const int voices : {16, 6, 1}) {
        for (const std::vector<int>& slices : {std::vector<int>{64}, {128}, {5, 128, 17}}) {
            SCOPED_TRACE(testing::Message() << voices << " voices, " << slices.size());
            const std::vector<float> atOnce = play(bank, 0, voices, steps, slices, total);
            int most = 0;
            EXPECT_EQ(play(bank, kMaxFadingVoices, voices, steps, slices, total, &most), atOnce);
            EXPECT_GE(most, voices) << "a whole chord's tails fade at once";
        }
    }
}

} // namespace
} // namespace kv9
