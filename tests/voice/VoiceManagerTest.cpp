// The voice manager on fixture banks: steals heard through the fade ring, mono return,
// same-key and exclusive-class cuts, the sustain pedal, polyphony, presets and file slots, and
// that nothing on the audio path allocates.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "AllocationCounter.h"
#include "VoiceRig.h"
#include "voice/FilterGroup.h"
#include "voice/Tables.h"

namespace kv9::test {
namespace {

constexpr double kRate = 44100.0;

float gainAt(int centibels)
{
    return sharedTables().attenuationGain(centibels);
}

// Key 60 plays a looped DC level on the left output only (pan -1000: 0 cB left), key 61 a
// looped silence: after a steal of key 60 by key 61 the output is the fade alone.
SoundFontBuilder loudAndSilentBank()
{
    SoundFontBuilder b;
    const int loud = b.addSample({.name = "dc",
                                  .data = std::vector<int16_t>(1000, 16000),
                                  .loopStart = 100,
                                  .loopEnd = 900});
    const int quiet = b.addSample(
        {.name = "zero", .data = std::vector<int16_t>(1000, 0), .loopStart = 100, .loopEnd = 900});
    const int i = b.addInstrument(
        {.name = "i",
         .zones = {{.generators = {keyRange(60, 60), {gen::sampleModes, 1}, {gen::pan, -1000}},
                    .sample = loud},
                   {.generators = {keyRange(61, 61), {gen::sampleModes, 1}}, .sample = quiet}}});
    b.addPreset({.name = "p", .zones = {{.instrument = i}}});
    return b;
}

std::vector<float> fadeAfterSteal(int slice)
{
    VoiceRig rig(loudAndSilentBank(), 512);
    rig.manager.setPolyphony(1);
    rig.press(60);
    rig.render(1024);
    rig.press(61); // steals the only voice
    EXPECT_EQ(rig.manager.activeList().count(), 1);
    EXPECT_EQ(rig.manager.voice(rig.manager.activeList()[0])->key(), 61);
    EXPECT_TRUE(rig.manager.fadeActive());
    std::vector<float> out = rig.render(512, slice);
    EXPECT_EQ(rig.manager.fadeActive(), slice < 440);
    return out;
}

TEST(VoiceManager, StolenVoiceFadesOverTheNextTenMilliseconds)
{
    const std::vector<float> whole = fadeAfterSteal(512);
    const float full = gainAt(0) * 16000.0f;
    EXPECT_FLOAT_EQ(whole[0], full); // the fade starts where the note stood
    for (int j = 1; j < 440; ++j) {
        ASSERT_LT(whole[j], whole[j - 1]) << j;
        ASSERT_GT(whole[j], 0.0f) << j;
    }
    // A straight line in centibels down to silence, ending with the 440th sample.
    EXPECT_NEAR(centibels(whole[220], full), 480.0, 3.0);
    EXPECT_LT(whole[439], full * 2e-4f);
    for (int j = 440; j < 512; ++j)
        ASSERT_EQ(whole[j], 0.0f) << j;
    // Slices of 64 samples play the same ring over 7 slices.
    EXPECT_EQ(fadeAfterSteal(64), whole);
    EXPECT_EQ(fadeAfterSteal(100), whole);
}

SoundFontBuilder sineBank60()
{
    return SoundFontBuilder::sineBank(441.0, 60, 44100, 4410);
}

TEST(VoiceManager, MonoReturnsToTheHeldKey)
{
    VoiceRig rig(sineBank60());
    rig.control.mono = 1;
    rig.press(60);
    rig.render(1024);
    rig.press(64); // 60 is cut with a fade
    ASSERT_EQ(rig.manager.activeList().count(), 1);
    EXPECT_EQ(rig.manager.voice(rig.manager.activeList()[0])->key(), 64);
    EXPECT_EQ(rig.manager.releasedList().count(), 0);
    const std::vector<float> up = rig.render(8192);
    EXPECT_NEAR(centsBetween(frequencyOf(up, kRate, 1000), 441.0), 400.0, 1.0);
    rig.lift(64, 1, 60); // 64 releases and 60 sounds again
    EXPECT_EQ(rig.control.key, 60);
    ASSERT_EQ(rig.manager.activeList().count(), 1);
    EXPECT_EQ(rig.manager.voice(rig.manager.activeList()[0])->key(), 60);
    EXPECT_EQ(rig.manager.voice(rig.manager.releasedList()[0])->key(), 64);
    const std::vector<float> back = rig.render(8192);
    EXPECT_NEAR(centsBetween(frequencyOf(back, kRate, 2000), 441.0), 0.0, 1.0);

    // No return without a previous key, and none on a drum channel or out of mono mode.
    struct Case {
        int mono, drum, previous;
        int active;
    };
    for (const Case& c : {Case{1, 0, 255, 0}, Case{1, 1, 60, 0}, Case{0, 0, 60, 0}}) {
        VoiceRig r(sineBank60());
        r.control.mono = c.mono;
        r.control.drum = c.drum;
        r.press(64);
        r.lift(64, 1, c.previous);
        EXPECT_EQ(r.manager.activeList().count(), c.active);
    }
}

TEST(VoiceManager, SameKeyWithoutOverlapCutsTheEarlierVoice)
{
    struct Case {
        int allowOverlap;
        bool liftFirst; // the earlier press is already releasing
        int active, released;
    };
    const Case cases[] = {{1, false, 2, 0}, {0, false, 1, 0}, {1, true, 1, 1}, {0, true, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowOverlap << c.liftFirst);
        VoiceRig rig(sineBank60());
        rig.control.allowOverlap = c.allowOverlap;
        rig.press(60);
        rig.render(512);
        if (c.liftFirst) rig.lift(60);
        rig.press(60, c.liftFirst ? 0 : 1);
        EXPECT_EQ(rig.manager.activeList().count(), c.active);
        EXPECT_EQ(rig.manager.releasedList().count(), c.released);
        EXPECT_EQ(rig.manager.fadeActive(), c.allowOverlap == 0);
        // Other keys are never cut.
        rig.press(62);
        EXPECT_EQ(rig.manager.activeList().count(), c.active + 1);
    }
}

// Regions 0 and 1: a stereo pair on key 60 sharing class 1. Regions 2 and 3: two layers of a
// kick on key 36, no class. Regions 4 and 5: a closed hi-hat on key 42, regions 6 and 7 an open
// one on key 46, all four of class 2. Region 8: key 50, no class.
SoundFontBuilder layeredKitBank()
{
    SoundFontBuilder b;
    const int s = b.addSample({.name = "s", .data = sine(441.0, 44100, 4410), .loopEnd = 4400});
    auto zone = [&](unsigned key, int pan, int cls) {
        std::vector<Generator> g = {keyRange(key, key), {gen::pan, int16_t(pan)}};
        if (cls > 0) g.push_back({gen::exclusiveClass, int16_t(cls)});
        g.push_back({gen::sampleModes, 1});
        return ZoneDesc{.generators = g, .sample = s};
    };
    const int i = b.addInstrument({.name = "i",
                                   .zones = {zone(60, -500, 1), zone(60, 500, 1), zone(36, -200, 0),
                                             zone(36, 200, 0), zone(42, -300, 2), zone(42, 300, 2),
                                             zone(46, -300, 2), zone(46, 300, 2), zone(50, 0, 0)}});
    b.addPreset({.name = "p", .zones = {{.instrument = i}}});
    return b;
}

// The regions (by index) of the voices in the active list, in start order.
std::vector<int> activeRegions(const VoiceRig& rig)
{
    const RegionSet* set = rig.manager.regionSetOf(rig.control);
    std::vector<int> out;
    for (int k = 0; k < rig.manager.activeList().count(); ++k) {
        const auto* v =
            static_cast<const SoundFontVoice*>(rig.manager.voice(rig.manager.activeList()[k]));
        out.push_back(static_cast<int>(v->region() - set->region(0)));
    }
    return out;
}

TEST(VoiceManager, CutsTakeOnlyVoicesOfEarlierNotes)
{
    struct Case {
        const char* what;
        int allowOverlap, drum;
        std::vector<int> keys; // pressed in turn, 1000 samples apart
        std::vector<int> regions;
        bool fading;
    };
    const Case cases[] = {
        {"a stereo pair of one class sounds whole", 1, 0, {60}, {0, 1}, false},
        {"a repeated note of the class cuts the earlier pair", 1, 0, {60, 60}, {0, 1}, true},
        {"both layers of a drum sound", 0, 1, {36}, {2, 3}, false},
        {"a repeated drum key cuts its previous hit", 0, 1, {36, 36}, {2, 3}, true},
        {"other keys are not cut", 0, 1, {36, 50, 36}, {8, 2, 3}, true},
        {"a closed hi-hat cuts an open one", 0, 1, {46, 42}, {4, 5}, true},
        {"an open hi-hat cuts a closed one", 0, 1, {42, 46}, {6, 7}, true},
        {"a key without class leaves the class alone", 1, 0, {46, 50}, {6, 7, 8}, false},
        {"melodic layers sharing a class", 1, 0, {42}, {4, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceRig rig(layeredKitBank());
        rig.control.allowOverlap = c.allowOverlap;
        rig.control.drum = c.drum;
        for (size_t k = 0; k < c.keys.size(); ++k) {
            if (k > 0) rig.render(1000);
            rig.press(c.keys[k]);
        }
        EXPECT_EQ(activeRegions(rig), c.regions);
        EXPECT_EQ(rig.manager.releasedList().count(), 0);
        // The voices cut by the last note fade out over the coming slices.
        EXPECT_EQ(rig.manager.fadingCount() > 0, c.fading);
    }

    // The pair is heard on both sides, at the same level.
    VoiceRig rig(layeredKitBank());
    rig.press(60);
    const std::vector<float> left = rig.render(4410);
    const std::vector<float> right = rig.rightOut;
    const auto peak = [](const std::vector<float>& x) {
        float p = 0.0f;
        for (float s : x)
            p = std::max(p, std::fabs(s));
        return p;
    };
    EXPECT_GT(peak(left), 0.1f);
    EXPECT_FLOAT_EQ(peak(left), peak(right));

    // Another channel's hi-hat is not cut by ours.
    VoiceRig hats(layeredKitBank());
    VoiceControl other = lightControl();
    other.key = 46;
    hats.press(46);
    hats.manager.noteOn(other);
    hats.press(42);
    std::vector<int> keys;
    for (int k = 0; k < hats.manager.activeList().count(); ++k)
        keys.push_back(hats.manager.voice(hats.manager.activeList()[k])->key());
    EXPECT_EQ(keys, (std::vector<int>{46, 46, 42, 42}));
}

TEST(VoiceManager, SustainPedalHoldsPastNoteOff)
{
    VoiceRig rig(loudAndSilentBank());
    rig.press(60);
    rig.render(1024);
    rig.control.key = 60;
    rig.control.heldCount = 1;
    rig.manager.sustainNoteOff(rig.control);
    const Voice* v = rig.manager.voice(rig.manager.activeList()[0]);
    EXPECT_EQ(v->state(), kVoiceSustained);
    const std::vector<float> held = rig.render(8192);
    EXPECT_FLOAT_EQ(held.back(), gainAt(0) * 16000.0f); // still at full level
    rig.lift(60); // a note-off finds no held voice: the pedal keeps it
    EXPECT_EQ(v->state(), kVoiceSustained);
    rig.manager.pedalUp(rig.control);
    EXPECT_EQ(v->state(), kVoiceReleasing);
    EXPECT_EQ(rig.manager.releasedList().count(), 1);
    rig.render(1024); // the 15 ms release
    EXPECT_EQ(rig.manager.freeList().count(), kMaxVoices);
    for (float s : rig.render(256))
        ASSERT_EQ(s, 0.0f);
}

TEST(VoiceManager, AllNotesOffReleasesHeldAndPedalHeldVoices)
{
    VoiceRig rig(sineBank60());
    rig.press(60);
    rig.press(62);
    rig.control.key = 60;
    rig.control.heldCount = 1;
    rig.manager.sustainNoteOff(rig.control);
    EXPECT_EQ(rig.manager.allNotesOff(rig.control), 0);
    EXPECT_EQ(rig.manager.activeList().count(), 0);
    EXPECT_EQ(rig.manager.releasedList().count(), 2);
}

TEST(VoiceManager, PolyphonyZeroPlaysNothing)
{
    VoiceRig rig(sineBank60());
    ASSERT_EQ(rig.manager.setPolyphony(0), 0);
    rig.press(60);
    EXPECT_EQ(rig.manager.activeList().count(), 0);
    for (float s : rig.render(1024))
        ASSERT_EQ(s, 0.0f);
}

TEST(VoiceManager, SilenceChannelFreesEveryVoiceForAFullSetOfNotes)
{
    VoiceRig rig(sineBank60());
    ASSERT_EQ(rig.manager.setPolyphony(8), 0);
    for (int k = 0; k < 8; ++k)
        rig.press(50 + k);
    rig.render(256);
    rig.lift(50); // one releasing, seven held
    rig.manager.silenceChannel(rig.control);
    EXPECT_EQ(rig.manager.freeList().count(), 8);
    EXPECT_EQ(rig.manager.activeList().count(), 0);
    EXPECT_EQ(rig.manager.releasedList().count(), 0);
    for (int k = 0; k < 8; ++k)
        rig.press(70 + k);
    ASSERT_EQ(rig.manager.activeList().count(), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(rig.manager.voice(rig.manager.activeList()[k])->key(), 70 + k);
    // The silenced notes are heard only as their fade: after 10 ms the output is that of the
    // new notes alone.
    VoiceRig fresh(sineBank60());
    fresh.manager.setPolyphony(8);
    fresh.render(256);
    for (int k = 0; k < 8; ++k)
        fresh.press(70 + k);
    const std::vector<float> a = rig.render(1024), b = fresh.render(1024);
    for (int j = 440; j < 1024; ++j)
        ASSERT_EQ(a[j], b[j]) << j;
}

TEST(VoiceManager, MissingPresetLeavesTheChannelSilent)
{
    struct Case {
        bool fallback;
        int program;
        int result;
        int count;
    };
    const Case cases[] = {{false, 5, 29, 0}, {true, 5, 0, 1}, {false, 0, 0, 1}};
    const bool saved = RegionSet::presetFallback();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fallback << " " << c.program);
        RegionSet::setPresetFallback(c.fallback);
        VoiceRig rig(sineBank60());
        rig.press(60);
        EXPECT_EQ(rig.manager.selectPreset(rig.control, 0, 0, c.program), c.result);
        EXPECT_EQ(rig.manager.regionSetOf(rig.control)->count(), c.count);
        // The held note was released by the program change.
        EXPECT_EQ(rig.manager.activeList().count(), 0);
        rig.render(2048);
        rig.press(60);
        EXPECT_EQ(rig.manager.activeList().count(), c.count);
    }
    RegionSet::setPresetFallback(saved);
}

TEST(VoiceManager, FileSlots)
{
    VoiceRig rig(sineBank60());
    EXPECT_EQ(rig.manager.openFile(1, "x.sf2"), 22);
    EXPECT_EQ(rig.manager.openFile(-1, "x.sf2"), 22);
    rig.manager.closeFile(3); // nothing

    // A bank opened from a file: closing it stops its voices and empties the region set, so
    // nothing reads the released sample data afterwards.
    const std::string path = sineBank60().writeTemp("voice-manager-slot.sf2");
    ASSERT_EQ(rig.manager.openFile(0, path.c_str()), 0);
    ASSERT_EQ(rig.manager.selectPreset(rig.control, 0, 0, 0), 0);
    rig.press(60);
    rig.render(512);
    rig.manager.closeFile(0);
    EXPECT_EQ(rig.manager.activeList().count(), 0);
    EXPECT_EQ(rig.manager.regionSetOf(rig.control)->count(), 0);
    rig.render(1024);
    rig.press(60);
    EXPECT_EQ(rig.manager.activeList().count(), 0);
    EXPECT_EQ(rig.manager.openFile(0, (path + ".missing").c_str()), 1);

    // exchangeFile hands back the old object for release elsewhere.
    ASSERT_EQ(rig.manager.openFile(0, path.c_str()), 0);
    ASSERT_EQ(rig.manager.selectPreset(rig.control, 0, 0, 0), 0);
    rig.press(60);
    SoundFontFile* fresh = new SoundFontFile();
    ASSERT_EQ(fresh->open(path.c_str()), 0);
    SoundFontFile* old = rig.manager.exchangeFile(0, fresh);
    EXPECT_NE(old, nullptr);
    EXPECT_EQ(rig.manager.file(0), fresh);
    EXPECT_EQ(rig.manager.activeList().count(), 0);
    delete old;
    rig.render(1024);
    ASSERT_EQ(rig.manager.selectPreset(rig.control, 0, 0, 0), 0);
    rig.press(60);
    EXPECT_EQ(rig.manager.activeList().count(), 1);
    EXPECT_EQ(rig.manager.exchangeFile(4, nullptr), nullptr);

    // setFileOfSlot ignores out-of-range arguments.
    rig.manager.setFileOfSlot(0, 0, 7);
    EXPECT_EQ(rig.manager.selectPreset(rig.control, 0, 0, 0), 0);
}

TEST(VoiceManager, InstancesAtDifferentRatesKeepTheirPitch)
{
    // Two managers alive at once, at 44100 and 96000 Hz, rendering in turn: each plays the
    // sample's pitch and each release lasts 15 ms of its own rate.
    VoiceRig a(sineBank60(), 256, 44100.0f);
    VoiceRig b(sineBank60(), 256, 96000.0f);
    a.press(60);
    b.press(60);
    std::vector<float> outA, outB;
    for (int k = 0; k < 100; ++k) {
        const std::vector<float> x = a.render(256), y = b.render(256);
        outA.insert(outA.end(), x.begin(), x.end());
        outB.insert(outB.end(), y.begin(), y.end());
    }
    EXPECT_NEAR(centsBetween(frequencyOf(outA, 44100.0, 2000), 441.0), 0.0, 1.0);
    EXPECT_NEAR(centsBetween(frequencyOf(outB, 96000.0, 2000), 441.0), 0.0, 1.0);
    EXPECT_EQ(a.manager.voice(0)->releaseFloor(), 661);
    EXPECT_EQ(b.manager.voice(0)->releaseFloor(), 1439);
    // Envelope times come from each instance's own tables: a one-second release is half-way
    // down (480 cB) after half a second at either rate.
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        const SoundFontBuilder dc =
            oneZoneBank(std::vector<int16_t>(2000, 16000),
                        {{gen::sampleModes, 1}, {gen::releaseVolEnv, 0}}, 100, 1900);
        VoiceRig slowRelease(dc, 256, rate);
        VoiceRig other(dc, 256, rate == 44100.0f ? 96000.0f : 44100.0f); // built after
        slowRelease.press(60);
        const float full = slowRelease.render(4096).back();
        slowRelease.lift(60);
        const std::vector<float> tail = slowRelease.render(static_cast<int>(rate));
        EXPECT_NEAR(centibels(tail[static_cast<size_t>(rate / 2)], full), 480.0, 30.0);
    }
    // A rate change rebuilds the loaded preset for the new rate.
    // (As a host does it: suspended, new rate, resumed; the resume silences every voice.)
    ASSERT_EQ(a.manager.setSampleRate(22050.0f), 0);
    ASSERT_EQ(a.manager.resume(), 0);
    EXPECT_EQ(a.manager.activeList().count(), 0);
    a.press(60);
    const std::vector<float> slow = a.render(22050);
    EXPECT_NEAR(centsBetween(frequencyOf(slow, 22050.0, 2000), 441.0), 0.0, 1.0);
}

// A bank with everything that makes voices end, cut or share: a short one-shot sample, a looped
// one with loop-until-release, a stereo-like pair in one exclusive class, a second class across
// two keys, and long releases.
SoundFontBuilder busyBank()
{
    SoundFontBuilder b;
    const int shot = b.addSample({.name = "shot", .data = sine(300.0, 44100, 700)});
    const int loop =
        b.addSample({.name = "loop", .data = sine(441.0, 44100, 4410), .loopEnd = 4400});
    const int i = b.addInstrument(
        {.name = "busy",
         .zones = {
             {.generators = {keyRange(0, 40)}, .sample = shot},
             {.generators = {keyRange(41, 80), {gen::sampleModes, 3}, {gen::releaseVolEnv, 0}},
              .sample = loop},
             {.generators = {keyRange(60, 70), {gen::exclusiveClass, 1}, {gen::sampleModes, 1}},
              .sample = loop},
             {.generators = {keyRange(60, 70),
                             {gen::exclusiveClass, 1},
                             {gen::sampleModes, 1},
                             {gen::modEnvToPitch, 300},
                             {gen::modLfoToVolume, 50}},
              .sample = loop},
             {.generators = {keyRange(81, 127),
                             {gen::exclusiveClass, 2},
                             {gen::sampleModes, 1},
                             {gen::releaseVolEnv, -2000}},
              .sample = loop}}});
    b.addPreset({.name = "busy", .zones = {{.instrument = i}}});
    return b;
}

// Every voice index below the polyphony sits in exactly one list, none at or above it.
void expectListsConsistent(const VoiceManager& m)
{
    std::vector<int> seen(kMaxVoices, 0);
    for (const VoiceList* list : {&m.freeList(), &m.activeList(), &m.releasedList()})
        for (int k = 0; k < list->count(); ++k)
            ++seen[static_cast<size_t>((*list)[k])];
    for (int v = 0; v < kMaxVoices; ++v)
        ASSERT_EQ(seen[static_cast<size_t>(v)], v < m.polyphony() ? 1 : 0) << v;
    for (int k = 0; k < m.activeList().count(); ++k) {
        const int32_t state = m.voice(m.activeList()[k])->state();
        ASSERT_TRUE(state == kVoiceHeld || state == kVoiceSustained) << state;
    }
}

TEST(VoiceManager, RandomTrafficKeepsEveryVoiceInOneList)
{
    VoiceRig rig(busyBank(), 256);
    rig.control = VoiceControl(); // every stage on
    VoiceControl other = lightControl();
    uint32_t seed = 12345;
    auto next = [&](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    int held[128] = {};
    float* outputs[2] = {rig.left.data(), rig.right.data()};
    for (int step = 0; step < 4000; ++step) {
        VoiceControl& c = next(4) == 0 ? other : rig.control;
        const int key = static_cast<int>(next(128));
        switch (next(12)) {
        case 0:
        case 1:
        case 2:
            c.key = static_cast<uint8_t>(key);
            c.velocity = static_cast<uint8_t>(1 + next(127));
            c.heldCount = held[key]++;
            c.allowOverlap = static_cast<int32_t>(next(2));
            c.mono = next(8) == 0;
            rig.manager.noteOn(c);
            break;
        case 3:
        case 4:
            c.key = static_cast<uint8_t>(key);
            c.heldCount = held[key];
            if (held[key] > 0) --held[key];
            EXPECT_EQ(rig.manager.noteOff(c, next(2) ? 255 : static_cast<int>(next(128))), 0);
            break;
        case 5:
            c.key = static_cast<uint8_t>(key);
            c.heldCount = 1;
            rig.manager.sustainNoteOff(c);
            break;
        case 6:
            rig.manager.pedalUp(c);
            break;
        case 7:
            if (next(4) == 0)
                rig.manager.silenceChannel(c);
            else
                EXPECT_EQ(rig.manager.allNotesOff(c), 0);
            break;
        case 8:
            c.pitch = static_cast<int16_t>(next(4001)) - 2000;
            c.cutoffOffset = static_cast<int16_t>(next(128)) - 64;
            c.outputAttenuation[0] = static_cast<int16_t>(next(1200));
            rig.manager.broadcastPitch(c);
            rig.manager.broadcastCutoff(c);
            rig.manager.broadcastPan(c);
            rig.manager.broadcastVibrato(c);
            rig.manager.broadcastResonance(c);
            break;
        case 9:
            if (next(20) == 0) {
                EXPECT_EQ(rig.manager.setPolyphony(static_cast<int>(next(70))), 0);
            }
            if (next(20) == 0) rig.manager.selectPreset(c, 0, 0, static_cast<int>(next(2)));
            break;
        default:
            rig.manager.renderReplacing(nullptr, outputs, static_cast<int>(1 + next(256)));
            for (int j = 0; j < 256; ++j) {
                ASSERT_TRUE(std::isfinite(rig.left[j]) && std::isfinite(rig.right[j])) << step;
                ASSERT_LT(std::fabs(rig.left[j]), 64.0f) << step;
            }
            break;
        }
        expectListsConsistent(rig.manager);
        if (HasFatalFailure()) return;
    }
}

TEST(VoiceManager, AudioPathAllocatesNothing)
{
    VoiceRig rig(sineBank60(), 256);
    VoiceControl other = lightControl();
    rig.control = VoiceControl(); // every stage on
    rig.render(256);
    // The rig's own render collects into vectors; here the manager renders into fixed buffers.
    float* outputs[2] = {rig.left.data(), rig.right.data()};
    AllocationCounter counter;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 80; ++k)
            rig.press(30 + k); // past the polyphony: steals
        rig.manager.noteOn(other);
        rig.manager.renderReplacing(nullptr, outputs, 256);
        for (int k = 0; k < 5; ++k)
            rig.manager.renderReplacing(nullptr, outputs, 37);
        rig.manager.render(nullptr, outputs, 256);
        for (int k = 0; k < 40; ++k)
            rig.lift(30 + k);
        rig.control.pitch = 200;
        rig.manager.broadcastPitch(rig.control);
        rig.manager.broadcastPan(rig.control);
        rig.manager.broadcastCutoff(rig.control);
        rig.manager.broadcastResonance(rig.control);
        rig.manager.broadcastVibrato(rig.control);
        rig.control.key = 80;
        rig.manager.sustainNoteOff(rig.control);
        rig.manager.pedalUp(rig.control);
        rig.control.mono = 1;
        rig.press(70);
        rig.lift(70, 1, 72);
        rig.control.mono = 0;
        EXPECT_EQ(rig.manager.selectPreset(rig.control, 0, 0, 0), 0);
        rig.manager.allNotesOff(rig.control);
        rig.manager.silenceChannel(other);
        rig.manager.render(nullptr, outputs, 256);
        // The polyphony parameter is applied on the audio thread too.
        EXPECT_EQ(rig.manager.setPolyphony(16 + 8 * round), 0);
    }
    EXPECT_EQ(counter.allocations(), 0);
}

} // namespace
} // namespace kv9::test

