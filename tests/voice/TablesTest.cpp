// Lookup tables: telling entries, lookup clamps, rebuilds on rate changes, and instances at
// different rates keeping their own tables.
#include "voice/Tables.h"
#include "voice/VoiceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace kv9 {
namespace {

// One table lookup: the argument and the exact integer it must give. The pitch and vibrato tests
// pass `index` through clamping accessors, so it may lie outside the table there; the attack curve
// test uses it as a raw array subscript, so it must stay in range.
struct IntCase {
    int index;
    int expected;
};

// The expected numbers are pinned as they are and are not exact powers of two: an octave down
// gives 8191 rather than 8192, and 12000 cents gives 16780822 rather than 16384 * 1024 = 16777216.
// A rebuild with a mathematically cleaner formula would fail here.
TEST(SharedTables, PitchTableTellingEntries)
{
    const SharedTables& t = sharedTables();
    // Lookups by cents; out-of-range pitches use the end entries.
    const IntCase cases[] = {
        {-12000, 15}, {-1200, 8191}, {0, 16384},        {1200, 32768},     {12000, 16780822},
        {-12001, 15}, {-50000, 15},  {12001, 16780822}, {40000, 16780822},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.pitchIncrement(c.index), c.expected) << "cents " << c.index;
    // Raw subscripts are cents plus 12000, so entry 12000 is unity (16384), 13200 is +1200 cents
    // and 10800 is -1200 cents. Reading the array directly checks this layout apart from the
    // accessor's clamping.
    EXPECT_EQ(t.pitchTable[0], 15);
    EXPECT_EQ(t.pitchTable[12000], 16384);
    EXPECT_EQ(t.pitchTable[13200], 32768);
    EXPECT_EQ(t.pitchTable[10800], 8191);
    // Neighbouring entries may be equal, since integer steps at the low end are coarser than one
    // cent; only a decrease is an error. ASSERT stops at the first bad entry instead of reporting
    // thousands.
    for (int k = 1; k < kPitchEntries; ++k)
        ASSERT_GE(t.pitchTable[k], t.pitchTable[k - 1]) << "entry " << k;
}

TEST(SharedTables, VibratoDepthCurveTellingEntries)
{
    const SharedTables& t = sharedTables();
    const IntCase cases[] = {
        {0, 0},     {1, 0},     {2, 1},     {3, 2},     {97, 92}, {98, 93},  {111, 140}, {112, 144},
        {120, 282}, {121, 300}, {126, 550}, {127, 600}, {-1, 0},  {-300, 0}, {128, 600}, {999, 600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.vibratoDepth(c.index), c.expected) << "index " << c.index;
}

// The curve runs downwards, from 621 at position 0 to 0 at the last positions. Plateaus are
// allowed, as the final two zeros show, but it must never rise.
TEST(SharedTables, AttackCurveTellingEntries)
{
    const SharedTables& t = sharedTables();
    const IntCase cases[] = {
        {0, 621}, {1, 561}, {127, 199}, {639, 60}, {1023, 19}, {1278, 0}, {1279, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.attackCurve[c.index], c.expected) << "position " << c.index;
    for (int k = 1; k < kAttackCurveEntries; ++k)
        ASSERT_LE(t.attackCurve[k], t.attackCurve[k - 1]) << "position " << k;
}

TEST(SharedTables, AttenuationGainAndClamps)
{
    const SharedTables& t = sharedTables();
    // Full scale at 0 cB is 1.0; one step is 0.1 dB.
    EXPECT_FLOAT_EQ(t.attenuationTable[0], 3.0518509e-05f);
    // The gain includes the scaling from 16-bit samples: entry 0 is 1/32767, so a full-scale
    // sample of 32767 comes out as 1.0.
    EXPECT_NEAR(t.attenuationTable[0] * 32767.0, 1.0, 1e-6);
    struct Case {
        int centibels;
        double decibels; // expected level relative to entry 0
    };
    const Case levels[] = {{60, -6.0}, {200, -20.0}, {960, -96.0}};
    for (const auto& c : levels) {
        // Dividing by entry 0 removes the sample scaling and leaves the pure attenuation. For 60
        // cB the ratio is about 0.501, and 20 * log10(0.501) is about -6 dB.
        const double db = 20.0 * std::log10(t.attenuationGain(c.centibels) / t.attenuationTable[0]);
        EXPECT_NEAR(db, c.decibels, 1e-4) << c.centibels << " cB";
    }
    // Below the range full gain, above it silence.
    EXPECT_EQ(t.attenuationGain(-1), t.attenuationTable[0]);
    EXPECT_EQ(t.attenuationGain(-32768), t.attenuationTable[0]);
    // The last audible step and the first silent one are neighbours: 960 cB still has a gain above
    // zero, 961 cB is exactly zero.
    EXPECT_GT(t.attenuationGain(960), 0.0f);
    EXPECT_EQ(t.attenuationGain(961), 0.0f);
    EXPECT_EQ(t.attenuationGain(32767), 0.0f);
}

TEST(SharedTables, AttenuationOfAGainInvertsTheTable)
{
    const SharedTables& t = sharedTables();
    for (int a = 0; a <= kSilenceCentibels; ++a) {
        const float g = t.attenuationGain(a);
        // An exact round trip for each step needs all gains to be distinct; two equal neighbours
        // would make one of them come back as the other's index.
        ASSERT_EQ(t.attenuationOfGain(g), a);
        // A gain between two entries goes to the nearer one.
        if (a < kSilenceCentibels) {
            // Nearness is measured in linear gain, not in decibels. A point a quarter of the way
            // from one entry to the next must return the entry it started from, seen from both
            // sides.
            const float next = t.attenuationGain(a + 1);
            ASSERT_EQ(t.attenuationOfGain(g - 0.25f * (g - next)), a);
            ASSERT_EQ(t.attenuationOfGain(next + 0.25f * (g - next)), a + 1);
        }
    }
    // Gains above entry 0 clamp to 0 cB, while zero and negative gains give the silent step. The
    // last case applies the nearest rule at the bottom: 0.4 of the quietest gain is closer to zero
    // than to that gain, so it counts as silence.
    EXPECT_EQ(t.attenuationOfGain(2.0f * t.attenuationTable[0]), 0);
    EXPECT_EQ(t.attenuationOfGain(0.0f), kSilenceCentibels + 1);
    EXPECT_EQ(t.attenuationOfGain(-1.0f), kSilenceCentibels + 1);
    EXPECT_EQ(t.attenuationOfGain(0.4f * t.attenuationGain(kSilenceCentibels)),
              kSilenceCentibels + 1);
}

TEST(SharedTables, DampingTableEnds)
{
    const SharedTables& t = sharedTables();
    EXPECT_FLOAT_EQ(t.dampingTable[0], 1.0f);
    EXPECT_FLOAT_EQ(t.dampingTable[127], 0.1f);
    // The middle entry shows that the table is linear between its ends: 1 - 0.9 * 64 / 127 =
    // 0.5464567.
    EXPECT_NEAR(t.dampingTable[64], 0.5464567f, 1e-6);
    EXPECT_EQ(t.damping(-4), t.dampingTable[0]);
    EXPECT_EQ(t.damping(500), t.dampingTable[127]);
}

// Expected entries for one sample rate. The arrays are matched by position with the argument lists
// in `expectRateCase`, so a probe point added or moved here must change there as well.
struct RateCase {
    float rate;
    // timecentSamples at -12000, -1200, 0, 1200, 8000
    int samples[5];
    // envelopeTimeTable at 0, 1, 2, 32, 64, 127
    int envelope[6];
    // timecentIndex at -12000, -1200, 0, 1200, 2400, 8000
    int index[6];
    // lfoQuarterTable at 0, 1, 64, 95, 96, 127
    int lfo[6];
    // vibratoDelayTable at 0, 1, 64, 126, 127
    int vibratoDelay[5];
};

// Order matters: later tests use entry 0 as the 44100 Hz set and entry 1 as the 48000 Hz set.
// Sample counts grow with the rate, such as 441000 and 480000 for the last delay entry, but the
// `index` rows are equal because the counts and the envelope times they are compared with scale
// together.
const RateCase kRateCases[] = {
    {44100.0f,
     {43, 22049, 44100, 88200, 4480281},
     {44, 289, 749, 33925, 87991, 1107742},
     {0, 23, 38, 64, 81, 127},
     {0, 111293, 1738, 1171, 1159, 551},
     {0, 275, 34011, 382656, 441000}},
    {48000.0f,
     {46, 23999, 48000, 96000, 4876496},
     {48, 314, 815, 36925, 95772, 1205705},
     {0, 23, 38, 64, 81, 127},
     {0, 121135, 1892, 1275, 1261, 600},
     {0, 299, 37019, 416497, 480000}},
};

void expectRateCase(const RateTables& t, const RateCase& c)
{
    // The trace adds the rate to each failure until the function returns, which tells apart the
    // several callers and rates. EXPECT is used throughout, so one wrong entry does not hide the
    // others.
    SCOPED_TRACE(testing::Message() << "rate " << c.rate);
    const int timecents[] = {-12000, -1200, 0, 1200, 8000};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(t.samples(timecents[k]), c.samples[k]) << timecents[k] << " tc";
    const int envelopeIndexes[] = {0, 1, 2, 32, 64, 127};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(t.envelopeTime(envelopeIndexes[k]), c.envelope[k])
            << "index " << envelopeIndexes[k];
    const int indexTimecents[] = {-12000, -1200, 0, 1200, 2400, 8000};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(t.index(indexTimecents[k]), c.index[k]) << indexTimecents[k] << " tc";
    const int lfoIndexes[] = {0, 1, 64, 95, 96, 127};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(t.lfoQuarter(lfoIndexes[k]), c.lfo[k]) << "rate index " << lfoIndexes[k];
    const int delayIndexes[] = {0, 1, 64, 126, 127};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(t.vibratoDelay(delayIndexes[k]), c.vibratoDelay[k])
            << "delay index " << delayIndexes[k];
}

TEST(RateTables, TellingEntriesPerRate)
{
    for (const auto& c : kRateCases)
        expectRateCase(RateTables(c.rate), c);
}

// A worked case of the index rule at one second: 44100 samples lie at or above envelope entry 38
// and below entry 39, so the index is 38.
TEST(RateTables, OneSecondFallsInItsTimeIndex)
{
    const RateTables t(44100.0f);
    EXPECT_EQ(t.samples(0), 44100);
    EXPECT_EQ(t.index(0), 38);
    EXPECT_LE(t.envelopeTime(38), 44100);
    EXPECT_GT(t.envelopeTime(39), 44100);
}

TEST(RateTables, TimeIndexHoldsEverySampleCount)
{
    // Every timecent value maps to the index whose envelope segment holds its sample count.
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        const RateTables t(rate);
        for (int tc = kMinTimecents; tc <= kMaxTimecents; ++tc) {
            const int32_t s = t.samples(tc);
            const int i = t.index(tc);
            // The range is checked first because `i` is used as a subscript below, and a failed
            // ASSERT leaves the test before that read.
            ASSERT_GE(i, 0);
            ASSERT_LE(i, kMaxIndex);
            // Counts shorter than the first envelope time have no segment and take index 0. At
            // 44100 Hz, -12000 timecents is 43 samples, below the first entry of 44.
            if (s < t.envelopeTimeTable[0]) {
                ASSERT_EQ(i, 0) << rate << " Hz, " << tc << " tc";
            } else if (s >= t.envelopeTimeTable[kMaxIndex]) {
                ASSERT_EQ(i, kMaxIndex) << rate << " Hz, " << tc << " tc";
            } else {
                // Segments include their lower bound and exclude their upper one. This check must
                // come first: if `i` were the last index it would fail here, before `i + 1` could
                // read past the table.
                ASSERT_LE(t.envelopeTimeTable[i], s) << rate << " Hz, " << tc << " tc";
                ASSERT_LT(s, t.envelopeTimeTable[i + 1]) << rate << " Hz, " << tc << " tc";
            }
        }
    }
}

TEST(RateTables, LookupClamps)
{
    const RateTables t(44100.0f);
    struct Case {
        int inRange;
        int outside;
    };
    // timecents at or beyond the ends read the end entries
    for (const Case& c :
         {Case{-12000, -12001}, Case{-12000, -40000}, Case{8000, 8001}, Case{8000, 40000}}) {
        EXPECT_EQ(t.samples(c.outside), t.samples(c.inRange)) << c.outside;
        EXPECT_EQ(t.index(c.outside), t.index(c.inRange)) << c.outside;
    }
    EXPECT_EQ(t.index(-40000), 0);
    EXPECT_EQ(t.index(40000), 127);
    for (const Case& c : {Case{0, -1}, Case{0, -1000}, Case{127, 128}, Case{127, 1000}}) {
        EXPECT_EQ(t.envelopeTime(c.outside), t.envelopeTimeTable[c.inRange]) << c.outside;
        EXPECT_EQ(t.lfoQuarter(c.outside), t.lfoQuarterTable[c.inRange]) << c.outside;
        EXPECT_EQ(t.vibratoDelay(c.outside), t.vibratoDelayTable[c.inRange]) << c.outside;
    }
    // A controller offset moves the time two index steps per step, clamped at the ends.
    const struct {
        int timecents, offset, expectedIndex;
    } offsets[] = {{0, 0, 38}, {0, 5, 48}, {0, -5, 28}, {0, 63, 127}, {0, -64, 0}};
    // The offset works on the index, not on the timecents. Zero timecents is index 38, so +5 gives
    // 38 + 10 = 48, while +63 gives 164 and -64 gives -90, which clamp to 127 and 0.
    for (const auto& c : offsets)
        EXPECT_EQ(t.offsetEnvelopeTime(c.timecents, c.offset), t.envelopeTimeTable[c.expectedIndex])
            << c.timecents << " tc offset " << c.offset;
}

// Copies of every rate table, to compare whole sets.
struct Snapshot {
    std::vector<int32_t> samples, envelope, lfo, delay;
    std::vector<int16_t> index;
    explicit Snapshot(const RateTables& t)
        : samples(std::begin(t.timecentSamples), std::end(t.timecentSamples)),
          envelope(std::begin(t.envelopeTimeTable), std::end(t.envelopeTimeTable)),
          lfo(std::begin(t.lfoQuarterTable), std::end(t.lfoQuarterTable)),
          delay(std::begin(t.vibratoDelayTable), std::end(t.vibratoDelayTable)),
          index(std::begin(t.timecentIndex), std::end(t.timecentIndex))
    {
    }
    // Compares the vectors member by member, so sets are equal only if every entry of all five
    // tables matches exactly.
    bool operator==(const Snapshot&) const = default;
};

TEST(RateTables, RebuildsOnlyOnARealRateChange)
{
    auto t = std::make_unique<RateTables>(44100.0f);
    // Has to be a copy, since the same object is rebuilt in place below and a reference would only
    // compare the tables with themselves.
    const Snapshot first(*t);
    EXPECT_EQ(t->buildCount(), 1);

    EXPECT_FALSE(t->setSampleRate(44100.0f));
    EXPECT_EQ(t->buildCount(), 1);

    EXPECT_TRUE(t->setSampleRate(48000.0f));
    EXPECT_EQ(t->buildCount(), 2);
    EXPECT_EQ(t->sampleRate(), 48000.0f);
    expectRateCase(*t, kRateCases[1]);
    EXPECT_FALSE(Snapshot(*t) == first);
    EXPECT_FALSE(t->setSampleRate(48000.0f));
    EXPECT_EQ(t->buildCount(), 2);

    // Going back to an earlier rate counts as a new build, as only the current rate is compared.
    // The result must equal the first set bit for bit, so nothing of the 48000 Hz tables may
    // linger.
    EXPECT_TRUE(t->setSampleRate(44100.0f));
    EXPECT_EQ(t->buildCount(), 3);
    EXPECT_TRUE(Snapshot(*t) == first);
}

// Tables of a rate built before in the process are copied rather than built again: whichever
// rates came between (more than the process keeps), every set for a rate is the one a build
// gives, and an object that changes rate takes the new rate's.
TEST(RateTables, EveryRateGivesTheSameTablesHoweverOftenItIsAskedFor)
{
    std::vector<std::pair<float, Snapshot>> firsts;
    for (const float rate : {44100.0f, 48000.0f, 96000.0f, 22050.0f, 32000.0f}) {
        const RateTables t(rate);
        firsts.emplace_back(rate, Snapshot(t));
    }
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < firsts.size(); ++i) {
            const auto& [rate, first] =
                firsts[(i + static_cast<std::size_t>(round)) % firsts.size()];
            SCOPED_TRACE(rate);
            const RateTables fresh(rate);
            EXPECT_TRUE(Snapshot(fresh) == first);
            RateTables moved(firsts[i].first == rate ? 11025.0f : firsts[i].first);
            EXPECT_TRUE(moved.setSampleRate(rate));
            EXPECT_TRUE(Snapshot(moved) == first);
        }
    }
    for (const auto& c : kRateCases)
        expectRateCase(RateTables(c.rate), c);
}

