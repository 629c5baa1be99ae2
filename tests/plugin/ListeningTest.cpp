// The plug-in loaded by a host, playing a bank, listened to: pitch, bend and tuning, level and
// pan, sustain, preset selection, drums, mono and the velocity curve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Instrument.h"

namespace kv9::test {
namespace {

// One bank file serves the whole suite, written before its first test. Each test builds its own
// Instrument, so controllers, tuning and programs set by one case never reach the next.
class Listening : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bankPath = new std::string(writeInstrumentBank()); }
    static void TearDownTestSuite() { delete bankPath; }
    static std::string* bankPath;
};
std::string* Listening::bankPath = nullptr;

// Level of a held note after its attack, over a tenth of a second.
double heldLevel(const std::vector<float>& x, const Instrument& i, double at = 0.1)
{
    // Times count from the start of the buffer passed in, not from the note's start. Rendering
    // must reach at + 0.1 seconds for a full window: rms stops at the buffer's end and gives 0
    // when the window starts beyond it.
    return rms(x, size_t(i.seconds(at)), size_t(i.seconds(at + 0.1)));
}

// The bank's samples are recorded at 44100 Hz, so every other host rate needs resampling. Played
// unconverted at 48000 Hz, tone A would sound at 480 Hz, about 147 cents sharp, far outside the
// one cent allowed. The keys test transposition from root key 69: key 81 doubles the frequency and
// key 57 halves it.
TEST_F(Listening, NotesSoundAtTheBanksPitchAtEveryHostRate)
{
    struct Case {
        float rate;
        int key;
        double hz;
    } cases[] = {{44100, 69, kToneA},
                 {44100, 81, 2 * kToneA},
                 {44100, 57, kToneA / 2},
                 {48000, 69, kToneA},
                 {96000, 76, kToneA * std::pow(2.0, 7 / 12.0)},
                 {22050, 69, kToneA}};
    for (const Case& c : cases) {
        Instrument piano(*bankPath, c.rate, 256);
        ASSERT_TRUE(piano.ready());
        piano.noteOn(c.key);
        const Stereo out = piano.play(piano.seconds(0.5));
        // The first 0.05 seconds are left out, so the crossings come from the steady part of the
        // note.
        const double hz =
            zeroCrossingFrequency(out.left, c.rate, size_t(piano.seconds(0.05)), out.left.size());
        EXPECT_NEAR(centsBetween(c.hz, hz), 0.0, 1.0) << "key " << c.key << " at " << c.rate;
    }
}

TEST_F(Listening, RateAndBlockSizeReachTheVoices)
{
    struct Case {
        float rate;
        int announced, processed;
        float voiceRate;
        int voiceBlock;
    } cases[] = {
        {48000, 64, 1000, 48000, 64},        // blocks longer than announced render in pieces
        {44100, 512, 100, 44100, 512},       // and shorter ones as they come
        {0, 256, 256, 44100, 256},           // no rate from the host: 44100
        {1e30f, 1 << 30, 300, 384000, 8192}, // absurd values are limited
    };
    for (const Case& c : cases) {
        Instrument synth(*bankPath, c.rate, c.announced);
        ASSERT_TRUE(synth.ready());
        // The qualified calls read VoicePool's own values, which are the ones the voices render
        // with, after the limits have been applied to what the host announced.
        EXPECT_EQ(synth.engine().VoicePool::sampleRate(), c.voiceRate);
        EXPECT_EQ(synth.engine().VoicePool::blockSize(), c.voiceBlock);
        // From here the helper runs on the limited rate and the processed block size, without
        // telling the plug-in. With the announced values, rate 0 would make seconds() return 0 and
        // nothing would be rendered, and block size 1 << 30 would make play() ask for two buffers
        // of 4 GiB.
        synth.rate = c.voiceRate;
        synth.blockSize = c.processed;
        synth.noteOn(69, 127);
        const Stereo out = synth.play(synth.seconds(0.3));
        const double hz = zeroCrossingFrequency(out.left, c.voiceRate, size_t(synth.seconds(0.05)),
                                                out.left.size());
        EXPECT_NEAR(centsBetween(kToneA, hz), 0.0, 1.0) << "rate " << c.rate;
        // No gaps or repeats at the piece boundaries: every period carries the same energy.
        const size_t period = size_t(c.voiceRate / kToneA);
        const double whole = heldLevel(out.left, synth, 0.05);
        // The period is cut to whole samples, 108 instead of 108.8 at 48000 Hz, so the windows
        // drift slowly against the wave. The 5 percent tolerance leaves room for that, while a gap
        // or a repeated piece would stand out in its own window.
        for (size_t at = size_t(synth.seconds(0.05)); at + period < out.left.size(); at += period)
            ASSERT_NEAR(rms(out.left, at, at + period) / whole, 1.0, 0.05) << "at " << at;
    }
}