namespace kv9::test {
namespace {

// Keys below 60 sweep their cutoff with the modulation envelope and LFO, keys from 60 on hold
// a fixed resonant cutoff under vibrato; odd keys play a one-shot sample that ends within the
// render, even keys a loop.
SoundFontBuilder filteredMixBank()
{
    SoundFontBuilder b;
    const int looped = b.addSample(
        {.name = "saw", .data = sine(441.0, 44100, 4000), .loopStart = 200, .loopEnd = 3800});
    const int once = b.addSample({.name = "blip", .data = sine(300.0, 44100, 1500)});
    std::vector<ZoneDesc> zones;
    for (int key = 40; key < 80; ++key) {
        std::vector<Generator> g = {
            keyRange(key, key), {gen::vibLfoToPitch, 30}, {gen::freqVibLFO, 500}};
        if (key % 2 == 0) g.push_back({gen::sampleModes, 1});
        if (key < 60) {
            g.insert(g.end(), {{gen::initialFilterFc, 5000},
                               {gen::modEnvToFilterFc, 4000},
                               {gen::decayModEnv, -2000},
                               {gen::modLfoToFilterFc, 600},
                               {gen::freqModLFO, 800}});
        } else {
            g.insert(g.end(), {{gen::initialFilterFc, static_cast<int16_t>(6000 + 100 * key)},
                               {gen::initialFilterQ, 120}});
        }
        zones.push_back({.generators = g, .sample = key % 2 == 0 ? looped : once});
    }
    const int i = b.addInstrument({.name = "mix", .zones = zones});
    b.addPreset({.name = "p", .zones = {{.instrument = i}}});
    return b;
}

// True when this machine refuses an allocation of this many bytes at once instead of granting
// it lazily: Linux with heuristic or strict overcommit and less memory than that.
bool refusesAllocation(double bytes)
{
#if defined(_WIN32)
    // Windows commits what it grants; whether it would refuse is not known beforehand.
    (void)bytes;
    return false;
#else
    std::ifstream mode("/proc/sys/vm/overcommit_memory");
    int overcommit = 1;
    if (!(mode >> overcommit) || overcommit == 1) return false;
    const double memory =
        static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    return memory > 0 && memory * 2 < bytes;
#endif
}

TEST(VoiceManager, BlockSizeWithoutMemoryKeepsTheBuffersInUse)
{
    // Scratch buffers for 2^30-sample blocks (16 slots, 64 GB of floats) cannot be had: the
    // manager must keep playing through its old buffers, exactly as one that was never asked.
    const int huge = 1 << 30;
    if (!refusesAllocation(double(huge) * FilterGroup::kCapacity * sizeof(float)))
        GTEST_SKIP() << "this machine might grant the allocation";
    VoiceRig asked(SoundFontBuilder::sineBank(), 256), reference(SoundFontBuilder::sineBank(), 256);
    for (VoiceRig* rig : {&asked, &reference}) {
        rig->press(69);
        rig->render(300);
    }
    EXPECT_EQ(asked.manager.setBlockSize(huge), 13);
    EXPECT_EQ(asked.manager.blockSize(), 256);
    EXPECT_EQ(asked.render(1000), reference.render(1000));
}

TEST(VoiceManager, VoicesRenderedTogetherSoundAsEachAlone)
{
    // Twenty voices render in groups whose filters run side by side; each voice of the group
    // must sound exactly as it does alone in a manager of its own, and the finished ones must
    // leave the lists.
    const std::vector<int> keys = {40, 41, 47, 52, 55, 58, 59, 60, 61, 62,
                                   63, 64, 66, 67, 70, 71, 73, 75, 78, 79};
    auto fullControl = [](VoiceRig& rig) {
        rig.control.pitchFlags = 7;
        rig.control.ampFlags = 7;
        rig.control.filterFlags = 7;
    };
    const int n = 3000, slice = 200;
    VoiceRig together(filteredMixBank(), 256);
    fullControl(together);
    for (int key : keys)
        together.press(key);
    const std::vector<float> left = together.render(n, slice);
    const std::vector<float> right = together.rightOut;

    std::vector<float> sumLeft(n, 0.0f), sumRight(n, 0.0f);
    int stillPlaying = 0;
    for (int key : keys) {
        VoiceRig alone(filteredMixBank(), 256);
        fullControl(alone);
        alone.press(key);
        const std::vector<float> l = alone.render(n, slice);
        for (int j = 0; j < n; ++j) {
            sumLeft[j] += l[j]; // in the order the voices mix in
            sumRight[j] += alone.rightOut[j];
        }
        stillPlaying += alone.manager.activeList().count();
    }
    for (int j = 0; j < n; ++j) {
        ASSERT_EQ(left[j], sumLeft[j]) << j;
        ASSERT_EQ(right[j], sumRight[j]) << j;
    }
    // The nine looped keys play on, and so do the one-shots pitched far enough down; the rest
    // ended inside the render.
    EXPECT_GT(stillPlaying, 9);
    EXPECT_LT(stillPlaying, static_cast<int>(keys.size()) - 3);
    EXPECT_EQ(together.manager.activeList().count(), stillPlaying);
    EXPECT_EQ(together.manager.freeList().count(), kMaxVoices - stillPlaying);
}

} // namespace
} // namespace kv9::test
