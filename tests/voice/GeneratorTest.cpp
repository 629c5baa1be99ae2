// Ramp, Envelope, VolumeEnvelope and Lfo: rendered sequences, independence from the block
// split, release and finished rules, LFO delay and cycle restarts.
#include "voice/Envelope.h"
#include "voice/Lfo.h"
#include "voice/Ramp.h"
#include "voice/Tables.h"
#include "voice/VolumeEnvelope.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace kv9 {
namespace {

using Values = std::vector<int16_t>;

// Renders `total` values through `render` in blocks of the given sizes (repeated), with an
// empty call between blocks to show that n = 0 changes nothing.
Values renderSplit(const std::function<void(int16_t*, int)>& render, int total,
                   const std::vector<int>& blocks)
{
    Values out(total + 1, static_cast<int16_t>(0x5a5a));
    int done = 0;
    for (size_t b = 0; done < total; ++b) {
        const int n = std::min(blocks[b % blocks.size()], total - done);
        render(out.data() + done, n);
        render(out.data() + done + n, 0);
        done += n;
    }
    EXPECT_EQ(out[total], 0x5a5a) << "a render wrote past its block";
    out.resize(total);
    return out;
}

const std::vector<std::vector<int>> kSplits = {
    {1}, {2}, {3}, {7}, {1000}, {1, 4, 2, 9}, {5, 1, 1, 13},
};

TEST(Ramp, Segments)
{
    const struct Case {
        int shift;
        int16_t from, to, offset;
        int32_t length;
        Values expected; // values rendered after setupRamp
    } cases[] = {
        {16, 0, 100, 0, 4, {0, 25, 50, 75}},
        {16, 100, 0, 0, 3, {100, 66, 33}}, // the shift rounds toward minus infinity
        {16, 0, 100, 0, 0, {0, 100}},      // length 0 behaves as 1
        {16, 0, 100, 0, -7, {0, 100}},
        {16, 0, 100, 50, 4, {50, 75, 100, 125}},
        {23, 0, -100, 20, 4, {20, -5, -30, -55}},
        {12, 0, 3, 0, 4, {0, 0, 1, 2, 3}}, // one step short of the target after 4 values
        {12, 30000, 30000, 10000, 2, {-25536, -25536}}, // levels wrap as 16-bit values
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift << " " << c.from << " -> " << c.to
                                        << " offset " << c.offset << " length " << c.length);
        Ramp ramp(c.shift);
        ramp.setupRamp(c.from, c.to, c.offset, c.length);
        EXPECT_EQ(ramp.current, static_cast<int16_t>(c.from + c.offset));
        Values out(c.expected.size());
        ramp.renderRamp(out.data(), static_cast<int>(out.size()));
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(ramp.current, c.expected.back());
    }
}

TEST(Ramp, SetOffsetDisplacesTheRestOfTheSegment)
{
    Ramp ramp(16);
    ramp.setupRamp(0, 100, 0, 4);
    Values out(4);
    ramp.renderRamp(out.data(), 2);
    ramp.setOffset(10);
    ramp.renderRamp(out.data() + 2, 2);
    EXPECT_EQ(out, (Values{0, 25, 60, 85}));
    EXPECT_EQ(ramp.offset, 10);
    EXPECT_EQ(ramp.segmentStart, 10);
    EXPECT_EQ(ramp.segmentEnd, 110);
}

// The envelope of the worked example: delay 2, attack 4 (0 -> 100), hold 2, decay 4 to 40
// below the peak, then sustain at 60.
void setupExample(Envelope& e, int16_t offset)
{
    e.setup(0, 100, offset, 2, 4, 2, 4, 40);
}

const Values kExample = {0, 0, 0, 25, 50, 75, 100, 100, 100, 90, 80, 70, 60, 60, 60, 60};