TEST_F(Listening, GeneralMidiPianoIsInTune)
{
    // The bank comes from the environment because the test cannot build a piano itself. With the
    // variable unset or the file unreadable the test is skipped, not failed.
    const char* bank = std::getenv("KV9_TEST_BANK");
    if (bank == nullptr || !std::ifstream(bank).good())
        GTEST_SKIP() << "no General MIDI bank installed";
    struct Case {
        int key;
        double hz;
    } cases[] = {{60, 261.63}, {69, 440.0}};
    for (const Case& c : cases) {
        Instrument piano(bank);
        ASSERT_TRUE(piano.ready());
        piano.noteOn(c.key, 100);
        const Stereo out = piano.play(piano.seconds(0.6));
        // A piano tone has overtones that can add zero crossings, so the strongest component is
        // searched for instead. The search covers 3 percent to either side, about half a semitone,
        // and the window from 0.1 to 0.5 seconds lies inside the 0.6 rendered.
        const double hz = peakFrequency(out.left, piano.rate, size_t(piano.seconds(0.1)),
                                        size_t(piano.seconds(0.4)), c.hz * 0.97, c.hz * 1.03);
        EXPECT_NEAR(centsBetween(c.hz, hz), 0.0, 5.0) << "key " << c.key << ": " << hz << " Hz";
    }
}

// Bend values run from 0 to 16383 with the centre at 8192. With range 1, 4096 is halfway down and
// gives -50 cents. The top value is one step short of a full 8192 upwards, so range 2 reaches 8191
// / 8192 of 200 cents, just under the full range.
TEST_F(Listening, PitchBendFollowsTheBendRange)
{
    struct Case {
        int range, bend;
        double cents;
    } cases[] = {{2, 16383, 199.0}, {2, 0, -200.0}, {12, 16383, 1199.0}, {1, 4096, -50.0}};
    for (const Case& c : cases) {
        Instrument synth(*bankPath);
        ASSERT_TRUE(synth.ready());
        synth.rpn(0, c.range);
        synth.noteOn(69);
        synth.play(synth.seconds(0.1));
        synth.bend(c.bend); // a bend reaches the sounding note
        const Stereo out = synth.play(synth.seconds(0.4));
        const double hz = zeroCrossingFrequency(out.left, synth.rate, 256, out.left.size());
        EXPECT_NEAR(centsBetween(kToneA, hz), c.cents, 1.0)
            << "range " << c.range << ", bend " << c.bend;
    }
}

TEST_F(Listening, CoarseTuningWaitsForThePitchUpdate)
{
    Instrument synth(*bankPath);
    ASSERT_TRUE(synth.ready());
    synth.noteOn(69);
    synth.play(synth.seconds(0.05));
    // Coarse tuning is centred on 64, so 66 means two semitones up, the 200 cents expected further
    // down.
    synth.rpn(2, 66);
    Stereo out = synth.play(synth.seconds(0.3));
    EXPECT_NEAR(
        centsBetween(kToneA, zeroCrossingFrequency(out.left, synth.rate, 256, out.left.size())),
        0.0, 1.0)
        << "the sounding note keeps its pitch";
    // 8192 is the centre position and adds no bend of its own. It is sent only because a bend
    // message makes the sounding note work out its pitch again.
    synth.bend(8192);
    out = synth.play(synth.seconds(0.3));
    EXPECT_NEAR(
        centsBetween(kToneA, zeroCrossingFrequency(out.left, synth.rate, 256, out.left.size())),
        200.0, 1.0)
        << "the next pitch update carries the tuning";
}

