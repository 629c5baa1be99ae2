// A voice manager playing a fixture bank, with helpers to press keys and to measure what comes
// out: frequency from zero crossings, level in centibels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "SoundFontBuilder.h"
#include "voice/VoiceManager.h"

namespace kv9::test {

// Light mode (fixed pitch, no tremolo, no filter) unless a test asks for more, so that the
// output is the sample data scaled by the envelope and pan.
inline VoiceControl lightControl()
{
    VoiceControl c;
    c.pitchFlags = 1;
    c.ampFlags = 3;
    c.filterFlags = 0;
    return c;
}

class VoiceRig {
public:
    explicit VoiceRig(const SoundFontBuilder& builder, int blockSize = 256, float rate = 44100.0f,
                      int voices = kMaxVoices)
        : bank_(builder.build()), manager(voices, 2)
    {
        EXPECT_EQ(manager.setSampleRate(rate), 0);
        EXPECT_EQ(manager.setBlockSize(blockSize), 0);
        EXPECT_EQ(manager.resume(), 0);
        EXPECT_EQ(manager.file(0)->attach(bank_.data(), static_cast<int32_t>(bank_.size())), 0);
        EXPECT_EQ(manager.selectPreset(control, 0, 0, 0), 0);
        left.assign(static_cast<size_t>(blockSize), 0.0f);
        right.assign(static_cast<size_t>(blockSize), 0.0f);
    }

    void press(int key, int held = 0, int velocity = 127)
    {
        control.key = static_cast<uint8_t>(key);
        control.velocity = static_cast<uint8_t>(velocity);
        control.heldCount = held;
        manager.noteOn(control);
    }

    void lift(int key, int held = 1, int previousKey = 255)
    {
        control.key = static_cast<uint8_t>(key);
        control.heldCount = held;
        manager.noteOff(control, previousKey);
    }

    // Renders n samples in slices of at most `slice` (block size when 0); returns the left
    // output and keeps the right one in rightOut.
    std::vector<float> render(int n, int slice = 0)
    {
        if (slice <= 0) slice = manager.blockSize();
        std::vector<float> out;
        rightOut.clear();
        for (int done = 0; done < n; done += slice) {
            const int k = std::min(slice, n - done);
            float* outputs[2] = {left.data(), right.data()};
            manager.renderReplacing(nullptr, outputs, k);
            out.insert(out.end(), left.begin(), left.begin() + k);
            rightOut.insert(rightOut.end(), right.begin(), right.begin() + k);
        }
        return out;
    }

    std::vector<uint8_t> bank_;
    VoiceManager manager;
    VoiceControl control = lightControl();
    std::vector<float> left, right, rightOut;
};

// Frequency in Hz of a signal from its rising zero crossings (linearly interpolated) between
// sample `from` and the end.
inline double frequencyOf(const std::vector<float>& x, double rate, size_t from = 0)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t j = from + 1; j < x.size(); ++j) {
        if (x[j - 1] < 0.0f && x[j] >= 0.0f) {
            const double t = (j - 1) + x[j - 1] / (x[j - 1] - x[j]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * rate / (last - first);
}

// Cents between two frequencies.
inline double centsBetween(double f, double reference)
{
    return 1200.0 * std::log2(f / reference);
}

// Attenuation in centibels of a level relative to a reference level.
inline double centibels(double level, double reference)
{
    return -200.0 * std::log10(std::fabs(level) / std::fabs(reference));
}

// A bank of one preset (0, 0) with one instrument zone on sample data, with the given
// generators on the instrument zone (sampleModes among them when it loops).
inline SoundFontBuilder oneZoneBank(std::vector<int16_t> data, std::vector<Generator> generators,
                                    uint32_t loopStart = 0, uint32_t loopEnd = 0,
                                    uint8_t rootKey = 60)
{
    SoundFontBuilder b;
    const int s = b.addSample({.name = "s",
                               .rate = 44100,
                               .rootKey = rootKey,
                               .data = std::move(data),
                               .loopStart = loopStart,
                               .loopEnd = loopEnd});
    const int i = b.addInstrument(
        {.name = "i", .zones = {{.generators = std::move(generators), .sample = s}}});
    b.addPreset({.name = "p", .bank = 0, .program = 0, .zones = {{.instrument = i}}});
    return b;
}

} // namespace kv9::test