TEST(Envelope, StagesIndependentOfBlockSplit)
{
    for (int16_t offset : {int16_t{0}, int16_t{1000}, int16_t{-300}}) {
        Values expected = kExample;
        for (auto& v : expected)
            v = static_cast<int16_t>(v + offset);
        for (const auto& split : kSplits) {
            Envelope e(16);
            setupExample(e, offset);
            const Values got = renderSplit([&](int16_t* b, int n) { e.render(b, n); },
                                           static_cast<int>(expected.size()), split);
            EXPECT_EQ(got, expected) << "offset " << offset << " first block " << split[0];
            EXPECT_EQ(e.current, static_cast<int16_t>(60 + offset));
        }
    }
}

TEST(Envelope, HoldsItsSustainOnlyOnceEveryEarlierStageIsOver)
{
    // Sample by sample through the example: wherever holdSustain answers true, rendering the
    // block instead would only have filled it with that level and left the same state.
    Envelope e(16);
    setupExample(e, 1000);
    for (size_t i = 0; i < kExample.size(); ++i) {
        Envelope held = e;
        Envelope rendered = e;
        int16_t level = 0;
        Values out(5, 0);
        rendered.render(out.data(), 5);
        const bool sustaining = i >= 12; // after 2 + 4 + 2 + 4 samples of earlier stages
        ASSERT_EQ(held.holdSustain(level), sustaining) << "sample " << i;
        if (sustaining) {
            EXPECT_EQ(out, Values(5, level));
            EXPECT_EQ(held.current, rendered.current);
        } else {
            EXPECT_EQ(held.current, e.current); // left alone
        }
        Values one(1);
        e.render(one.data(), 1);
    }
}

TEST(VolumeEnvelope, HoldingASilentSustainFinishesAsRenderingItWould)
{
    // Offset 200 plus sustain 760 is 960, silence; a sustain of 700 stays audible.
    for (const int16_t sustain : {int16_t{760}, int16_t{700}}) {
        VolumeEnvelope e;
        e.setup(200, 0, 1, 0, 2, sustain);
        Values out(3);
        e.render(out.data(), 2); // the attack and the first step of the decay
        int16_t level = 0;
        EXPECT_FALSE(e.holdSustain(level));
        e.render(out.data(), 1);
        EXPECT_EQ(e.finished, 0);
        ASSERT_TRUE(e.holdSustain(level));
        EXPECT_EQ(level, 200 + sustain);
        EXPECT_EQ(e.finished, sustain == 760 ? 1 : 0);
    }
}

TEST(Envelope, SustainLevelFollowsTheDirection)
{
    const struct {
        int16_t start, peak, amount, sustain;
    } cases[] = {{0, 100, 40, 60}, {960, 0, 300, 300}, {0, -100, 40, -60}};
    for (const auto& c : cases) {
        Envelope e(16);
        e.setup(c.start, c.peak, 0, 1, 1, 1, 1, c.amount);
        EXPECT_EQ(e.sustainLevel, c.sustain) << c.start << " -> " << c.peak;
    }
}

TEST(Envelope, EmptyStagesAreSkipped)
{
    const struct Case {
        int32_t delay, attack, hold, decay;
        Values expected;
    } cases[] = {
        // No delay: the attack starts at once, not from the previous note's ramp.
        {0, 2, 1, 2, {0, 50, 100, 100, 80, 60, 60}},
        // No hold: the decay follows the attack.
        {1, 2, 0, 2, {0, 0, 50, 100, 80, 60, 60}},
        // Only a decay.
        {0, 0, 0, 2, {100, 80, 60, 60}},
        // No attack: the hold starts at the peak after the delay.
        {2, 0, 1, 2, {0, 0, 100, 100, 80, 60}},
    };
    for (const auto& c : cases) {
        Envelope e(16);
        // A previous note left the ramp somewhere else.
        e.setup(0, -500, 0, 1, 7, 1, 9, 0);
        Values scratch(5);
        e.render(scratch.data(), 5);

        e.setup(0, 100, 0, c.delay, c.attack, c.hold, c.decay, 40);
        Values out(c.expected.size());
        e.render(out.data(), static_cast<int>(out.size()));
        EXPECT_EQ(out, c.expected) << "delay " << c.delay << " attack " << c.attack << " hold "
                                   << c.hold << " decay " << c.decay;
    }
}