// The expected values follow 400 * log10(127 / value), cut to whole centibels: 100 gives 41 and 64
// gives 119. Volume and expression add up, so 100 with 100 gives 41 + 41 = 82.
TEST_F(Listening, VolumeAndExpressionLowerTheLevelByTheTable)
{
    struct Case {
        int volume, expression;
        double centibels; // below volume 127, expression 127
    } cases[] = {{64, 127, 119}, {127, 64, 119}, {100, 127, 41}, {100, 100, 82}, {1, 127, 841}};
    for (const Case& c : cases) {
        Instrument synth(*bankPath);
        ASSERT_TRUE(synth.ready());
        // A channel starts at volume 100, so the reference level needs an explicit 127.
        synth.cc(7, 127);
        synth.noteOn(69, 127);
        const double loud = heldLevel(synth.play(synth.seconds(0.2)).left, synth);
        // The change reaches the note that is already sounding.
        synth.cc(7, c.volume);
        synth.cc(11, c.expression);
        const double quiet = heldLevel(synth.play(synth.seconds(0.2)).left, synth, 0.05);
        // Without real sound in the reference, the ratio below would say nothing.
        ASSERT_GT(loud, 0.01);
        EXPECT_NEAR(centibelsBelow(loud, quiet), c.centibels, 2.0)
            << "volume " << c.volume << ", expression " << c.expression;
    }

    Instrument mute(*bankPath);
    ASSERT_TRUE(mute.ready());
    mute.cc(7, 0);
    mute.noteOn(69, 127);
    // Silence is checked against an absolute limit, because a level of 0 has no finite distance in
    // centibels.
    EXPECT_LT(heldLevel(mute.play(mute.seconds(0.2)).left, mute), 1e-5) << "volume 0 is silent";
}

TEST_F(Listening, PanWeightsTheTwoOutputsByThePanLaw)
{
    Instrument reference(*bankPath);
    ASSERT_TRUE(reference.ready());
    reference.cc(7, 127);
    // Pan 1 is already hard left, which is why the case with pan 0 expects no difference from this
    // reference.
    reference.cc(10, 1);
    reference.noteOn(69, 127);
    const double full = heldLevel(reference.play(reference.seconds(0.2)).left, reference);
    ASSERT_GT(full, 0.01);

    // The law mirrors around 64: 32 and 96 are equally far from it and swap their two values. In
    // the centre each side is 45 centibels down, a factor of about 0.6.
    struct Case {
        int pan;
        double left, right; // centibels below the hard-left level; 960 silent
    } cases[] = {{0, 0, 960}, {64, 45, 45}, {127, 960, 0}, {32, 12, 112}, {96, 112, 12}};
    for (const Case& c : cases) {
        Instrument synth(*bankPath);
        ASSERT_TRUE(synth.ready());
        synth.cc(7, 127);
        synth.cc(10, c.pan);
        synth.noteOn(69, 127);
        const Stereo out = synth.play(synth.seconds(0.2));
        const double sides[2] = {heldLevel(out.left, synth), heldLevel(out.right, synth)};
        const double expected[2] = {c.left, c.right};
        for (int side = 0; side < 2; ++side) {
            if (expected[side] >= 960) {
                // A silent side may be exactly 0, which centibelsBelow cannot express, so it only
                // has to lie at least 800 centibels under the reference.
                EXPECT_LT(sides[side], full * 1e-4) << "pan " << c.pan << " side " << side;
            } else {
                EXPECT_NEAR(centibelsBelow(full, sides[side]), expected[side], 2.0)
                    << "pan " << c.pan << " side " << side;
            }
        }
    }
}