// The voices read one immutable set per rate in the process: built once (also when several host
// threads ask at once), the same as a set built on its own, and handed to every instance at that
// rate; an instance that changes rate takes the set of its new rate and leaves the others'.
TEST(RateTables, ProcessWideSetsAreBuiltOncePerRateAndShared)
{
    constexpr float kRate = 41000.0f; // a rate no other test asks for first
    std::vector<const RateTables*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& g : got)
        threads.emplace_back([&g] { g = rateTablesFor(kRate); });
    for (auto& t : threads)
        t.join();
    ASSERT_NE(got[0], nullptr);
    for (const RateTables* g : got)
        EXPECT_EQ(g, got[0]);
    EXPECT_TRUE(Snapshot(*got[0]) == Snapshot(RateTables(kRate)));
    EXPECT_EQ(got[0]->sampleRate(), kRate);
    EXPECT_NE(rateTablesFor(2 * kRate), got[0]);
    EXPECT_EQ(rateTablesFor(0.0f), rateTablesFor(kDefaultSampleRate));

    VoiceManager a(4, 2), b(4, 2);
    for (VoiceManager* m : {&a, &b}) {
        m->setSampleRate(kRate);
        ASSERT_EQ(m->resume(), 0);
        EXPECT_EQ(m->rateTables(), got[0]);
    }
    EXPECT_EQ(b.setSampleRate(2 * kRate), 0);
    EXPECT_EQ(b.rateTables(), rateTablesFor(2 * kRate));
    EXPECT_EQ(a.rateTables(), got[0]);
    EXPECT_TRUE(Snapshot(*got[0]) == Snapshot(RateTables(kRate))); // never changed by b
}