TEST(Envelope, ReleaseRampsBackToTheStartLevel)
{
    const struct Case {
        int32_t renderBefore; // values of the example rendered before the release
        int32_t length;
        std::vector<int> blocks;
        Values expected;
        std::vector<int> results; // renderRelease result per block
    } cases[] = {
        // From the sustain level 60, over 4 samples, then the start level.
        {14, 4, {6}, {60, 45, 30, 15, 0, 0}, {1}},
        {14, 4, {2, 2, 2}, {60, 45, 30, 15, 0, 0}, {0, 1, 1}},
        {14, 4, {3, 3}, {60, 45, 30, 15, 0, 0}, {0, 1}},
        // release(0) behaves as release(1).
        {14, 0, {3}, {60, 0, 0}, {1}},
        {14, 1, {3}, {60, 0, 0}, {1}},
        // Released during the attack: from where it stands (25).
        {4, 2, {4}, {25, 12, 0, 0}, {1}},
        // Released just as the attack is due to start: from the start level.
        {2, 2, {3}, {0, 0, 0}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "after " << c.renderBefore << " values, length "
                                        << c.length << ", first block " << c.blocks[0]);
        Envelope e(16);
        setupExample(e, 0);
        Values before(c.renderBefore);
        e.render(before.data(), c.renderBefore);
        e.render(before.data(), 0); // an empty block changes nothing
        e.release(c.length);
        Values out;
        std::vector<int> results;
        for (int n : c.blocks) {
            Values block(n);
            results.push_back(e.renderRelease(block.data(), n));
            out.insert(out.end(), block.begin(), block.end());
        }
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(results, c.results);
        // Every later call writes the start level and reports completion.
        Values after(5, 77);
        EXPECT_EQ(e.renderRelease(after.data(), 5), 1);
        EXPECT_EQ(after, Values(5, 0));
        EXPECT_EQ(e.current, 0);
    }
}