TEST_F(Listening, SustainHoldsNotesUntilThePedalFalls)
{
    Instrument synth(*bankPath);
    ASSERT_TRUE(synth.ready());
    synth.noteOn(69, 127);
    const double held = heldLevel(synth.play(synth.seconds(0.2)).left, synth);
    // The pedal must be queued before the note-off. Both go out with the same block in queue
    // order, and a note-off arriving first would find the pedal up and release the note.
    synth.cc(64, 100);
    synth.noteOff(69);
    const double pedal = heldLevel(synth.play(synth.seconds(0.5)).left, synth, 0.3);
    EXPECT_NEAR(centibelsBelow(held, pedal), 0.0, 1.0) << "held past its note-off";
    synth.cc(64, 70);
    EXPECT_GT(heldLevel(synth.play(synth.seconds(0.2)).left, synth, 0.05), held * 0.9)
        << "70 is still down";
    synth.cc(64, 10);
    EXPECT_LT(heldLevel(synth.play(synth.seconds(0.3)).left, synth, 0.15), held * 1e-3)
        << "released when the pedal falls below 64";

    // This control run has the same bank, key and velocity, so the level held by the first
    // instrument serves as its reference too.
    Instrument plain(*bankPath);
    ASSERT_TRUE(plain.ready());
    plain.noteOn(69, 127);
    plain.play(plain.seconds(0.2));
    plain.noteOff(69);
    EXPECT_LT(heldLevel(plain.play(plain.seconds(0.3)).left, plain, 0.15), held * 1e-3)
        << "without the pedal the note-off releases";
}

TEST_F(Listening, BankSelectAndProgramChangeSwitchThePreset)
{
    struct Case {
        int bank, program;
        double hz; // 0: no such preset, silence
    } cases[] = {{1, 5, kToneB}, {0, 0, kToneA}, {0, 5, 0}, {1, 0, 0}, {2, 5, 0}};
    // Bank and program must both match: a program that exists only in another bank gives silence,
    // not a substitute preset.
    for (const Case& c : cases) {
        Instrument synth(*bankPath);
        ASSERT_TRUE(synth.ready());
        synth.cc(0, c.bank);
        synth.program(c.program);
        synth.noteOn(69, 127);
        const Stereo out = synth.play(synth.seconds(0.3));
        if (c.hz == 0) {
            // The whole output is measured, attack included, since no sample of it may sound.
            EXPECT_LT(rms(out.left), 1e-6) << "bank " << c.bank << " program " << c.program;
        } else {
            const double hz = zeroCrossingFrequency(out.left, synth.rate, 512, out.left.size());
            EXPECT_NEAR(centsBetween(c.hz, hz), 0.0, 1.0)
                << "bank " << c.bank << " program " << c.program;
        }
    }

    // Bank select alone changes nothing until the program change.
    Instrument synth(*bankPath);
    ASSERT_TRUE(synth.ready());
    // The constructor has already selected program 0 in bank 0. If the bank select took effect at
    // once, the note would look for bank 1 program 0, which does not exist, and stay silent.
    synth.cc(0, 1);
    synth.noteOn(69, 127);
    const Stereo out = synth.play(synth.seconds(0.3));
    EXPECT_NEAR(
        centsBetween(kToneA, zeroCrossingFrequency(out.left, synth.rate, 512, out.left.size())),
        0.0, 1.0);
}

TEST_F(Listening, RhythmPartPlaysTheDrumKit)
{
    Instrument drums(*bankPath);
    ASSERT_TRUE(drums.ready());
    // No program change follows: assigning the part is enough to make it play from bank 128.
    ASSERT_EQ(drums.engine().assignRhythmPart(0, 0, 1), 0);
    drums.noteOn(69, 127);
    // Tone C repeats every 50 samples and tone A every 100, so 8800 samples hold 176 and 88 whole
    // periods. The next note is queued for the first sample after them and therefore starts in
    // phase.
    Stereo out = drums.play(8800); // 88 periods of tone C, 176 of tone A
    EXPECT_NEAR(
        centsBetween(kToneC, zeroCrossingFrequency(out.left, drums.rate, 512, out.left.size())),
        0.0, 1.0)
        << "bank 128 program 0";
    // The window would end at sample 8820, so rms cuts it at the 8800 rendered.
    const double single = heldLevel(out.left, drums);

    // A second hit a whole number of periods later would double the level if it overlapped the
    // first; a drum hit cuts the earlier one instead. The same on a melodic part doubles.
    drums.noteOn(69, 127);
    out = drums.play(drums.seconds(0.2));
    EXPECT_NEAR(centibelsBelow(single, heldLevel(out.left, drums, 0.05)), 0.0, 1.0)
        << "the repeated key cut the earlier hit";

    // There is one note-off for each hit, so neither hit is left without one.
    drums.noteOff(69);
    drums.noteOff(69);
    out = drums.play(drums.seconds(0.5));
    EXPECT_NEAR(centibelsBelow(single, heldLevel(out.left, drums, 0.3)), 0.0, 1.0)
        << "note-offs leave the drum ringing";

    Instrument melodic(*bankPath);
    ASSERT_TRUE(melodic.ready());
    melodic.noteOn(69, 127);
    const double one = heldLevel(melodic.play(8800).left, melodic);
    melodic.noteOn(69, 127);
    const double two = heldLevel(melodic.play(melodic.seconds(0.2)).left, melodic, 0.05);
    // Two equal tones in phase double the amplitude, and 200 * log10(2) is 60.2 centibels.
    EXPECT_NEAR(centibelsBelow(two, one), 60.2, 1.0) << "melodic notes of one key overlap";
}

