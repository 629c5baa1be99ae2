// The amplifier's level moves without steps: a pure tone that rises, decays or fades must carry
// no staircase of gain steps. A 440 Hz sine has nothing of its own above 6 kHz, so whatever a
// spectrum shows there is the residue of the level's movement; it must lie at least 75 dB
// below the tone in every stage of the envelope, at every vector level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "VectorLevels.h"
#include "VoiceRig.h"

namespace kv9 {
namespace {

using test::Generator;
using test::oneZoneBank;
using test::VoiceRig;
namespace gen = test::gen;

constexpr double kRate = 44100.0;
constexpr int kWindow = 4096;
constexpr double kResidueFrom = 6000.0; // Hz

// The tone's energy over the energy above kResidueFrom, in dB, of x[from, from + kWindow)
// under a Hann window (its side lobes lie far below -150 dB at 6 kHz from a 440 Hz tone).
double toneOverResidue(const std::vector<float>& x, size_t from)
{
    const double pi = 3.14159265358979323846;
    std::vector<double> w(kWindow), cosines(kWindow), sines(kWindow);
    double total = 0.0;
    for (int n = 0; n < kWindow; ++n) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * pi * n / kWindow);
        w[static_cast<size_t>(n)] = hann * x[from + static_cast<size_t>(n)];
        total += w[static_cast<size_t>(n)] * w[static_cast<size_t>(n)];
        cosines[static_cast<size_t>(n)] = std::cos(2.0 * pi * n / kWindow);
        sines[static_cast<size_t>(n)] = std::sin(2.0 * pi * n / kWindow);
    }
    // Parseval: the sum over all bins of |X|^2 is kWindow times the energy; the bins from
    // kResidueFrom to the Nyquist frequency appear twice in it.
    const int first = static_cast<int>(std::ceil(kResidueFrom * kWindow / kRate));
    double residue = 0.0;
    for (int k = first; k <= kWindow / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < kWindow; ++n) {
            const size_t at = static_cast<size_t>((int64_t{k} * n) % kWindow);
            re += w[static_cast<size_t>(n)] * cosines[at];
            im -= w[static_cast<size_t>(n)] * sines[at];
        }
        residue += 2.0 * (re * re + im * im);
    }
    return 10.0 * std::log10(kWindow * total / residue);
}

// 44 whole periods of a 440 Hz sine, looped: at its root key it plays point for point, so the
// oscillator adds nothing to the spectrum.
test::SoundFontBuilder sineBank(std::vector<Generator> generators)
{
    generators.push_back({gen::sampleModes, 1});
    return oneZoneBank(test::sine(440.0, 44100, 4411), std::move(generators), 0, 4410, 60);
}

struct Stage {
    const char* name;
    std::vector<Generator> generators;
    int heldSamples;            // before the key is lifted
    std::vector<int> windowsAt; // first samples of the measured windows
};

TEST(SmoothLevel, AMovingLevelLeavesNoResidueAboveSixKilohertz)
{
    const Stage stages[] = {
        // A two-second attack, measured from -30 dB to its end.
        {"attack", {{gen::attackVolEnv, 1200}}, 120000, {4000, 30000, 70000}},
        // A fall of 60 dB over 1.25 s, to a sustain of -60 dB.
        {"decay",
         {{gen::decayVolEnv, 1200}, {gen::sustainVolEnv, 600}},
         120000,
         {2000, 30000, 45000}},
        // Releases of two seconds and of a quarter second from full level, measured down to
        // -70 dB (the note's last step, from -96 dB to nothing, is its end, not a staircase).
        {"slow release", {{gen::releaseVolEnv, 1200}}, 10000, {12000, 45000, 70000}},
        {"short release", {{gen::releaseVolEnv, -2400}}, 10000, {10200, 12500}},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        test::forEachVectorLevel([&] {
            VoiceRig rig(sineBank(stage.generators));
            rig.press(60);
            std::vector<float> out = rig.render(stage.heldSamples);
            rig.lift(60);
            const std::vector<float> fade = rig.render(100000);
            out.insert(out.end(), fade.begin(), fade.end());
            for (const int at : stage.windowsAt) {
                SCOPED_TRACE(at);
                ASSERT_LE(static_cast<size_t>(at + kWindow), out.size());
                EXPECT_GE(toneOverResidue(out, static_cast<size_t>(at)), 75.0);
            }
        });
    }
}

TEST(SmoothLevel, TheLevelDoesNotDependOnTheBlockSize)
{
    // A held level mixes from whole centibels and a moving one from fine centibels; a note
    // must sound the same to the bit wherever the blocks cut it, also where a block changes
    // from one to the other (the decay reaching its sustain, the release leaving it) and under
    // a tremolo.
    const std::vector<Generator> generators = {
        {gen::attackVolEnv, -4000},  {gen::decayVolEnv, -2000}, {gen::sustainVolEnv, 200},
        {gen::releaseVolEnv, -2400}, {gen::modLfoToVolume, 40}, {gen::freqModLFO, 500}};
    auto play = [&](int block, int ampFlags) {
        VoiceRig rig(sineBank(generators), block);
        rig.control.ampFlags = ampFlags;
        rig.press(60);
        std::vector<float> out = rig.render(9000);
        rig.lift(60);
        const std::vector<float> fade = rig.render(15000);
        out.insert(out.end(), fade.begin(), fade.end());
        return out;
    };
    for (const int ampFlags : {3, 7}) {
        SCOPED_TRACE(ampFlags);
        test::forEachVectorLevel([&] {
            const std::vector<float> reference = play(512, ampFlags);
            for (const int block : {1, 7, 64, 333, 4096}) {
                SCOPED_TRACE(block);
                EXPECT_EQ(play(block, ampFlags), reference);
            }
        });
    }
}

} // namespace
} // namespace kv9