TEST(VolumeEnvelope, AttackFollowsTheAttackCurve)
{
    const SharedTables& t = sharedTables();
    const struct Case {
        int16_t offset;
        int32_t attack;
        std::vector<int> positions; // attack curve position of each attack value
    } cases[] = {
        {0, 4, {0, 320, 640, 960}},
        {100, 4, {0, 320, 640, 960}},
        {0, 3, {0, 426, 853}},
        {0, 1280, {0, 1, 2, 3}}, // only the first four checked
    };
    for (const auto& c : cases) {
        for (const auto& split : kSplits) {
            VolumeEnvelope e;
            e.setup(c.offset, 2, c.attack, 1, 1, 0);
            const int total = 2 + static_cast<int>(c.positions.size());
            const Values got =
                renderSplit([&](int16_t* b, int n) { e.render(b, n); }, total, split);
            Values expected = {static_cast<int16_t>(960 + c.offset),
                               static_cast<int16_t>(960 + c.offset)};
            for (int p : c.positions)
                expected.push_back(static_cast<int16_t>(t.attackCurve[p] + c.offset));
            EXPECT_EQ(got, expected)
                << "attack " << c.attack << " offset " << c.offset << " first block " << split[0];
            EXPECT_EQ(e.finished, 0);
        }
    }
    // The full attack runs from 621 cB to 0 cB, amplitude rising linearly.
    VolumeEnvelope e;
    e.setup(0, 1, 1280, 1, 1, 0);
    Values out(1 + 1280 + 1);
    e.render(out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(out[1], 621);
    EXPECT_EQ(out[1280], 0);
    EXPECT_EQ(out[1281], 0); // hold at the peak
}

TEST(VolumeEnvelope, FineLevelsKeepTheShapeAndTimingOfTheWholeCentibels)
{
    // The same note rendered in whole centibels (render, renderRelease) and in fine ones
    // (renderFine, renderReleaseFine), block by block: the stages end at the same samples, the
    // envelope finishes and its release completes in the same block, and every fine level lies
    // within two centibels of the whole one (one for the whole steps, one for the release, which
    // starts from the fine level instead of the whole one). Inside the attack the fine level
    // glides between two positions' levels: never more attenuated than the whole step, and
    // never back up.
    const struct Case {
        const char* name;
        int16_t offset;
        int32_t delay, attack, hold, decay;
        int16_t sustain;
        int held, releaseLength, releaseBlocks;
    } cases[] = {
        {"every stage", 0, 3, 700, 50, 3000, 300, 5000, 2000, 12},
        {"decay into silence", 120, 1, 5, 1, 9, 840, 30, 10, 3},
        {"released in the attack", 0, 1, 4000, 1, 10, 0, 1000, 500, 4},
        {"released in the decay", 40, 1, 1, 1, 5000, 700, 2000, 100, 2},
        {"a short release", 0, 1, 1, 1, 1, 0, 40, 661, 5},
    };
    const int blocks[] = {1, 7, 64, 256};
    for (const Case& c : cases) {
        for (const int block : blocks) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(block);
            // skipping walks its ramps without writing them wherever it may, as the amplifier
            // does when it mixes straight from the ramp; it must stay where fine is.
            VolumeEnvelope whole, fine, skipping;
            whole.setup(c.offset, c.delay, c.attack, c.hold, c.decay, c.sustain);
            fine.setup(c.offset, c.delay, c.attack, c.hold, c.decay, c.sustain);
            skipping.setup(c.offset, c.delay, c.attack, c.hold, c.decay, c.sustain);
            std::vector<int32_t> skipped(static_cast<size_t>(block));
            auto sameAsFine = [&] {
                ASSERT_EQ(skipping.current, fine.current);
                ASSERT_EQ(skipping.fineCurrent, fine.fineCurrent);
                ASSERT_EQ(skipping.finished, fine.finished);
                ASSERT_EQ(skipping.accumulator, fine.accumulator);
                ASSERT_EQ(skipping.decay, fine.decay);
                ASSERT_EQ(skipping.releaseRemaining, fine.releaseRemaining);
            };
            const int attackStart = c.delay, attackEnd = c.delay + c.attack;
            Values a(static_cast<size_t>(block));
            std::vector<int32_t> b(static_cast<size_t>(block));
            int32_t previous = INT32_MAX;
            bool released = false;
            auto compare = [&](int at, int n) {
                for (int j = 0; j < n; ++j) {
                    const int32_t w = int32_t{a[static_cast<size_t>(j)]} * 32;
                    const int32_t f = b[static_cast<size_t>(j)];
                    if (!released && at + j >= attackStart && at + j < attackEnd) {
                        ASSERT_LE(f, w + 31) << "sample " << at + j;
                        ASSERT_LE(f, previous) << "sample " << at + j;
                        previous = f;
                    } else {
                        ASSERT_LT(std::abs(f - w), 64) << "sample " << at + j;
                    }
                }
            };
            for (int at = 0; at < c.held; at += block) {
                const int n = std::min(block, c.held - at);
                whole.render(a.data(), n);
                fine.renderFine(b.data(), n);
                if (skipping.rampAhead(false) >= n)
                    skipping.skipRamp(false, n);
                else
                    skipping.renderFine(skipped.data(), n);
                sameAsFine();
                compare(at, n);
                ASSERT_EQ(fine.current, whole.current);
                ASSERT_EQ(fine.finished, whole.finished);
                ASSERT_EQ(fine.attack, whole.attack);
                ASSERT_EQ(fine.hold, whole.hold);
                ASSERT_EQ(fine.decay, whole.decay);
            }
            whole.release(c.releaseLength);
            fine.release(c.releaseLength);
            skipping.release(c.releaseLength);
            released = true;
            int doneAt = -1;
            for (int k = 0; k < c.releaseBlocks * 661 / block + 2; ++k) {
                const int doneWhole = whole.renderRelease(a.data(), block);
                const int doneFine = fine.renderReleaseFine(b.data(), block);
                if (skipping.rampAhead(true) >= block)
                    skipping.skipRamp(true, block);
                else
                    skipping.renderReleaseFine(skipped.data(), block);
                sameAsFine();
                compare(c.held + k * block, block);
                ASSERT_EQ(doneFine, doneWhole);
                ASSERT_EQ(fine.finished, whole.finished);
                if (doneFine && doneAt < 0) doneAt = k;
            }
            EXPECT_EQ(fine.current, c.offset + 960);
            EXPECT_EQ(b.back(), (c.offset + 960) * 32);
            EXPECT_EQ(doneAt, (c.releaseLength - 1) / block) << "the release ends on time";
        }
    }
}