// In the second case key 60 is closer to the released 62 than 65 is, yet 65 sounds because the
// search goes upwards first. The third case presses the same keys in another order and expects the
// same result, so the order of pressing does not count.
TEST_F(Listening, MonoReturnsToTheNearestHeldKey)
{
    struct Case {
        std::vector<int> pressed;
        int released;
        int sounding; // key heard afterwards
    } cases[] = {
        {{60, 64}, 64, 60},
        {{60, 65, 62}, 62, 65}, // keys above are searched first
        {{65, 60, 62}, 62, 65},
        {{60, 64}, 60, 64}, // releasing a key already cut leaves the line alone
    };
    for (const Case& c : cases) {
        Instrument synth(*bankPath);
        ASSERT_TRUE(synth.ready());
        // Controller 126 switches the channel to mono and has to arrive before the first key.
        synth.cc(126, 1);
        for (int key : c.pressed) {
            synth.noteOn(key, 127);
            // Rendering between the presses lets each key sound before the next one takes over.
            synth.play(synth.seconds(0.05));
        }
        synth.noteOff(c.released);
        const Stereo out = synth.play(synth.seconds(0.3));
        const double expected = kToneA * std::pow(2.0, (c.sounding - 69) / 12.0);
        const double hz = zeroCrossingFrequency(out.left, synth.rate, size_t(synth.seconds(0.05)),
                                                out.left.size());
        EXPECT_NEAR(centsBetween(expected, hz), 0.0, 1.0) << "released " << c.released;
        // One voice, not two: the level of a single note.
        EXPECT_NEAR(
            centibelsBelow(heldLevel(out.left, synth, 0.05), heldLevel(out.left, synth, 0.15)), 0.0,
            1.0);
    }
}

// The expected values fit a velocity multiplied by depth / 64, cut to a whole number and limited
// to 127. At depth 127, velocity 20 becomes 39, which lies 205 centibels down, while 64 and 100
// both reach the top and lose nothing. Depth 64 leaves the velocity as played.
TEST_F(Listening, VelocityDepthSteepensTheCurve)
{
    struct Case {
        int depth, velocity;
        double centibels; // below velocity 127
    } cases[] = {{64, 64, 119}, {64, 20, 321}, {127, 64, 0}, {127, 20, 205}, {127, 100, 0}};
    for (const Case& c : cases) {
        Instrument synth(*bankPath);
        ASSERT_TRUE(synth.ready());
        synth.channel().setVelocitySenseDepth(c.depth);
        synth.noteOn(69, 127);
        const double loud = heldLevel(synth.play(synth.seconds(0.2)).left, synth);
        // Melodic notes of one key overlap, so the loud note is released and given 0.1 seconds to
        // fade. Otherwise its remains would add to the quieter note being measured.
        synth.noteOff(69);
        synth.play(synth.seconds(0.1));
        synth.noteOn(69, c.velocity);
        const double quiet = heldLevel(synth.play(synth.seconds(0.2)).left, synth);
        EXPECT_NEAR(centibelsBelow(loud, quiet), c.centibels, 2.0)
            << "depth " << c.depth << ", velocity " << c.velocity;
    }
}

} // namespace
} // namespace kv9::test
