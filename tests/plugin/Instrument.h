// The plug-in as a host sees it, for listening tests: the test module loaded through its entry
// point, rate and block size set, resumed, a bank opened into the file slot by test code, and
// MIDI sent through processEvents ahead of processReplacing. Helpers measure what comes out.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SoundFontBuilder.h"
#include "TestHost.h"
#include "channel/SoundFontChannel.h"
#include "engine/SoundFontEngine.h"

namespace kv9::test {

struct Stereo {
    std::vector<float> left, right;
};

class Instrument {
public:
    // Opens the bank at bankPath (empty: none) and selects bank 0, program 0.
    explicit Instrument(const std::string& bankPath, float rate = 44100.0f, int blockSize = 512)
        : rate(rate), blockSize(blockSize),
          host(std::make_unique<kv9test::TestHost>(
              kv9test::TestHost::hooksModulePath(KV9_PLUGIN_PATH)))
    {
        EXPECT_TRUE(host->loaded()) << host->loadError();
        if (!host->loaded() || host->open() == nullptr) {
            ADD_FAILURE() << "the plug-in did not open";
            return;
        }
        host->dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
        host->dispatch(vst::effSetBlockSize, 0, blockSize);
        host->dispatch(vst::effMainsChanged, 0, 1);
        if (!bankPath.empty()) {
            // Until the plug-in has its file parameter the bank goes in through the voice
            // manager; opening empties the region set, so the program is sent again.
            EXPECT_EQ(engine().openFile(0, bankPath.c_str()), 0) << bankPath;
            midi(0xC0, 0);
        }
    }
    ~Instrument()
    {
        if (host && host->effect() != nullptr) {
            host->dispatch(vst::effMainsChanged, 0, 0);
            host->close();
        }
    }

    bool ready() const { return host && host->effect() != nullptr; }
    SoundFontEngine& engine() { return *static_cast<SoundFontEngine*>(host->engine()); }
    SoundFontChannel& channel() { return *engine().soundFontChannel(0, 0); }

    // Queues one event for the next block, at sample offset `delta` inside it.
    void midi(int status, int data1, int data2 = 0, int delta = 0)
    {
        pending.push_back(
            kv9test::TestHost::midiEvent(delta, uint8_t(status), uint8_t(data1), uint8_t(data2)));
    }
    void noteOn(int key, int velocity = 100) { midi(0x90, key, velocity); }
    void noteOff(int key) { midi(0x80, key, 0); }
    void cc(int number, int value) { midi(0xB0, number, value); }
    void program(int number) { midi(0xC0, number); }
    void bend(int value) { midi(0xE0, value & 0x7F, value >> 7); }
    void rpn(int number, int value)
    {
        cc(101, 0);
        cc(100, number);
        cc(6, value);
    }

    // Renders `frames` samples in host blocks; queued events go with the first block.
    Stereo play(int frames)
    {
        Stereo out;
        std::vector<float> left(static_cast<size_t>(blockSize)),
            right(static_cast<size_t>(blockSize));
        for (int done = 0; done < frames; done += blockSize) {
            const int n = std::min(blockSize, frames - done);
            if (!pending.empty()) {
                host->sendEvents(pending);
                pending.clear();
            }
            float* outputs[2] = {left.data(), right.data()};
            host->processReplacing(outputs, n);
            out.left.insert(out.left.end(), left.begin(), left.begin() + n);
            out.right.insert(out.right.end(), right.begin(), right.begin() + n);
        }
        return out;
    }
    int seconds(double s) const { return int(s * rate); }

    float rate;
    int blockSize;
    std::unique_ptr<kv9test::TestHost> host;
    std::vector<vst::VstMidiEvent> pending;
};

inline double rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, x.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// How many centibels `quiet` lies below `loud`.
inline double centibelsBelow(double loud, double quiet)
{
    return 200.0 * std::log10(loud / quiet);
}

inline double centsBetween(double reference, double frequency)
{
    return 1200.0 * std::log2(frequency / reference);
}

// Frequency of a steady tone from its rising zero crossings, linearly interpolated.
inline double zeroCrossingFrequency(const std::vector<float>& x, double rate, size_t from,
                                    size_t to)
{
    to = std::min(to, x.size());
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Frequency of the strongest component between low and high Hz in count samples from `from`,
// from a Hann-windowed Fourier sum searched coarse to fine. Good to a fraction of a cent for a
// partial that stands clear of its neighbours.
inline double peakFrequency(const std::vector<float>& x, double rate, size_t from, size_t count,
                            double low, double high)
{
    count = std::min(count, x.size() - from);
    std::vector<double> windowed(count);
    for (size_t i = 0; i < count; ++i)
        windowed[i] = x[from + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(count)));
    auto magnitude = [&](double f) {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * M_PI * f / rate;
        for (size_t i = 0; i < count; ++i) {
            re += windowed[i] * std::cos(w * double(i));
            im -= windowed[i] * std::sin(w * double(i));
        }
        return re * re + im * im;
    };
    double best = low;
    for (double step : {0.5, 0.02, 0.001}) {
        double bestValue = -1.0;
        const double a = step == 0.5 ? low : best - 25.0 * step;
        const double b = step == 0.5 ? high : best + 25.0 * step;
        for (double f = a; f <= b; f += step) {
            const double m = magnitude(f);
            if (m > bestValue) {
                bestValue = m;
                best = f;
            }
        }
    }
    return best;
}

// Tones whose period is a whole number of samples at 44100 Hz, so loops close without a seam
// and two voices started a whole number of periods apart add in phase.
constexpr double kToneA = 441.0; // 100 samples
constexpr double kToneB = 630.0; // 70 samples
constexpr double kToneC = 882.0; // 50 samples

// A looped tone of `hz` (period p samples) that holds while its key is down and releases fast.
inline int addTone(SoundFontBuilder& b, const char* name, double hz, int rootKey, int period)
{
    const int s = b.addSample({.name = name,
                               .rate = 44100,
                               .rootKey = uint8_t(rootKey),
                               .data = sine(hz, 44100, uint32_t(60 * period)),
                               .loopStart = uint32_t(period),
                               .loopEnd = uint32_t(59 * period)});
    return b.addInstrument(
        {.name = name, .zones = {{.generators = {{gen::sampleModes, 1}}, .sample = s}}});
}

// Bank 0 program 0: tone A at key 69. Bank 1 program 5: tone B at key 69. Bank 128 program 0
// (drum kit): tone C at key 69.
inline std::string writeInstrumentBank()
{
    SoundFontBuilder b;
    const int a = addTone(b, "a", kToneA, 69, 100);
    const int bTone = addTone(b, "b", kToneB, 69, 70);
    const int c = addTone(b, "c", kToneC, 69, 50);
    b.addPreset({.name = "A", .bank = 0, .program = 0, .zones = {{.instrument = a}}});
    b.addPreset({.name = "B", .bank = 1, .program = 5, .zones = {{.instrument = bTone}}});
    b.addPreset({.name = "Kit", .bank = 128, .program = 0, .zones = {{.instrument = c}}});
    return b.writeTemp("instrument.sf2");
}

} // namespace kv9::test
