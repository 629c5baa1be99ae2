// The voice manager on the real General MIDI bank (TimGM6mb): notes sound at the pitch their
// key names, whatever root keys, sample rates and corrections the bank's samples carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "VoiceRig.h"

namespace kv9::test {
namespace {

// Fundamental frequency by autocorrelation: the lag of the highest correlation peak between
// the periods of minHz and maxHz, refined by a parabola through its neighbours.
double pitchOf(const std::vector<float>& x, size_t from, size_t length, double rate, double minHz,
               double maxHz)
{
    const int minLag = static_cast<int>(rate / maxHz), maxLag = static_cast<int>(rate / minHz) + 1;
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double sum = 0;
        for (size_t j = from; j < from + length; ++j)
            sum += double(x[j]) * x[j + static_cast<size_t>(lag)];
        r[static_cast<size_t>(lag)] = sum;
    }
    int best = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]) best = lag;
    const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
                 c = r[static_cast<size_t>(best + 1)];
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return rate / (best + shift);
}

TEST(GeneralMidiBank, PianoPlaysTheKeysPitch)
{
    const char* path = std::getenv("KV9_TEST_BANK");
    if (!path || !*path) GTEST_SKIP() << "KV9_TEST_BANK not set";
    struct Case {
        int key;
        double hz;
    };
    for (const Case& c : {Case{60, 261.6256}, Case{69, 440.0}}) {
        SCOPED_TRACE(c.key);
        VoiceRig rig(SoundFontBuilder::sineBank(441.0, 60)); // replaced by the real bank below
        if (rig.manager.openFile(0, path) != 0) GTEST_SKIP() << "bank not readable: " << path;
        ASSERT_EQ(rig.manager.selectPreset(rig.control, 0, 0, 0), 0);
        ASSERT_GT(rig.manager.regionSetOf(rig.control)->count(), 0);
        rig.press(c.key, 0, 100);
        const std::vector<float> out = rig.render(22050);
        const double hz = pitchOf(out, 4410, 8192, 44100.0, c.hz / 1.5, c.hz * 1.5);
        // The bank's own piano samples sit a few cents off (key 69 plays from a sample rooted
        // at 83 with -1248 cents of tuning); a wrong root, rate ratio or scale is far larger.
        EXPECT_NEAR(centsBetween(hz, c.hz), 0.0, 8.0) << hz;
    }
}

} // namespace
} // namespace kv9::test