// Starting at 48000 Hz makes the first fallback a visible change. NaN is listed because each
// ordered comparison with it is false, so a plain `rate <= 0` check would let it through.
TEST(RateTables, NonPositiveRateCountsAsDefault)
{
    auto t = std::make_unique<RateTables>(48000.0f);
    for (float rate : {0.0f, -1.0f, std::nanf("")}) {
        t->setSampleRate(rate);
        EXPECT_EQ(t->sampleRate(), 44100.0f) << rate;
        EXPECT_EQ(t->samples(0), 44100) << rate;
    }
}

TEST(RateTables, InstancesAtDifferentRatesKeepTheirOwnTables)
{
    // Two instances created at the same moment on two threads, each with its own rate; both
    // also reach the process-wide tables at once.
    std::unique_ptr<RateTables> a, b;
    const SharedTables* sharedA = nullptr;
    const SharedTables* sharedB = nullptr;
    // Both threads wait on a plain counter: std::latch of MinGW's standard library (its atomic
    // wait has no futex to build on) has hung here under wine, and the start needs only to be
    // close, not exact.
    std::atomic<int> waiting{2};
    // Each thread counts itself in and then spins until both have arrived, so neither starts its
    // work while the other is still being created. Yielding lets the other thread run even on a
    // single core.
    auto arriveAndWait = [&waiting] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0)
            std::this_thread::yield();
    };
    // The threads write to separate variables and make no assertions themselves; the joins below
    // make their results visible to the main thread, which does all the checking.
    std::thread first([&] {
        arriveAndWait();
        sharedA = &sharedTables();
        a = std::make_unique<RateTables>(44100.0f);
    });
    std::thread second([&] {
        arriveAndWait();
        sharedB = &sharedTables();
        b = std::make_unique<RateTables>(48000.0f);
    });
    first.join();
    second.join();

    // Compares addresses, not contents: both threads must get the very same shared object.
    EXPECT_EQ(sharedA, sharedB);
    EXPECT_EQ(sharedA->pitchIncrement(1200), 32768);
    expectRateCase(*a, kRateCases[0]);
    expectRateCase(*b, kRateCases[1]);

    // A rate change of one instance leaves the other alone.
    b->setSampleRate(96000.0f);
    EXPECT_EQ(b->samples(0), 96000);
    expectRateCase(*a, kRateCases[0]);
}

} // namespace
} // namespace kv9