TEST(VolumeEnvelope, FinishedOnceTheLevelReachesSilence)
{
    // Offset 200 plus sustain 760 is 960: the envelope is over once its decay gets there.
    VolumeEnvelope e;
    e.setup(200, 1, 2, 1, 4, 760);
    const Values expected = {1160, 200 + 621, 200 + 60, 200, 200, 390, 580, 770, 960, 960};
    Values out(expected.size());
    std::vector<int> finished;
    for (size_t i = 0; i < out.size(); ++i) {
        e.render(out.data() + i, 1);
        finished.push_back(e.finished);
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(finished, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(VolumeEnvelope, DelayAboveSilenceDoesNotFinish)
{
    VolumeEnvelope e;
    e.setup(0, 10, 2, 1, 1, 0);
    Values out(6);
    e.render(out.data(), 6);
    EXPECT_EQ(e.current, 960);
    EXPECT_EQ(e.finished, 0);
}

TEST(VolumeEnvelope, ReleaseEndsInSilence)
{
    VolumeEnvelope e;
    e.setup(0, 1, 1, 1, 2, 300);
    Values out(8);
    e.render(out.data(), 8);
    EXPECT_EQ(e.current, 300);
    e.release(3);
    Values rel(5);
    EXPECT_EQ(e.renderRelease(rel.data(), 2), 0);
    EXPECT_EQ(e.finished, 0);
    EXPECT_EQ(e.renderRelease(rel.data() + 2, 3), 1);
    EXPECT_EQ(rel, (Values{300, 520, 740, 960, 960}));
    EXPECT_EQ(e.finished, 1);
    // A new note clears the flag.
    e.setup(0, 1, 1, 1, 2, 300);
    EXPECT_EQ(e.finished, 0);
}

TEST(VolumeEnvelope, IndependentOfBlockSplit)
{
    VolumeEnvelope reference;
    reference.setup(50, 37, 301, 23, 555, 400);
    Values whole(1500);
    reference.render(whole.data(), 1000);
    reference.release(200);
    reference.renderRelease(whole.data() + 1000, 500);

    std::mt19937 random(4);
    for (int trial = 0; trial < 20; ++trial) {
        VolumeEnvelope e;
        e.setup(50, 37, 301, 23, 555, 400);
        Values out(1500);
        int done = 0;
        while (done < 1500) {
            const int n = std::min(static_cast<int>(random() % 70), 1500 - done);
            if (done < 1000) {
                const int m = std::min(n, 1000 - done);
                e.render(out.data() + done, m);
                done += m;
                if (done == 1000) e.release(200);
            } else {
                e.renderRelease(out.data() + done, n);
                done += n;
            }
        }
        ASSERT_EQ(out, whole) << "trial " << trial;
        EXPECT_EQ(e.finished, 1);
    }
}

// The triangle of the worked example: quarter period 4, amplitude 8, shift 12.
const Values kTriangle = {2, 4, 6, 8, 6, 4, 2, 0, -2, -4, -6, -8, -6, -4, -2, 0};

Values triangleAfterDelay(int delay, int16_t offset, int cycles)
{
    Values v(delay + 1, offset);
    for (int c = 0; c < cycles; ++c)
        for (int16_t x : kTriangle)
            v.push_back(static_cast<int16_t>(x + offset));
    return v;
}

void startLfo(Lfo& lfo, int16_t offset, int32_t delay, int32_t quarter, int16_t amplitude)
{
    lfo.clear();
    lfo.setOffset(offset);
    lfo.setDelay(delay);
    lfo.setQuarterPeriod(quarter);
    lfo.setAmplitude(amplitude);
}

TEST(Lfo, TriangleAfterDelayIndependentOfBlockSplit)
{
    const struct {
        int32_t delay;
        int16_t offset;
    } cases[] = {{0, 0}, {3, 0}, {0, 100}, {5, -1000}};
    for (const auto& c : cases) {
        const Values expected = triangleAfterDelay(c.delay, c.offset, 4);
        for (const auto& split : kSplits) {
            Lfo lfo(12);
            startLfo(lfo, c.offset, c.delay, 4, 8);
            const Values got = renderSplit([&](int16_t* b, int n) { lfo.renderWrite(b, n); },
                                           static_cast<int>(expected.size()), split);
            EXPECT_EQ(got, expected)
                << "delay " << c.delay << " offset " << c.offset << " first block " << split[0];
            EXPECT_TRUE(lfo.isRunning());
        }
    }
}

TEST(Lfo, RenderAddAddsTheSameWave)
{
    const Values wave = triangleAfterDelay(2, 7, 2);
    for (const auto& split : kSplits) {
        Lfo lfo(12);
        startLfo(lfo, 7, 2, 4, 8);
        Values base(wave.size());
        for (size_t i = 0; i < base.size(); ++i)
            base[i] = static_cast<int16_t>(1000 - 3 * static_cast<int>(i));
        Values got = base;
        int done = 0;
        for (size_t b = 0; done < static_cast<int>(got.size()); ++b) {
            const int n = std::min(split[b % split.size()], static_cast<int>(got.size()) - done);
            lfo.renderAdd(got.data() + done, n);
            done += n;
        }
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], static_cast<int16_t>(base[i] + wave[i]))
                << "value " << i << " first block " << split[0];
    }
    // The sum wraps as a 16-bit value.
    Lfo lfo(12);
    startLfo(lfo, 10, 5, 4, 8);
    Values top(2, 32760);
    lfo.renderAdd(top.data(), 2);
    EXPECT_EQ(top, (Values{-32766, -32766}));
}

TEST(Lfo, RenderOntoWritesTheWaveOntoABaseAsAFillAndAnAddWould)
{
    // Short cycles across block splits, and long segments rendered in whole blocks, which take
    // the wide loops; before the delay ends, while running and once stopped.
    struct Case {
        const char* name;
        int32_t delay, quarter;
        int16_t amplitude;
        int block, total;
    };
    const Case cases[] = {
        {"short cycles", 2, 4, 8, 3, 60},
        {"a long delay", 300, 4, 8, 256, 600},
        {"long segments", 0, 700, 3000, 256, 4000},
        {"stopped", 0, 0, 0, 100, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lfo onto(12);
        Lfo added(12);
        startLfo(onto, 0, c.delay, c.quarter, c.amplitude);
        startLfo(added, 0, c.delay, c.quarter, c.amplitude);
        for (int done = 0; done < c.total; done += c.block) {
            const auto base = static_cast<int16_t>(32700 - 13 * done); // sums wrap round
            Values want(static_cast<size_t>(c.block), base);
            added.renderAdd(want.data(), c.block);
            Values got(static_cast<size_t>(c.block), 0);
            onto.renderOnto(got.data(), c.block, base);
            ASSERT_EQ(got, want) << "block at " << done;
        }
    }
}

TEST(Lfo, NegativeAmplitudeInvertsThePhase)
{
    Lfo lfo(12);
    startLfo(lfo, 0, 0, 4, -8);
    Values out(17);
    lfo.renderWrite(out.data(), 17);
    Values expected = {0};
    for (int16_t x : kTriangle)
        expected.push_back(static_cast<int16_t>(-x));
    EXPECT_EQ(out, expected);
}

TEST(Lfo, EveryCycleRestartsExactlyOnTheOffset)
{
    // Amplitude 7 over a quarter period of 3 does not divide: the slope is truncated, and every
    // cycle still starts from exactly the offset, so the wave repeats exactly.
    for (int shift : {12, 16}) {
        Lfo lfo(shift);
        startLfo(lfo, -40, 0, 3, 7);
        Values out(1 + 12 * 500);
        lfo.renderWrite(out.data(), static_cast<int>(out.size()));
        const Values firstCycle(out.begin() + 1, out.begin() + 13);
        EXPECT_EQ(firstCycle.back(), -40) << "shift " << shift;
        for (size_t i = 13; i < out.size(); ++i)
            ASSERT_EQ(out[i], firstCycle[(i - 1) % 12]) << "shift " << shift << " value " << i;
        EXPECT_GE(*std::max_element(firstCycle.begin(), firstCycle.end()), -40 + 6);
        EXPECT_LE(*std::max_element(firstCycle.begin(), firstCycle.end()), -40 + 7);
    }
}

TEST(Lfo, NewShapeTakesEffectAtTheNextCycle)
{
    Lfo lfo(12);
    startLfo(lfo, 0, 0, 4, 8);
    Values out(1 + 16 + 8);
    lfo.renderWrite(out.data(), 7); // the delay value and 6 values of the first cycle
    // A new quarter period and amplitude during the cycle: the cycle ends as it began.
    lfo.setQuarterPeriod(2);
    lfo.setAmplitude(8);
    EXPECT_EQ(lfo.state, Lfo::kMiddleHalf);
    lfo.renderWrite(out.data() + 7, static_cast<int>(out.size()) - 7);
    Values expected = triangleAfterDelay(0, 0, 1);
    for (int16_t x : {4, 8, 4, 0, -4, -8, -4, 0})
        expected.push_back(x);
    EXPECT_EQ(out, expected);
}

TEST(Lfo, SetOffsetMovesTheWaveWithoutRestart)
{
    Lfo lfo(12);
    startLfo(lfo, 0, 1, 4, 8);
    Values out(10);
    lfo.renderWrite(out.data(), 4); // 0, 0, 2, 4
    lfo.setOffset(100);
    lfo.renderWrite(out.data() + 4, 6);
    EXPECT_EQ(out, (Values{0, 0, 2, 4, 106, 108, 106, 104, 102, 100}));
}

TEST(Lfo, StoppedOscillator)
{
    const struct Case {
        const char* name;
        std::function<void(Lfo&)> prepare;
    } cases[] = {
        {"quarter period 0", [](Lfo& l) { startLfo(l, 25, 0, 0, 8); }},
        {"amplitude 0", [](Lfo& l) { startLfo(l, 25, 0, 4, 0); }},
        {"amplitude below one step", [](Lfo& l) { startLfo(l, 25, 0, 1 << 13, 1); }},
        {"cleared",
         [](Lfo& l) {
             startLfo(l, 3, 0, 4, 8);
             Values s(9);
             l.renderWrite(s.data(), 9);
             l.clear();
             l.setOffset(25);
         }},
    };
    for (const auto& c : cases) {
        Lfo lfo(12);
        c.prepare(lfo);
        EXPECT_FALSE(lfo.isRunning()) << c.name;
        Values written(6, 1);
        lfo.renderWrite(written.data(), 6);
        EXPECT_EQ(written, Values(6, 25)) << c.name;
        Values added(6, 1);
        lfo.renderAdd(added.data(), 6);
        EXPECT_EQ(added, Values(6, 1)) << c.name;
    }
}

TEST(Lfo, AmplitudeOnARunningOscillatorKeepsItsPhase)
{
    Lfo lfo(12);
    startLfo(lfo, 0, 3, 4, 8);
    Values out(6);
    lfo.renderWrite(out.data(), 2); // inside the delay
    lfo.setAmplitude(16);           // does not restart the delay
    lfo.renderWrite(out.data() + 2, 4);
    // The delay runs its full length; the wave then starts with the new amplitude.
    EXPECT_EQ(out, (Values{0, 0, 0, 0, 4, 8}));
}

TEST(Lfo, AmplitudeZeroStopsAtTheNextCycle)
{
    Lfo lfo(12);
    startLfo(lfo, 5, 0, 4, 8);
    Values out(1 + 16 + 3);
    lfo.renderWrite(out.data(), 4);
    lfo.setAmplitude(0);
    lfo.renderWrite(out.data() + 4, static_cast<int>(out.size()) - 4);
    Values expected = triangleAfterDelay(0, 5, 1);
    expected.insert(expected.end(), 3, 5);
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(lfo.isRunning());
}

} // namespace
} // namespace kv9
