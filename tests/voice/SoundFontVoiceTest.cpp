// A SoundFont voice as heard: pitch, loops and sample modes, the volume envelope, the pitch and
// filter stages, each measured on the rendered output of a fixture bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "VectorLevels.h"
#include "VoiceRig.h"
#include "voice/Tables.h"

namespace kv9::test {
namespace {

constexpr double kRate = 44100.0;
// Delay, attack, hold and decay of a region with default times last 43 + 44 + 43 + 43 samples
// at 44100 Hz; from here on such a note stands at its sustain level.
constexpr int kSustainFrom = 173;

float gainAt(int centibels)
{
    return sharedTables().attenuationGain(centibels);
}

// The sample point a rendered sample came from, at full sustain level with centre pan (the
// left output is 60 cB down).
long pointOf(float out)
{
    return std::lround(out / gainAt(60));
}

std::vector<int16_t> ramp(int count, int step = 10)
{
    std::vector<int16_t> d(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        d[static_cast<size_t>(i)] = static_cast<int16_t>((i + 1) * step);
    return d;
}

TEST(SoundFontVoice, PitchFollowsKeyAndRoot)
{
    struct Case {
        int key;
        double hz;
    };
    // A 441 Hz sine (100-sample period, looped over whole periods) with root key 69.
    const Case cases[] = {
        {69, 441.0},                              // root key: the sample's own pitch
        {81, 882.0},                              // an octave up
        {62, 441.0 * std::pow(2.0, -7.0 / 12.0)}, // a fifth down
        {45, 110.25},                             // two octaves down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        VoiceRig rig(SoundFontBuilder::sineBank(441.0, 69, 44100, 4410));
        rig.press(c.key);
        const std::vector<float> out = rig.render(44100);
        EXPECT_NEAR(centsBetween(frequencyOf(out, kRate, 1000), c.hz), 0.0, 0.5);
    }
}

TEST(SoundFontVoice, ZeroCentsReproducesTheSampleData)
{
    const std::vector<int16_t> data = ramp(2000, 7);
    VoiceRig rig(oneZoneBank(data, {}));
    rig.press(60);
    const std::vector<float> out = rig.render(1024);
    for (int j = kSustainFrom; j < 1024; ++j) {
        ASSERT_EQ(out[j], gainAt(60) * data[j]) << j;
        ASSERT_EQ(rig.rightOut[j], out[j]) << j;
    }
}

TEST(SoundFontVoice, OctavesStepByTwoAndByHalves)
{
    const std::vector<int16_t> data = ramp(3000, 5);
    {
        SCOPED_TRACE("+1200 cents reads every second point");
        VoiceRig rig(oneZoneBank(data, {}));
        rig.press(72);
        const std::vector<float> out = rig.render(1024);
        for (int j = kSustainFrom; j < 1024; ++j)
            ASSERT_EQ(pointOf(out[j]), data[2 * j]) << j;
    }
    {
        SCOPED_TRACE("-1200 cents advances 8191/16384 of a point per sample");
        VoiceRig rig(oneZoneBank(data, {}));
        rig.press(48);
        const std::vector<float> out = rig.render(1024);
        for (int j = kSustainFrom; j < 1024; ++j) {
            const int64_t phase = int64_t{8191} * j; // Q14 position of output sample j
            const int64_t i = phase >> 14, frac = phase & 16383;
            const int32_t s0 = data[i], s1 = data[i + 1];
            ASSERT_EQ(out[j], gainAt(60) * static_cast<float>(s0 + (((s1 - s0) * frac) >> 14)))
                << j;
        }
    }
}

TEST(SoundFontVoice, UnpitchedRootPlaysEveryKeyAlike)
{
    const std::vector<int16_t> data = ramp(1500, 3);
    std::vector<float> first;
    for (int key : {20, 60, 100}) {
        SCOPED_TRACE(key);
        VoiceRig rig(oneZoneBank(data, {{gen::overridingRootKey, 255}}));
        rig.press(key);
        const std::vector<float> out = rig.render(1024);
        if (first.empty()) first = out;
        EXPECT_EQ(out, first);
        EXPECT_EQ(pointOf(out[500]), data[500]);
    }
}

TEST(SoundFontVoice, LoopsWrap)
{
    struct Case {
        const char* name;
        int key; // root 60: key 72 steps two points per output sample
        uint32_t loopStart, loopEnd;
    };
    const Case cases[] = {
        {"loop of 100 points at one point per sample", 60, 300, 400},
        {"loop of 3 points at two points per sample", 72, 300, 303},
        {"loop of 1 point, shorter than a step", 72, 300, 301},
    };
    const std::vector<int16_t> data = ramp(1000, 10); // point i holds 10 (i + 1)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRig rig(oneZoneBank(data, {{gen::sampleModes, 1}}, c.loopStart, c.loopEnd));
        rig.press(c.key);
        const std::vector<float> out = rig.render(4096);
        const long step = c.key == 72 ? 2 : 1;
        const long length = static_cast<long>(c.loopEnd - c.loopStart);
        long previous = -1;
        for (int j = 1000; j < 4096; ++j) {
            const long heard = pointOf(out[j]) / 10 - 1;
            // Always a point of the loop, never one past it...
            ASSERT_GE(heard, static_cast<long>(c.loopStart)) << j;
            ASSERT_LT(heard, static_cast<long>(c.loopEnd)) << j;
            // ...and each step wraps back by whole loop lengths.
            if (previous >= 0) {
                long next = previous + step;
                while (next >= static_cast<long>(c.loopEnd))
                    next -= length;
                ASSERT_EQ(heard, next) << j;
            }
            previous = heard;
        }
        EXPECT_EQ(rig.manager.activeList().count(), 1); // a looping note never ends by itself
    }
}

// The oscillator, written out sample by sample as the plain algorithm: a step of phase >> 14
// points, the loop wrap, the end, interpolation in Q14, then the increment.
std::vector<int32_t> referenceOscillator(const std::vector<int16_t>& data, int32_t loopStart,
                                         int32_t loopEnd, int32_t increment, int n)
{
    std::vector<int32_t> out;
    int32_t position = 0, phase = 0;
    const int32_t end = static_cast<int32_t>(data.size()); // one past the last point
    for (int j = 0; j < n; ++j) {
        position += phase >> 14;
        phase &= 16383;
        if (loopEnd > loopStart) {
            while (position >= loopEnd)
                position -= loopEnd - loopStart;
        } else if (position >= end) {
            out.push_back(0);
            continue;
        }
        const int32_t s0 = data[static_cast<size_t>(position)];
        const int32_t s1 = position + 1 < static_cast<int32_t>(data.size())
                               ? data[static_cast<size_t>(position + 1)]
                               : 0;
        out.push_back(s0 + (((s1 - s0) * phase) >> 14));
        phase += increment;
    }
    return out;
}

TEST(SoundFontVoice, OscillatorMatchesThePlainAlgorithmAtAnyPitch)
{
    // Uneven data so that a point read one too far or too early shows.
    std::vector<int16_t> data(1000);
    uint32_t seed = 7;
    for (int16_t& d : data) {
        seed = seed * 1103515245u + 12345u;
        d = static_cast<int16_t>((seed >> 16) % 20000) - 10000;
    }
    struct Loop {
        int32_t start, end; // equal: one-shot
    };
    // A loop of 77 points, and loops of one and two points that a high note wraps round many
    // times within one output sample.
    for (const Loop loop : {Loop{300, 377}, Loop{0, 0}, Loop{300, 301}, Loop{300, 302}}) {
        const bool looped = loop.end > loop.start;
        // Root 60: -1200 to +6700 cents.
        for (int key : {48, 53, 59, 60, 61, 65, 79, 127}) {
            SCOPED_TRACE(testing::Message() << (looped ? "loop of " : "one-shot ")
                                            << loop.end - loop.start << ", key " << key);
            if (!looped && key == 127) continue; // ends before the sustain
            const int32_t loopStart = loop.start, loopEnd = loop.end;
            VoiceRig rig(looped ? oneZoneBank(data, {{gen::sampleModes, 1}},
                                              static_cast<uint32_t>(loopStart),
                                              static_cast<uint32_t>(loopEnd))
                                : oneZoneBank(data, {}));
            rig.press(key);
            const int n = 4096;
            const std::vector<float> out = rig.render(n, 100); // slices across the chunking
            const std::vector<int32_t> expected = referenceOscillator(
                data, loopStart, loopEnd, sharedTables().pitchIncrement((key - 60) * 100), n);
            for (int j = kSustainFrom; j < n; ++j)
                ASSERT_EQ(out[j], gainAt(60) * static_cast<float>(expected[j])) << j;
        }
    }
}

// Points before the loop end are positive, those after it negative: the sign of the output
// tells whether the voice still loops.
std::vector<int16_t> signedByLoop(int loopEnd, int count)
{
    std::vector<int16_t> d(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        d[static_cast<size_t>(i)] = i < loopEnd ? 8000 : -8000;
    return d;
}

TEST(SoundFontVoice, SampleModesBeforeAndAfterRelease)
{
    struct Case {
        int sampleModes;
        bool loopsAfterRelease;
    };
    for (const Case& c : {Case{1, true}, Case{3, false}}) {
        SCOPED_TRACE(c.sampleModes);
        // Release about 4 s: much longer than the rest of the sample.
        VoiceRig rig(oneZoneBank(
            signedByLoop(600, 800),
            {{gen::sampleModes, static_cast<int16_t>(c.sampleModes)}, {gen::releaseVolEnv, 2400}},
            100, 600));
        rig.press(60);
        std::vector<float> held = rig.render(4096);
        for (int j = kSustainFrom; j < 4096; ++j)
            ASSERT_GT(held[j], 0.0f) << j;
        rig.lift(60);
        std::vector<float> released = rig.render(4096);
        int negatives = 0;
        for (float v : released)
            negatives += v < 0.0f;
        if (c.loopsAfterRelease) {
            EXPECT_EQ(negatives, 0);
            EXPECT_GT(released.back(), 0.0f);
            EXPECT_EQ(rig.manager.releasedList().count(), 1);
        } else {
            // It plays on past the loop into the 200 negative points, then stops at the
            // sample's end before its release has finished.
            EXPECT_GT(negatives, 150);
            EXPECT_LE(negatives, 200);
            EXPECT_EQ(released.back(), 0.0f);
            EXPECT_EQ(rig.manager.releasedList().count(), 0);
            EXPECT_EQ(rig.manager.freeList().count(), kMaxVoices);
        }
    }
}

TEST(SoundFontVoice, SampleEndingMidBlockIsSilentAfterItsEnd)
{
    const std::vector<int16_t> data(300, 12000);
    VoiceRig rig(oneZoneBank(data, {}));
    rig.press(60);
    rig.render(256);
    EXPECT_EQ(rig.manager.activeList().count(), 1);
    const std::vector<float> out = rig.render(256); // samples 256..511; the data ends at 300
    EXPECT_FLOAT_EQ(out[299 - 256], gainAt(60) * 12000);
    for (int j = 300 - 256; j < 256; ++j)
        ASSERT_EQ(out[j], 0.0f) << j;
    EXPECT_EQ(rig.manager.activeList().count(), 0); // idle after this block
    EXPECT_EQ(rig.manager.freeList().count(), kMaxVoices);
}

TEST(SoundFontVoice, SampleEndingInAReleaseOrAFadeSoundsTheSameInAnySlices)
{
    // A resonant filter on a sample that ends 2000 samples in: held to its end (the filter
    // must not ring on after it), released 1800 samples in (the release runs to the end), cut
    // 1800 samples in (the 440-sample fade runs to the end).
    const struct {
        const char* what;
        int releaseAt; // -1: held
        bool cut;
    } cases[] = {{"held", -1, false}, {"released", 1800, false}, {"cut", 1800, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto render = [&](int slice) {
            // Key 61 plays a looped silence: at one voice it steals key 60, leaving its fade.
            SoundFontBuilder b;
            const int tone = b.addSample({.name = "tone", .data = sine(441.0, 44100, 2000)});
            const int quiet = b.addSample({.name = "quiet",
                                           .data = std::vector<int16_t>(1000, 0),
                                           .loopStart = 100,
                                           .loopEnd = 900});
            const int i =
                b.addInstrument({.name = "i",
                                 .zones = {{.generators = {keyRange(60, 60),
                                                           {gen::initialFilterQ, 200},
                                                           {gen::initialFilterFc, 8000},
                                                           {gen::releaseVolEnv, -1200}},
                                            .sample = tone},
                                           {.generators = {keyRange(61, 61), {gen::sampleModes, 1}},
                                            .sample = quiet}}});
            b.addPreset({.name = "p", .zones = {{.instrument = i}}});
            VoiceRig rig(b, 4096);
            rig.manager.setPolyphony(1);
            rig.control.filterFlags = 1;
            rig.press(60);
            std::vector<float> out = rig.render(c.releaseAt < 0 ? 4096 : c.releaseAt, slice);
            if (c.releaseAt >= 0) {
                if (c.cut) {
                    rig.press(61);
                } else {
                    rig.lift(60);
                }
                const std::vector<float> rest = rig.render(4096 - c.releaseAt, slice);
                out.insert(out.end(), rest.begin(), rest.end());
            }
            return out;
        };
        const std::vector<float> whole = render(4096);
        EXPECT_NE(whole[1990], 0.0f);
        const auto sounding =
            std::find_if(whole.begin() + 2000, whole.end(), [](float v) { return v != 0.0f; });
        EXPECT_EQ(sounding - whole.begin(), 4096) << "heard after the sample's end";
        for (int slice : {1, 37, 64, 512})
            EXPECT_EQ(render(slice), whole) << "slices of " << slice;
    }
}

TEST(SoundFontVoice, NothingRenderedInAnEmptySlice)
{
    VoiceRig rig(SoundFontBuilder::sineBank(441.0, 60));
    rig.press(60);
    const std::vector<float> a = rig.render(300);
    float* outputs[2] = {rig.left.data(), rig.right.data()};
    rig.manager.render(nullptr, outputs, 0);
    VoiceRig twin(SoundFontBuilder::sineBank(441.0, 60));
    twin.press(60);
    twin.render(300);
    EXPECT_EQ(rig.render(500), twin.render(500));
}

// A sustained DC sample: the output level follows the volume envelope.
SoundFontBuilder dcBank(std::vector<Generator> generators)
{
    generators.push_back({gen::sampleModes, 1});
    return oneZoneBank(std::vector<int16_t>(2000, 16000), std::move(generators), 100, 1900);
}

// Attenuation in centibels of each output sample against full level with centre pan.
std::vector<double> levels(const std::vector<float>& out)
{
    std::vector<double> cb;
    for (float v : out)
        cb.push_back(v == 0.0f ? 1e9 : centibels(v, gainAt(60) * 16000.0f));
    return cb;
}

TEST(SoundFontVoice, ShortReleaseIsRaisedToFifteenMilliseconds)
{
    VoiceRig rig(dcBank({})); // release -12000 timecents: 44 samples, below the floor
    rig.press(60);
    rig.render(1024);
    rig.lift(60);
    EXPECT_EQ(rig.manager.releasedList().count(), 1);
    const std::vector<double> cb = levels(rig.render(1024));
    // A straight line in centibels from 0 to 960 over 661 samples (with the 60 cB of centre
    // pan the total reaches silence at 900).
    for (int j : {0, 165, 330, 495, 600})
        EXPECT_NEAR(cb[static_cast<size_t>(j)], 960.0 * j / 661.0, 3.0) << j;
    EXPECT_EQ(rig.manager.releasedList().count(), 0); // ended within the block
    const std::vector<float> after = rig.render(256);
    for (float v : after)
        ASSERT_EQ(v, 0.0f);
}

TEST(SoundFontVoice, DecayTimeIsProportionalToTheSustainLevel)
{
    // decayVolEnv 0 timecents: a full-scale fall (0 to 960 cB) lasts the table's one second.
    VoiceRig probe(dcBank({}));
    const int32_t fullScale = probe.manager.rateTables()->offsetEnvelopeTime(0, 0);
    ASSERT_GT(fullScale, 40000);
    for (int sustain : {240, 480, 720}) {
        SCOPED_TRACE(sustain);
        VoiceRig rig(
            dcBank({{gen::decayVolEnv, 0}, {gen::sustainVolEnv, static_cast<int16_t>(sustain)}}));
        rig.press(60);
        const std::vector<double> cb = levels(rig.render(fullScale + 4096));
        // The decay starts after 43 + 44 + 43 samples and reaches the sustain level after
        // fullScale × sustain / 960 samples, falling at the full-scale slope.
        const double decayStart = 130;
        const double decayLength = double(fullScale) * sustain / 960.0;
        const auto at = [&](double t) { return cb[static_cast<size_t>(decayStart + t)]; };
        EXPECT_NEAR(at(decayLength / 2), sustain / 2.0, 2.0);
        EXPECT_NEAR(at(decayLength - 10), sustain, 2.0);
        EXPECT_NEAR(at(decayLength + 1000), sustain, 0.5);
    }
}

TEST(SoundFontVoice, SustainZeroDecaysInTheShortestTime)
{
    VoiceRig rig(dcBank({{gen::decayVolEnv, 4000}, {gen::sustainVolEnv, 0}}));
    rig.press(60);
    const std::vector<double> cb = levels(rig.render(1024));
    for (int j = kSustainFrom; j < 1024; ++j)
        ASSERT_NEAR(cb[j], 0.0, 0.01) << j;
}

TEST(SoundFontVoice, NoteAlreadyPastSilenceEndsAtOnce)
{
    // A one-second delay holds the note at 960 + its attenuation: released during the delay,
    // a note with 100 cB of its own attenuation is past silence and ends at once, one without
    // releases (silently).
    struct Case {
        int16_t initialAttenuation; // centibels × 2.5 in the bank
        bool endsAtOnce;
    };
    for (const Case& c : {Case{250, true}, Case{0, false}}) {
        SCOPED_TRACE(c.initialAttenuation);
        VoiceRig rig(
            dcBank({{gen::delayVolEnv, 0}, {gen::initialAttenuation, c.initialAttenuation}}));
        rig.press(60);
        rig.render(256);
        rig.lift(60);
        const Voice* v = rig.manager.voice(rig.manager.releasedList()[0]);
        EXPECT_EQ(v->state(), c.endsAtOnce ? kVoiceIdle : kVoiceReleasing);
        for (float s : rig.render(2048))
            ASSERT_EQ(s, 0.0f);
        EXPECT_EQ(rig.manager.freeList().count(), kMaxVoices);
    }
}

TEST(SoundFontVoice, RepeatedPressesReleaseInStackOrder)
{
    VoiceRig rig(dcBank({{gen::releaseVolEnv, 4000}}));
    rig.press(60, 0);
    rig.press(60, 1);
    const Voice* first = rig.manager.voice(rig.manager.activeList()[0]);
    const Voice* second = rig.manager.voice(rig.manager.activeList()[1]);
    rig.lift(60, 2); // the second press goes
    EXPECT_EQ(second->state(), kVoiceReleasing);
    EXPECT_EQ(first->state(), kVoiceHeld);
    rig.lift(60, 1); // then the first
    EXPECT_EQ(first->state(), kVoiceReleasing);
}

// Pitch modes: a channel's pitch reaches the note through whichever stage carries the base
// pitch (fixed, the pitch envelope's offset, the vibrato's offset).
TEST(SoundFontVoice, ChannelPitchReachesEveryPitchMode)
{
    for (int32_t flags : {1, 3, 5, 7}) {
        SCOPED_TRACE(flags);
        // A pitch envelope of 1 cent and a vibrato of depth 0: the pitch stays put, but the
        // stages run.
        VoiceRig rig(oneZoneBank(sine(441.0, 44100, 4410),
                                 {{gen::sampleModes, 1}, {gen::modEnvToPitch, 1}}, 0, 4400));
        rig.control.pitchFlags = flags;
        rig.control.pitch = -100; // the channel's pitch at note start counts too
        rig.press(67);            // 700 cents above the root
        std::vector<float> before = rig.render(22050);
        EXPECT_NEAR(centsBetween(frequencyOf(before, kRate, 500), 441.0), 600.0, 1.5);
        rig.control.pitch = 1200;
        rig.manager.broadcastPitch(rig.control);
        std::vector<float> after = rig.render(22050);
        EXPECT_NEAR(centsBetween(frequencyOf(after, kRate, 100), 441.0), 1900.0, 1.5);
    }
}

TEST(SoundFontVoice, PitchEnvelopeRaisesThePitch)
{
    // Instant attack to +1200 cents, held for about 2 s.
    VoiceRig rig(oneZoneBank(sine(441.0, 44100, 4410),
                             {{gen::sampleModes, 1},
                              {gen::modEnvToPitch, 1200},
                              {gen::holdModEnv, 1200},
                              {gen::sustainModEnv, 0}},
                             0, 4400));
    rig.control.pitchFlags = 3;
    rig.press(60);
    EXPECT_NEAR(centsBetween(frequencyOf(rig.render(22050), kRate, 500), 882.0), 0.0, 2.0);
    // Fixed-pitch mode ignores the envelope.
    VoiceRig fixed(oneZoneBank(
        sine(441.0, 44100, 4410),
        {{gen::sampleModes, 1}, {gen::modEnvToPitch, 1200}, {gen::holdModEnv, 1200}}, 0, 4400));
    fixed.press(60);
    EXPECT_NEAR(centsBetween(frequencyOf(fixed.render(22050), kRate, 500), 441.0), 0.0, 1.0);
}

TEST(SoundFontVoice, VibratoDepthFollowsTheModulationWheel)
{
    // vibLfoToPitch 50 cents at about 6 Hz: the instantaneous frequency swings ±50 cents.
    auto swing = [](int16_t extra) {
        VoiceRig rig(oneZoneBank(
            sine(441.0, 44100, 4410),
            {{gen::sampleModes, 1}, {gen::vibLfoToPitch, 50}, {gen::freqVibLFO, -400}}, 0, 4400));
        rig.control.pitchFlags = 5;
        rig.control.vibratoExtra = extra;
        rig.press(60);
        const std::vector<float> out = rig.render(44100);
        // Period lengths between rising crossings, in cents against the sample's own period.
        double lo = 1e9, hi = -1e9, prev = -1;
        for (size_t j = 2000; j < out.size(); ++j) {
            if (out[j - 1] < 0.0f && out[j] >= 0.0f) {
                const double t = (j - 1) + out[j - 1] / (out[j - 1] - out[j]);
                if (prev >= 0) {
                    const double c = centsBetween(kRate / (t - prev), 441.0);
                    lo = std::min(lo, c);
                    hi = std::max(hi, c);
                }
                prev = t;
            }
        }
        return (hi - lo) / 2;
    };
    const double plain = swing(0);
    EXPECT_NEAR(plain, 50.0, 8.0);
    EXPECT_NEAR(swing(50), 100.0, 12.0);
}

TEST(SoundFontVoice, NegativeVibratoDepthInvertsThePhase)
{
    // The first quarter period (about 1800 samples at 6 Hz) bends up for a positive depth and
    // down for a negative one.
    for (int16_t depth : {100, -100}) {
        SCOPED_TRACE(depth);
        VoiceRig rig(oneZoneBank(
            sine(441.0, 44100, 4410),
            {{gen::sampleModes, 1}, {gen::vibLfoToPitch, depth}, {gen::freqVibLFO, -400}}, 0,
            4400));
        rig.control.pitchFlags = 5;
        rig.press(60);
        const std::vector<float> out = rig.render(1800);
        const double cents = centsBetween(frequencyOf(out, kRate, 300), 441.0);
        EXPECT_GT(cents * depth, 0.0);
        EXPECT_GT(std::fabs(cents), 20.0);
    }
}

TEST(SoundFontVoice, TremoloSwingsTheLevel)
{
    for (int32_t ampFlags : {7, 3}) {
        SCOPED_TRACE(ampFlags);
        VoiceRig rig(dcBank(
            {{gen::modLfoToVolume, 60}, {gen::freqModLFO, 0}, {gen::initialAttenuation, 250}}));
        rig.control.ampFlags = ampFlags;
        rig.press(60);
        const std::vector<double> cb = levels(rig.render(44100));
        double lo = 1e9, hi = -1e9;
        for (size_t j = 2000; j < cb.size(); ++j) {
            lo = std::min(lo, cb[j]);
            hi = std::max(hi, cb[j]);
        }
        // 100 cB of attenuation, moved by ±60 cB when the tremolo runs.
        EXPECT_NEAR(lo, ampFlags == 7 ? 40.0 : 100.0, 1.5);
        EXPECT_NEAR(hi, ampFlags == 7 ? 160.0 : 100.0, 1.5);
    }
}

TEST(SoundFontVoice, PanAndResonanceFollowTheChannel)
{
    VoiceRig rig(dcBank({{gen::initialFilterQ, 225}}));
    rig.control.filterFlags = 1;
    rig.press(60);
    rig.render(2048);
    const auto* v =
        static_cast<const SoundFontVoice*>(rig.manager.voice(rig.manager.activeList()[0]));
    EXPECT_EQ(v->filter().resonanceIndex, 127); // 225 cB: index 128, clamped
    rig.control.resonanceOffset = -20;
    rig.manager.broadcastResonance(rig.control);
    EXPECT_EQ(v->filter().resonanceIndex, 88);
    // An output attenuation of 960 silences that output; the other keeps its level. Both
    // glide there over 1 ms, the silenced output falling at every sample.
    VoiceRig panned(dcBank({}));
    panned.press(60);
    panned.render(1024);
    const float before = panned.rightOut.back();
    panned.control.outputAttenuation[0] = 100;
    panned.control.outputAttenuation[1] = kSilenceCentibels;
    panned.manager.broadcastPan(panned.control);
    const auto* p =
        static_cast<const SoundFontVoice*>(panned.manager.voice(panned.manager.activeList()[0]));
    const int glide = p->gainRampLength();
    EXPECT_EQ(glide, 44);
    const std::vector<float> left = panned.render(512);
    for (int j = 0; j < glide; ++j) {
        ASSERT_LT(panned.rightOut[j], j == 0 ? before : panned.rightOut[j - 1]) << j;
        ASSERT_GE(panned.rightOut[j], 0.0f) << j;
    }
    for (int j = glide; j < 512; ++j) {
        ASSERT_EQ(panned.rightOut[j], 0.0f) << j;
        ASSERT_FLOAT_EQ(left[j], gainAt(160) * 16000.0f) << j;
    }
}

TEST(SoundFontVoice, ResonancePutsThePassbandHalfItsHeightDown)
{
    // A region's resonance of Q centibels (in index steps of 225 / 128 cB) sets its peak Q above
    // the passband and the passband Q / 2 below unity: a resonant hi-hat is not louder than
    // the rest of its kit. Without the filter stage nothing changes.
    const struct {
        int q, offset, filterFlags;
        double centibels; // below the level of the unfiltered note
    } cases[] = {{0, 0, 1, 0.0},     {100, 0, 1, 49.2},  {100, 0, 0, 0.0},
                 {225, 0, 1, 111.6}, {100, -28, 1, 0.0}, {0, 10, 1, 17.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Q " << c.q << " offset " << c.offset);
        VoiceRig rig(dcBank({{gen::initialFilterQ, int16_t(c.q)}}));
        rig.control.filterFlags = c.filterFlags;
        rig.control.resonanceOffset = int16_t(c.offset);
        rig.press(60);
        const std::vector<float> out = rig.render(8192);
        EXPECT_NEAR(centibels(out.back(), gainAt(60) * 16000.0f), c.centibels, 0.3); // centre pan
    }
}

TEST(SoundFontVoice, LevelChangeGlidesAsALinearCrossfade)
{
    // A held DC note at its sustain (curve 0) whose outputs move from 60 cB to 160 and 360 cB:
    // over 44 samples each output is the crossfade of the two gains, to the bit, in slices that
    // cut the glide anywhere; then the new level holds.
    const int glide = 44;
    const float step = 1.0f / static_cast<float>(glide);
    forEachVectorLevel([&] {
        VoiceRig rig(dcBank({}));
        rig.press(60);
        rig.render(1024);
        rig.control.outputAttenuation[0] = 100;
        rig.control.outputAttenuation[1] = 300;
        rig.manager.broadcastPan(rig.control);
        const std::vector<float> left = rig.render(256, 7);
        const std::vector<float> right = rig.rightOut;
        const int targets[2] = {160, 360};
        for (int side = 0; side < 2; ++side) {
            const std::vector<float>& out = side == 0 ? left : right;
            const float from = gainAt(60), to = gainAt(targets[side]);
            for (int j = 0; j < 256; ++j) {
                const float g =
                    j < glide ? from + (to - from) * (static_cast<float>(j + 1) * step) : to;
                ASSERT_EQ(out[static_cast<size_t>(j)], g * 16000.0f) << side << " " << j;
            }
        }
    });
}

TEST(SoundFontVoice, FilterModes)
{
    struct Case {
        const char* name;
        int32_t filterFlags;
        std::vector<Generator> generators;
        int16_t cutoffOffset;
        bool runs;         // the filter stage runs
        bool followsCurve; // the cutoff follows the per-sample curve
        int cutoffIndex;   // when fixed
    };
    // initialFilterFc 8000 cents: index 74, minus 17, plus 17 at velocity 127: 74.
    const std::vector<Case> cases = {
        {"mode 0 skips the filter", 0, {{gen::initialFilterFc, 8000}}, 0, false, false, 0},
        {"mode 1 holds the cutoff", 1, {{gen::initialFilterFc, 8000}}, 0, true, false, 74},
        {"mode 1 with an envelope holds its peak",
         1,
         {{gen::initialFilterFc, 8000}, {gen::modEnvToFilterFc, 2400}},
         0,
         true,
         false,
         74 + 20},
        {"controller offset adds", 1, {{gen::initialFilterFc, 8000}}, -10, true, false, 64},
        {"mode 3 with an envelope follows it",
         3,
         {{gen::initialFilterFc, 8000}, {gen::modEnvToFilterFc, 2400}},
         0,
         true,
         true,
         0},
        {"mode 3 without an envelope holds", 3, {{gen::initialFilterFc, 8000}}, 0, true, false, 74},
        {"mode 5 without an LFO depth holds",
         5,
         {{gen::initialFilterFc, 8000}},
         0,
         true,
         false,
         74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRig rig(oneZoneBank(sine(441.0, 44100, 4410), c.generators, 0, 4400));
        rig.control.filterFlags = c.filterFlags;
        rig.control.cutoffOffset = c.cutoffOffset;
        rig.press(60);
        rig.render(512);
        const auto* v =
            static_cast<const SoundFontVoice*>(rig.manager.voice(rig.manager.activeList()[0]));
        EXPECT_EQ((v->filterFlags() & kFilterOnFlag) != 0, c.runs);
        if (!c.runs) continue;
        EXPECT_EQ(v->filter().control != nullptr, c.followsCurve);
        if (!c.followsCurve) {
            EXPECT_EQ(v->filter().cutoffIndex, c.cutoffIndex);
        }
    }
}

TEST(SoundFontVoice, LowCutoffDampsTheSound)
{
    // 441 Hz through the lowest cutoff (100 Hz) is far quieter than without the filter.
    auto peak = [](int32_t flags) {
        VoiceRig rig(oneZoneBank(sine(441.0, 44100, 4410),
                                 {{gen::sampleModes, 1}, {gen::initialFilterFc, 1500}}, 0, 4400));
        rig.control.filterFlags = flags;
        rig.control.velocity = 0;
        rig.press(60, 0, 0);
        const std::vector<float> out = rig.render(8192);
        float p = 0;
        for (size_t j = 4096; j < out.size(); ++j)
            p = std::max(p, std::fabs(out[j]));
        return p;
    };
    EXPECT_LT(peak(1), peak(0) * 0.1f);
}

SoundFontBuilder heldOctaveBank()
{
    // Instant attack of the modulation envelope to +1200 cents (and a cutoff rise), held about
    // 2 s: a note an octave above its key.
    return oneZoneBank(sine(441.0, 44100, 4410),
                       {{gen::sampleModes, 1},
                        {gen::modEnvToPitch, 1200},
                        {gen::holdModEnv, 1200},
                        {gen::modEnvToFilterFc, 1200}},
                       0, 4400);
}

// Starts a note with every stage on, lets it sound, cuts it and renders the fade in slices.
std::vector<float> cutFade(const std::vector<int>& slices, int* endedAfter)
{
    VoiceRig rig(heldOctaveBank(), 512);
    rig.control = VoiceControl(); // every stage on
    rig.press(60);
    rig.render(4096);
    auto* v = static_cast<SoundFontVoice*>(rig.manager.voice(rig.manager.activeList()[0]));
    EXPECT_EQ(v->cut(), 440);
    std::vector<float> fade, scratch(512, 0.0f), other(512, 0.0f);
    float* outputs[2] = {scratch.data(), other.data()};
    *endedAfter = -1;
    int done = 0;
    for (int n : slices) {
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        const int idle = v->renderBlock(nullptr, outputs, n);
        fade.insert(fade.end(), scratch.begin(), scratch.begin() + n);
        done += n;
        if (idle && *endedAfter < 0) *endedAfter = done;
    }
    return fade;
}

TEST(SoundFontVoice, CutFadesOverExactlyItsLengthAndKeepsThePitch)
{
    int ended = 0;
    const std::vector<float> whole = cutFade({440}, &ended);
    EXPECT_EQ(ended, 440);
    const std::vector<float> pieces = cutFade({439, 1}, &ended);
    EXPECT_EQ(ended, 440); // not idle after 439 samples, idle after the 440th
    EXPECT_EQ(pieces, whole);
    // The pitch and filter envelopes keep their stage through the fade: still an octave up.
    EXPECT_NEAR(centsBetween(frequencyOf(whole, kRate), 882.0), 0.0, 20.0);
    float early = 0, late = 0;
    for (int j = 0; j < 50; ++j)
        early = std::max(early, std::fabs(whole[j]));
    for (int j = 390; j < 440; ++j)
        late = std::max(late, std::fabs(whole[j]));
    EXPECT_GT(early, 0.1f);
    EXPECT_LT(late, early * 0.02f);                  // the last 50 samples lie below -34 dB
    EXPECT_LT(std::fabs(whole[439]), early * 2e-4f); // and the fade ends near -96 dB
}

TEST(SoundFontVoice, CutOfAnInaudibleVoiceNeedsNoFade)
{
    // Cut during a one-second delay with 100 cB of attenuation: nothing to fade.
    VoiceRig rig(oneZoneBank(
        std::vector<int16_t>(2000, 16000),
        {{gen::sampleModes, 1}, {gen::delayVolEnv, 0}, {gen::initialAttenuation, 250}}, 100, 1900));
    rig.press(60);
    rig.render(256);
    Voice* v = rig.manager.voice(rig.manager.activeList()[0]);
    EXPECT_EQ(v->cut(), 0);
    EXPECT_EQ(v->state(), kVoiceIdle);
}

} // namespace
} // namespace kv9::test
