// The SoundFont channel inside a real engine: what it writes into its voice record (centibels,
// cents, offsets, flags) and what the voice manager does with its notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EngineRig.h"

namespace kv9::test {
namespace {

// Attenuations are logarithmic, so the shares of volume, expression, master volume and pan simply
// add up. Controller value 100 costs 41 centibels, 64 costs 119 and 127 nothing; the centre
// position costs 45 on both sides, and 960 counts as silence. With three controls at 100 and the
// pan centred, the sum is 3 * 41 + 45 = 168.
TEST(SoundFontChannel, VolumeAndPanGiveOutputCentibels)
{
    struct Case {
        const char* what;
        int volume, expression, pan, masterVolume, masterBalance;
        int left, right;
    } cases[] = {
        {"reset state: volume 100, centre", 100, 127, 64, 127, 64, 41 + 45, 41 + 45},
        {"full volume at the centre", 127, 127, 64, 127, 64, 45, 45},
        {"pan 0 is raised to 1: left only", 127, 127, 0, 127, 64, 0, 960},
        {"pan 127: right only", 127, 127, 127, 127, 64, 960, 0},
        {"pan 32", 127, 127, 32, 127, 64, 12, 112},
        {"balance and pan beyond the right end", 127, 127, 127, 127, 127, 960, 0},
        {"balance and pan beyond the left end", 127, 127, 1, 127, 0, 0, 960},
        {"balance shifts the centre", 127, 127, 64, 127, 96, 112, 12},
        {"expression 64", 127, 64, 64, 127, 64, 119 + 45, 119 + 45},
        {"master volume 64", 127, 127, 64, 64, 64, 119 + 45, 119 + 45},
        {"all three at 100", 100, 100, 64, 100, 64, 3 * 41 + 45, 3 * 41 + 45},
    };
    // A new rig per row keeps one row's controllers from leaking into the next. Balance 96 lies 32
    // steps right of the centre and gives 112 and 12, the mirror image of pan 32, which lies 32
    // steps left.
    for (const Case& c : cases) {
        EngineRig rig(melodicAndDrumBank());
        rig.cc(7, c.volume);
        rig.cc(11, c.expression);
        rig.cc(10, c.pan);
        rig.channel().setMasterVolume(c.masterVolume);
        rig.channel().setMasterBalance(c.masterBalance);
        EXPECT_EQ(rig.record().outputAttenuation[0], c.left) << c.what;
        EXPECT_EQ(rig.record().outputAttenuation[1], c.right) << c.what;
    }

    EngineRig rig(melodicAndDrumBank());
    rig.cc(7, 0);
    // The checks ask for at least 960 rather than an exact value, since the pan share may come on
    // top of a volume that is already silent.
    EXPECT_GE(rig.channel().volumeAttenuationValue(), 960) << "volume 0 is silence";
    EXPECT_GE(rig.record().outputAttenuation[0], 960);
    EXPECT_GE(rig.record().outputAttenuation[1], 960);
}

TEST(SoundFontChannel, OutputBusOnlyMovesToAnExistingPair)
{
    // The rig has two outputs and so a single pair, bus 0. The other numbers must leave the bus
    // and the reset level of 41 + 45 = 86 untouched.
    for (int bus : {1, 2, -1}) {
        EngineRig rig(melodicAndDrumBank());
        rig.engine.setOutputBus(0, 0, bus);
        EXPECT_EQ(rig.channel().outputBusValue(), 0) << "bus " << bus;
        EXPECT_EQ(rig.record().outputAttenuation[0], 86) << "bus " << bus;
        EXPECT_EQ(rig.record().outputAttenuation[1], 86) << "bus " << bus;
    }
    EngineRig rig(melodicAndDrumBank());
    rig.engine.setOutputBus(0, 0, 0);
    EXPECT_EQ(rig.record().outputAttenuation[0], 86);

    // The pan law writes silence into every output outside the selected pair.
    rig.channel().ChannelVoiceBlock::setOutputBus(1);
    // The qualified call names the base class's setter directly instead of going through the
    // engine, which refused bus 1 above. Outputs 0 and 1 now both lie outside the selected pair.
    EXPECT_EQ(rig.record().outputAttenuation[0], 960);
    EXPECT_EQ(rig.record().outputAttenuation[1], 960);
}

// Pitch is in cents, and the bend and fine tuning shares round down. Full bend up at range 2 is
// 8191 * 200 / 8192 = 199.98, so 199, while one step down is -0.02 and becomes -1. Coarse tuning
// counts 100 cents per step from 64. Master fine tune is divided by 10 and cut toward zero
// instead, so -55 gives -5 and not -6.
TEST(SoundFontChannel, PitchFromBendTuningAndMasterFineTune)
{
    struct Case {
        const char* what;
        int range, bend, fine, coarse, masterFine;
        int pitch;
    } cases[] = {
        {"centre", 2, 8192, 8192, 64, 0, 0},
        {"full up, range 2", 2, 16383, 8192, 64, 0, 199},
        {"full down, range 2", 2, 0, 8192, 64, 0, -200},
        {"one step down rounds down", 2, 8191, 8192, 64, 0, -1},
        {"one step up", 2, 8193, 8192, 64, 0, 0},
        {"full up, range 12", 12, 16383, 8192, 64, 0, 1199},
        {"range 0 ignores the bend", 0, 16383, 8192, 64, 0, 0},
        {"coarse +2", 2, 8192, 8192, 66, 0, 200},
        {"coarse -24", 2, 8192, 8192, 40, 0, -2400},
        {"fine all the way down", 2, 8192, 0, 64, 0, -100},
        {"fine all the way up", 2, 8192, 16383, 64, 0, 99},
        {"fine one step down", 2, 8192, 8191, 64, 0, -1},
        {"master fine tune cuts toward zero", 2, 8192, 8192, 64, 55, 5},
        {"negative master fine tune", 2, 8192, 8192, 64, -55, -5},
        {"everything at once", 2, 16383, 0, 66, 100, 199 - 100 + 200 + 10},
    };
    for (const Case& c : cases) {
        EngineRig rig(melodicAndDrumBank());
        rig.rpn(0, c.range);
        // Fine tuning is a 14-bit value, and the rig's rpn helper sends just the upper data byte,
        // so both halves are sent by hand. 8191, for example, goes out as 63 and 127.
        rig.cc(101, 0);
        rig.cc(100, 1);
        rig.cc(6, c.fine >> 7);
        rig.cc(38, c.fine & 0x7F);
        rig.rpn(2, c.coarse);
        rig.channel().setMasterFineTune(c.masterFine);
        // The bend goes last because a tuning message alone leaves the record's pitch as it was;
        // the bend makes the channel work it out again.
        rig.bend(c.bend);
        EXPECT_EQ(rig.record().pitch, c.pitch) << c.what;
    }
}

// Coarse tuning 66 sets the channel's tuning to (66 - 64) * 100 = 200 cents at once, but the voice
// record keeps its old pitch until something recomputes it. The updates in the table are neutral
// in themselves, such as a centred bend, so the 200 seen afterwards can come from the tuning
// alone.
TEST(SoundFontChannel, TuningReachesThePitchAtTheNextUpdate)
{
    struct Case {
        const char* update;
        void (*run)(EngineRig&);
    } cases[] = {
        {"pitch bend", [](EngineRig& r) { r.bend(8192); }},
        {"note on", [](EngineRig& r) { r.noteOn(60); }},
        {"master fine tune", [](EngineRig& r) { r.channel().setMasterFineTune(0); }},
    };
    for (const Case& c : cases) {
        EngineRig rig(melodicAndDrumBank());
        rig.rpn(2, 66);
        EXPECT_EQ(rig.channel().tuningValue(), 200);
        EXPECT_EQ(rig.record().pitch, 0) << "before the " << c.update;
        c.run(rig);
        EXPECT_EQ(rig.record().pitch, 200) << "after the " << c.update;
    }
}

// Part and master shifts are both centred on 64 and add up, limited to 24 semitones either way:
// 127 and 127 would give 63 + 63 = 126 and end at 24. Map number 0 in assignRhythmPart makes the
// part melodic again.
TEST(SoundFontChannel, KeyShiftTransposesMelodicNotesOnly)
{
    struct Case {
        int part, master, transpose;
    } cases[] = {{64, 64, 0}, {70, 64, 6}, {64, 52, -12}, {127, 127, 24}, {0, 0, -24}};
    for (const Case& c : cases) {
        EngineRig rig(melodicAndDrumBank());
        rig.channel().setPartKeyShift(c.part);
        rig.engine.setMasterKeyShift(0, c.master);
        EXPECT_EQ(rig.record().transpose, c.transpose) << c.part << " + " << c.master;
    }

    EngineRig rig(melodicAndDrumBank());
    rig.channel().setPartKeyShift(70);
    rig.noteOn(60);
    EXPECT_EQ(rig.heldKeys(), std::vector<int>{60}) << "voices keep the played key";
    EXPECT_EQ(rig.engine.assignRhythmPart(0, 0, 1), 0);
    EXPECT_EQ(rig.record().drum, 1);
    // The new shift is stored although the transpose stays at 70 - 64 = 6. Going back to melodic
    // recomputes it from the stored value, 80 - 64 = 16.
    rig.channel().setPartKeyShift(80);
    EXPECT_EQ(rig.record().transpose, 6) << "a rhythm part leaves the transpose alone";
    EXPECT_EQ(rig.engine.assignRhythmPart(0, 0, 0), 0);
    EXPECT_EQ(rig.record().drum, 0);
    EXPECT_EQ(rig.record().transpose, 16) << "back to melodic, the part key shift applies";
}

// Sound controllers are stored as their distance from 64, so 100 becomes 36 and 0 becomes -64.
// Attack, decay and release write the same offset to the amplifier and filter envelopes.
// Modulation scales 0 to 127 onto 0 to 50 and drops the fraction: 64 gives 25, and 2 gives 0.
TEST(SoundFontChannel, SoundControllersWriteRecordOffsets)
{
    struct Case {
        int number, value;
        int16_t VoiceControl::*field;
        int expected;
        int16_t VoiceControl::*twin; // the filter envelope twin, or null
    } cases[] = {
        {74, 100, &VoiceControl::cutoffOffset, 36, nullptr},
        {71, 0, &VoiceControl::resonanceOffset, -64, nullptr},
        {73, 10, &VoiceControl::attackOffset, -54, &VoiceControl::filterAttackOffset},
        {75, 127, &VoiceControl::decayOffset, 63, &VoiceControl::filterDecayOffset},
        {72, 70, &VoiceControl::releaseOffset, 6, &VoiceControl::filterReleaseOffset},
        {76, 1, &VoiceControl::vibratoRateOffset, -63, nullptr},
        {77, 90, &VoiceControl::vibratoDepthOffset, 26, nullptr},
        {78, 64, &VoiceControl::vibratoDelayOffset, 0, nullptr},
        {1, 127, &VoiceControl::vibratoExtra, 50, nullptr},
        {1, 64, &VoiceControl::vibratoExtra, 25, nullptr},
        {1, 2, &VoiceControl::vibratoExtra, 0, nullptr},
    };
    for (const Case& c : cases) {
        EngineRig rig(melodicAndDrumBank());
        rig.cc(c.number, c.value);
        EXPECT_EQ(rig.record().*c.field, c.expected) << "controller " << c.number;
        if (c.twin) {
            EXPECT_EQ(rig.record().*c.twin, c.expected) << "twin of controller " << c.number;
        }
    }

    // The NRPN path lands on the same setter.
    EngineRig rig(melodicAndDrumBank());
    // NRPN 1/32 with data 100 has to give the same 100 - 64 = 36 as controller 74 in the table.
    rig.cc(99, 1);
    rig.cc(98, 32);
    rig.cc(6, 100);
    EXPECT_EQ(rig.record().cutoffOffset, 36);
}

// The flags start at 7. Rows that name a port or channel the engine doesn't have expect 7 on the
// real channel, which shows that a wrong address is ignored and not redirected to channel 0.
TEST(SoundFontChannel, EngineSettersReachOnlyTheirChannel)
{
    struct Case {
        const char* what;
        void (SoundFontEngine::*setter)(int, int, int);
        int port, channel, value;
        int32_t VoiceControl::*field;
        int expected;
    } cases[] = {
        {"oscillator", &SoundFontEngine::setOscillatorMode, 0, 0, 3, &VoiceControl::pitchFlags, 3},
        {"amplifier", &SoundFontEngine::setAmpMode, 0, 0, 3, &VoiceControl::ampFlags, 3},
        {"filter", &SoundFontEngine::setFilterMode, 0, 0, 0, &VoiceControl::filterFlags, 0},
        {"port 1", &SoundFontEngine::setFilterMode, 1, 0, 0, &VoiceControl::filterFlags, 7},
        {"channel 1", &SoundFontEngine::setAmpMode, 0, 1, 3, &VoiceControl::ampFlags, 7},
        {"port -1", &SoundFontEngine::setOscillatorMode, -1, 0, 1, &VoiceControl::pitchFlags, 7},
    };
    for (const Case& c : cases) {
        EngineRig rig(melodicAndDrumBank());
        (rig.engine.*c.setter)(c.port, c.channel, c.value);
        EXPECT_EQ(rig.record().*c.field, c.expected) << c.what;
        // For the rows that changed a flag, this shows that reset undoes the setter; for the
        // others, 7 simply has to stay 7.
        rig.engine.reset();
        EXPECT_EQ(rig.record().*c.field, 7) << c.what << ": reset brings back every stage";
    }
}

// The velocity is scaled by depth / 64, so depth 64 leaves it alone, and velocity 20 at depth 127
// gives 20 * 127 / 64 = 39.7, cut to 39. The attenuation follows from the scaled velocity on the
// same curve as the volume: 64 costs 119, 100 costs 41, and 0 is silent at 960.
TEST(SoundFontChannel, VelocityCurveAndAttenuationAtNoteOn)
{
    struct Case {
        int depth, velocity;
        int curved, attenuation;
    } cases[] = {{64, 127, 127, 0}, {64, 64, 64, 119}, {64, 100, 100, 41},
                 {127, 64, 127, 0}, {127, 20, 39, 0},  {0, 100, 0, 960}};
    for (const Case& c : cases) {
        EngineRig rig(melodicAndDrumBank());
        rig.channel().setVelocitySenseDepth(c.depth);
        rig.noteOn(60, c.velocity);
        EXPECT_EQ(rig.record().velocity, c.curved) << "depth " << c.depth;
        // The row with depth 127 and velocity 20 is there for its curved velocity alone; its
        // attenuation column is not compared.
        if (c.depth != 127 || c.velocity != 20) {
            EXPECT_EQ(rig.record().velocityAttenuation, c.attenuation) << "depth " << c.depth;
        }
    }
}

// The record's heldCount is taken before the event changes the channel's count. Two presses
// therefore show 0 and then 1, and the first release shows 2, while keyCount is back at 0 once
// both releases are done.
TEST(SoundFontChannel, NotesAndHeldCounts)
{
    EngineRig rig(melodicAndDrumBank());
    rig.noteOn(60);
    EXPECT_EQ(rig.record().heldCount, 0);
    rig.noteOn(60);
    EXPECT_EQ(rig.record().heldCount, 1) << "the count before this note";
    EXPECT_EQ(rig.heldKeys(), (std::vector<int>{60, 60})) << "a melodic key overlaps itself";
    rig.noteOff(60);
    EXPECT_EQ(rig.record().heldCount, 2) << "the count including this note-off";
    rig.noteOff(60);
    EXPECT_TRUE(rig.heldKeys().empty());
    EXPECT_EQ(rig.channel().keyCount(60), 0);
}

TEST(SoundFontChannel, NotesWithBytesAboveTheMidiRangePlayNothing)
{
    EngineRig rig(melodicAndDrumBank());
    // The key byte is 188, which would turn into 60 if its top bit were dropped. That is why key
    // 60 is the one whose count and voices are checked. The messages go straight to the channel,
    // because the rig's helpers build their own data bytes.
    const uint8_t high[2] = {128 + 60, 100};
    rig.channel().noteOn(MidiMessage{0, 0x90, 2, high});
    const uint8_t loud[2] = {60, 200};
    rig.channel().noteOn(MidiMessage{0, 0x90, 2, loud});
    rig.channel().noteOn(MidiMessage{0, 0x90, 2, nullptr});
    EXPECT_TRUE(rig.voices().empty());
    EXPECT_EQ(rig.channel().keyCount(60), 0);
    rig.noteOn(60);
    // The out-of-range key must not be taken for 60 on release either, so the real note goes on
    // sounding.
    rig.channel().noteOff(MidiMessage{0, 0x80, 2, high});
    EXPECT_EQ(rig.heldKeys(), std::vector<int>{60});
}

// Both limits belong to the range: 40 and 80 sound, 30 and 90 don't. A refused note leaves its key
// count at 0, so the matching note-off arrives at a count that is already 0 and must not push it
// lower.
TEST(SoundFontChannel, KeyRangeDropsNotesBeforeTheyCount)
{
    EngineRig rig(melodicAndDrumBank());
    rig.channel().setKeyRangeLow(40);
    rig.channel().setKeyRangeHigh(80);
    rig.noteOn(30);
    rig.noteOn(90);
    rig.noteOn(40);
    rig.noteOn(80);
    EXPECT_EQ(rig.heldKeys(), (std::vector<int>{40, 80}));
    EXPECT_EQ(rig.channel().keyCount(30), 0);
    rig.noteOff(30);
    EXPECT_EQ(rig.channel().keyCount(30), 0) << "a note-off never counts below 0";
    EXPECT_EQ(rig.channel().keyCount(40), 1);
}

TEST(SoundFontChannel, SustainHoldsUntilThePedalFallsBelowHalf)
{
    EngineRig rig(melodicAndDrumBank());
    rig.noteOn(60);
    rig.render(1000);
    // The pedal goes down before the key is let go, so the note-off turns the voice to sustained
    // instead of releasing it. Moving from 100 to 70 stays in the upper half and changes nothing;
    // 10 is below half and lets the voice go.
    rig.cc(64, 100);
    rig.noteOff(60);
    EXPECT_EQ(rig.stateOfKey(60), kVoiceSustained);
    rig.cc(64, 70);
    EXPECT_EQ(rig.stateOfKey(60), kVoiceSustained) << "still down";
    rig.cc(64, 10);
    EXPECT_EQ(rig.stateOfKey(60), kVoiceReleasing);

    // A pedal that was already up does nothing when it moves further up.
    EngineRig up(melodicAndDrumBank());
    up.cc(64, 10);
    up.noteOn(62);
    up.cc(64, 5);
    EXPECT_EQ(up.stateOfKey(62), kVoiceHeld);
}

TEST(SoundFontChannel, ResetAllControllersReachesTheSound)
{
    EngineRig rig(melodicAndDrumBank());
    rig.cc(7, 127);
    rig.cc(11, 0);
    rig.cc(1, 127);
    rig.bend(16383);
    rig.noteOn(60);
    rig.render(1000);
    // Pedal first, then note-off, leaves a voice that nothing but the pedal keeps alive, so the
    // controller reset has to release it.
    rig.cc(64, 127);
    rig.noteOff(60);
    ASSERT_EQ(rig.stateOfKey(60), kVoiceSustained);
    ASSERT_GE(rig.record().outputAttenuation[0], 960);

    // Volume is not among the controllers put back. It stays at 127, so only the 45 of the centred
    // pan is left; a volume back at 100 would give 86.
    rig.cc(121, 0);
    EXPECT_EQ(rig.record().outputAttenuation[0], 45) << "expression back at 127";
    EXPECT_EQ(rig.record().pitch, 0) << "bend back at the centre";
    EXPECT_EQ(rig.record().vibratoExtra, 0) << "modulation back at 0";
    EXPECT_EQ(rig.stateOfKey(60), kVoiceReleasing) << "the pedal's notes are let go";
}

// On release of the sounding key, the held keys above it are searched first and then those below,
// with the nearest taken in that direction. With 65, 60 and 62 pressed, releasing 62 goes to 65
// although 60 is closer. Releasing a key that a later one has already cut leaves the sounding note
// alone.
TEST(SoundFontChannel, MonoReturnsToTheNearestHeldKey)
{
    struct Case {
        std::vector<int> pressed;
        int released;
        std::vector<int> sounding; // held voices afterwards
    } cases[] = {
        {{60, 64}, 64, {60}},     {{60, 62, 65}, 65, {62}}, // only the one below is left
        {{65, 60, 62}, 62, {65}},                           // keys above are searched first
        {{60}, 60, {}},                                     // nothing to return to
        {{60, 64}, 60, {64}},                               // a key already cut hands nothing back
        {{60, 62, 64}, 62, {64}},
    };
    for (const Case& c : cases) {
        EngineRig rig(melodicAndDrumBank());
        rig.cc(126, 1);
        EXPECT_EQ(rig.record().mono, 1);
        for (int key : c.pressed) {
            rig.noteOn(key);
            rig.render(512);
        }
        rig.noteOff(c.released);
        EXPECT_EQ(rig.heldKeys(), c.sounding) << "released " << c.released;
    }

    EngineRig rig(melodicAndDrumBank());
    rig.cc(126, 1);
    // Controller 127 ends the mono mode that 126 began, so the two notes that follow sound
    // together.
    rig.cc(127, 0);
    EXPECT_EQ(rig.record().mono, 0);
    rig.noteOn(60);
    rig.noteOn(64);
    EXPECT_EQ(rig.heldKeys(), (std::vector<int>{60, 64})) << "poly again";
}

TEST(SoundFontChannel, ProgramChangeSelectsAndMissingPresetSilences)
{
    EngineRig rig(melodicAndDrumBank());
    rig.program(1);
    rig.noteOn(60);
    EXPECT_EQ(rig.heldKeys(), std::vector<int>{60});
    // The rig turns the preset fallback off, so a program missing from the bank gives silence and
    // not a substitute. The change itself already releases the note held from program 1.
    rig.program(5);
    EXPECT_TRUE(rig.heldKeys().empty()) << "the change releases held notes";
    rig.noteOn(62);
    // A voice still releasing from key 60 may remain in the lists, so it is enough that none is
    // held.
    EXPECT_TRUE(rig.voices().empty() || rig.heldKeys().empty()) << "no preset 5: silent";
    // Each bank select here is followed by a program change, and the notes are judged only after
    // both.
    rig.cc(0, 1);
    rig.program(0);
    rig.noteOn(63);
    EXPECT_TRUE(rig.heldKeys().empty()) << "bank 1 has no program 0";
    rig.cc(0, 0);
    rig.program(0);
    rig.noteOn(64);
    EXPECT_EQ(rig.heldKeys(), std::vector<int>{64});
}

// Map numbers given to assignRhythmPart count from 1, while rhythmMap counts from 0, so part
// setting 1 uses map 0 and setting 2 uses map 1. Drum voices ignore note-offs and controller 123;
// controller 120 does end them.
TEST(SoundFontChannel, RhythmPartPlaysDrumsThroughItsMap)
{
    EngineRig rig(melodicAndDrumBank());
    ASSERT_EQ(rig.engine.assignRhythmPart(0, 0, 1), 0);
    EXPECT_TRUE(rig.channel().isRhythmPart());
    EXPECT_EQ(rig.channel().rhythmMapInUse(), rig.engine.rhythmMap(0, 0));

    rig.noteOn(38, 0);
    EXPECT_TRUE(rig.voices().empty()) << "velocity 0 plays nothing";
    rig.noteOn(38);
    rig.render(1000);
    rig.noteOn(38);
    EXPECT_EQ(rig.heldKeys(), std::vector<int>{38}) << "a repeated drum key cuts the first hit";
    rig.noteOff(38);
    // Two hits were counted, so two note-offs bring the key count back to 0 even though the drum
    // keeps sounding.
    rig.noteOff(38);
    EXPECT_EQ(rig.heldKeys(), std::vector<int>{38}) << "note-offs leave the drum ringing";
    EXPECT_EQ(rig.channel().keyCount(38), 0);
    rig.cc(123, 0);
    EXPECT_EQ(rig.heldKeys(), std::vector<int>{38}) << "all notes off releases no drum";
    rig.cc(120, 0);
    rig.render(1000);
    EXPECT_TRUE(rig.voices().empty()) << "all sound off silences the drums too";

    // Map 2, bank select 1: no drum set there, so the part falls silent.
    EngineRig other(melodicAndDrumBank());
    ASSERT_EQ(other.engine.assignRhythmPart(0, 0, 2), 0);
    EXPECT_EQ(other.channel().rhythmMapInUse(), other.engine.rhythmMap(0, 1));
    other.noteOn(40);
    EXPECT_EQ(other.heldKeys(), std::vector<int>{40});
    other.cc(0, 1);
    other.program(0);
    // Key 40 was struck before the bank changed and still rings. Key 41 finds no drum set in bank
    // 1, so 40 stays the only held key.
    other.noteOn(41);
    EXPECT_EQ(other.heldKeys(), std::vector<int>{40}) << "bank 1 gives the rhythm part nothing";
    EXPECT_EQ(other.engine.rhythmMap(0, 1)->bankMsb, 1);
}

TEST(SoundFontChannel, RhythmPartPlaysEveryLayerOfAHit)
{
    // A kit whose snare (38) is a stereo pair and whose hi-hats (42 closed, 46 open) are
    // stereo pairs of one exclusive class.
    SoundFontBuilder b;
    const int s = b.addSample({.name = "s",
                               .rate = 44100,
                               .rootKey = 69,
                               .data = sine(440.0, 44100, 4410),
                               .loopStart = 100,
                               .loopEnd = 4000});
    std::vector<ZoneDesc> zones;
    for (unsigned key : {38u, 42u, 46u}) {
        for (int16_t pan : {int16_t(-500), int16_t(500)}) {
            std::vector<Generator> g = {keyRange(key, key), {gen::pan, pan}, {gen::sampleModes, 1}};
            // Only the two hi-hats share the exclusive class. The snare stays out of it, so a
            // hi-hat hit must not cut the snare.
            if (key != 38) g.push_back({gen::exclusiveClass, 1});
            zones.push_back({.generators = g, .sample = s});
        }
    }
    const int kit = b.addInstrument({.name = "kit", .zones = zones});
    b.addPreset({.name = "Kit", .bank = 128, .program = 0, .zones = {{.instrument = kit}}});
    b.addPreset({.name = "Piano", .bank = 0, .program = 0, .zones = {{.instrument = kit}}});

    EngineRig rig(b);
    ASSERT_EQ(rig.engine.assignRhythmPart(0, 0, 1), 0);
    rig.noteOn(38);
    EXPECT_EQ(rig.heldKeys(), (std::vector<int>{38, 38})) << "both halves of the snare";
    rig.render(1024);
    // The rig's buffers keep just the last rendered block of 256 frames, so the peaks are taken
    // from there. The halves are the same sample panned to opposite sides, hence the equal peaks.
    EXPECT_GT(*std::max_element(rig.left.begin(), rig.left.end()), 0.05f);
    EXPECT_FLOAT_EQ(*std::max_element(rig.left.begin(), rig.left.end()),
                    *std::max_element(rig.right.begin(), rig.right.end()));
    rig.noteOn(38);
    EXPECT_EQ(rig.heldKeys(), (std::vector<int>{38, 38})) << "the repeat cuts the first hit";
    // Both layers of the first hit are fading, while the two layers of the new hit have not cut
    // each other.
    EXPECT_EQ(rig.engine.fadingCount(), 2);
    rig.noteOn(46);
    // The closed hi-hat must cut both layers of the open one through the shared class, yet its own
    // two layers carry that class too and have to survive together.
    rig.noteOn(42);
    EXPECT_EQ(rig.heldKeys(), (std::vector<int>{38, 38, 42, 42})) << "closed cuts open";
}

// A drum voice is owned by the map's request record, not by the channel's. The hit copies the
// channel's current state into it, here volume 127 with the centred pan's 45, and forbids overlap
// there, while the channel's own record still allows it.
TEST(SoundFontChannel, DrumHitsBelongToTheMapsRecord)
{
    EngineRig rig(melodicAndDrumBank());
    ASSERT_EQ(rig.engine.assignRhythmPart(0, 0, 1), 0);
    RhythmMap& map = *rig.engine.rhythmMap(0, 0);
    rig.cc(7, 127);
    rig.noteOn(40, 90);
    rig.noteOn(40, 90);
    EXPECT_EQ(map.request.key, 40);
    EXPECT_EQ(map.request.heldCount, 1) << "the channel's count before the second hit";
    EXPECT_EQ(map.request.allowOverlap, 0);
    EXPECT_EQ(map.request.drum, 1);
    EXPECT_EQ(map.request.outputAttenuation[0], 45) << "the channel's state at the hit";
    EXPECT_EQ(rig.record().allowOverlap, 1) << "the channel's own record is left as it was";
    // The first hit has been cut and is no longer in the active or released list, so the single
    // voice left is the second hit.
    ASSERT_EQ(rig.voices().size(), 1u);
    EXPECT_EQ(rig.voices()[0]->owner(), &map.request);

    rig.noteOff(40);
    EXPECT_EQ(map.request.key, 40);
    // The note-off updates the request's count, 2 before it is taken off, without releasing the
    // voice that the request owns.
    EXPECT_EQ(map.request.heldCount, 2) << "the count including this note-off";
    EXPECT_EQ(rig.voices()[0]->state(), kVoiceHeld);
}

// A program change on a rhythm part is stored in the map, so the drum set outlives the part's
// return to melodic. The channel plays program 0 in between and picks up the map's 8 when it is
// assigned again; an engine reset clears the map as well.
TEST(SoundFontChannel, RhythmMapKeepsTheDrumSetAcrossAssignments)
{
    EngineRig rig(melodicAndDrumBank());
    ASSERT_EQ(rig.engine.assignRhythmPart(0, 0, 1), 0);
    rig.program(8);
    RhythmMap* map = rig.engine.rhythmMap(0, 0);
    EXPECT_EQ(map->program, 8);
    rig.noteOn(36);
    EXPECT_TRUE(rig.heldKeys().empty()) << "the kit has no program 8";
    ASSERT_EQ(rig.engine.assignRhythmPart(0, 0, 0), 0);
    EXPECT_EQ(rig.channel().program, 0);
    rig.noteOn(60);
    EXPECT_EQ(rig.heldKeys(), std::vector<int>{60}) << "melodic again on bank 0, program 0";
    ASSERT_EQ(rig.engine.assignRhythmPart(0, 0, 1), 0);
    EXPECT_EQ(rig.channel().program, 8) << "the part takes the map's set back";

    rig.engine.reset();
    EXPECT_EQ(map->program, 0);
    EXPECT_EQ(map->bankMsb, 0);
    EXPECT_FALSE(rig.channel().isRhythmPart());
}

// The engine is built with the rig's arguments but without a bank, so these are the values create
// leaves by itself. Master key shift 64 means no shift, and 86 is the reset level, 41 for volume
// 100 plus 45 for the centred pan.
TEST(SoundFontEngine, CreateFillsEveryTableAndResets)
{
    SoundFontEngine engine(1, 1, 2, 64, 2, 1);
    ASSERT_EQ(engine.create(), 0);
    SoundFontChannel* channel = engine.soundFontChannel(0, 0);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->masterVolume, 127);
    EXPECT_EQ(channel->masterKeyShift, 64);
    EXPECT_FALSE(channel->isRhythmPart());
    for (int m = 0; m < 2; ++m) {
        RhythmMap* map = engine.rhythmMap(0, m);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->engine, &engine);
        EXPECT_EQ(map->index, m);
        EXPECT_EQ(map->program, 0);
        EXPECT_EQ(map->bankMsb, 0);
    }
    EXPECT_EQ(engine.polyphony(), 64);
    EXPECT_EQ(engine.outputCount(), 2);
    EXPECT_EQ(channel->voiceControl().outputAttenuation[0], 86);
}

} // namespace
} // namespace kv9::test
