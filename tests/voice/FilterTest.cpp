// Processor, StateVariableFilter and IndexedFilter: cutoff limits and tables, the control
// stream, DC and resonance behaviour, the processing variants, rate changes.
#include "voice/IndexedFilter.h"
#include "voice/Processor.h"
#include "voice/StateVariableFilter.h"
#include "voice/Tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace kv9 {
namespace {

using Samples = std::vector<float>;

// A voice's filter: 100 Hz lower limit, prepared by a reset at `rate`.
std::unique_ptr<IndexedFilter> voiceFilter(float rate = 44100.0f)
{
    auto filter = std::make_unique<IndexedFilter>();
    // The limit goes in before reset, which picks the cutoff table from the current rate and
    // limits. Changing minCutoff later at the same rate has no effect on the table.
    filter->minCutoff = 100.0f;
    filter->sampleRate = rate;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns one.
    EXPECT_EQ(filter->reset(), 0);
    return filter;
}

// Copies the entries, so a test can compare contents after the filter has moved on to another
// table.
std::vector<float> tableOf(const IndexedFilter& filter)
{
    return {filter.cutoffTable, filter.cutoffTable + kIndexEntries};
}

// The state-variable filter's frequency coefficient. It reaches 1 at a sixth of the rate, as 2
// sin(pi / 6) = 1; 100 Hz at 44100 Hz gives about 0.01425.
double coefficient(double hz, double rate)
{
    return 2.0 * std::sin(std::numbers::pi * hz / rate);
}

// Passes one channel as both input and output, so the result overwrites the buffer.
void runReplacing(Processor& p, Samples& buffer)
{
    float* channels[] = {buffer.data()};
    p.processReplacing(channels, channels, static_cast<int>(buffer.size()));
}

TEST(IndexedFilter, CutoffTableLimits)
{
    const auto filter = voiceFilter();
    const float at100 = filter->cutoffTable[0];
    EXPECT_NEAR(at100, coefficient(100.0, 44100.0), 1e-6);
    // Index i stands for 10^(i x 0.025646795 + 1) Hz. Index 38 is about 94.3 Hz and is raised to
    // the 100 Hz limit; index 39 is about 100.05 Hz and is the first above it.
    for (int i = 0; i <= 38; ++i)
        EXPECT_EQ(filter->cutoffTable[i], at100) << "index " << i; // below 100 Hz
    EXPECT_GT(filter->cutoffTable[39], at100);
    // Index 111 is about 7027 Hz and index 112 about 7455 Hz, so the upper limit takes hold from
    // 112 on.
    for (int i = 112; i <= 127; ++i)
        EXPECT_EQ(filter->cutoffTable[i], 1.0f) << "index " << i; // 7350 Hz, a sixth of the rate
    EXPECT_LT(filter->cutoffTable[111], 1.0f);
    const struct {
        int index;
        double hz;
    } points[] = {{64, 437.92}, {80, 1126.53}, {100, 3670.11}};
    for (const auto& p : points)
        EXPECT_NEAR(filter->cutoffTable[p.index], coefficient(p.hz, 44100.0), 2e-6)
            << "index " << p.index;
    // Neighbours may be equal, because both ends of the table are flat where the limits apply.
    for (int i = 1; i < kIndexEntries; ++i)
        EXPECT_GE(filter->cutoffTable[i], filter->cutoffTable[i - 1]) << "index " << i;
}

TEST(IndexedFilter, IndexesAreClamped)
{
    const auto filter = voiceFilter();
    // 128 and -1 are the first values outside the range on either side; 127 and 0 are the last
    // ones inside it.
    const struct {
        int requested, applied;
    } cases[] = {{200, 127}, {128, 127}, {-5, 0}, {-1, 0}, {64, 64}, {0, 0}};
    for (const auto& c : cases) {
        filter->setCutoffIndex(90); // move away first: an unchanged index is skipped
        filter->setCutoffIndex(c.requested);
        EXPECT_EQ(filter->cutoffIndex, c.applied) << c.requested;
        EXPECT_EQ(filter->f, filter->cutoffTable[c.applied]) << c.requested;

        filter->setResonanceIndex(c.requested);
        EXPECT_EQ(filter->resonanceIndex, c.applied) << c.requested;
        // One resonance index sets two values from separate shared tables: the damping and the
        // input gain that lowers the passband.
        EXPECT_EQ(filter->damping, sharedTables().dampingTable[c.applied]) << c.requested;
        EXPECT_EQ(filter->inputGain, sharedTables().resonanceGainTable[c.applied]) << c.requested;
    }
}

TEST(IndexedFilter, ControlStreamMovesTheCutoff)
{
    const struct Case {
        int16_t value;
        int applied;
    } cases[] = {{200, 127}, {-5, 0}, {50, 50}, {127, 127}};
    for (const auto& c : cases) {
        const auto filter = voiceFilter();
        filter->setCutoffIndex(90);
        // The stream holds one cutoff index per sample, so it must be at least as long as the
        // block.
        std::vector<int16_t> stream(16, c.value);
        filter->setControl(stream.data());
        Samples buffer(16, 0.25f);
        runReplacing(*filter, buffer);
        EXPECT_EQ(filter->cutoffIndex, c.applied) << c.value;
        EXPECT_EQ(filter->f, filter->cutoffTable[c.applied]) << c.value;

        // The same output as a filter whose cutoff was set to that index beforehand.
        const auto fixedFilter = voiceFilter();
        fixedFilter->setCutoffIndex(c.applied);
        Samples expected(16, 0.25f);
        runReplacing(*fixedFilter, expected);
        // Exact equality holds only if the first control value is applied before the first sample
        // is filtered; one sample still run at index 90 would show.
        EXPECT_EQ(buffer, expected) << c.value;
    }
}

TEST(IndexedFilter, RepeatedControlValueLeavesTheCoefficient)
{
    const auto filter = voiceFilter();
    filter->setCutoffIndex(50);
    // Setting the cutoff in hertz changes f but leaves cutoffIndex at 50. Index 50 is about 192
    // Hz, so f goes from about 0.027 to about 0.142.
    filter->setCutoff(1000.0f); // f no longer matches the index
    const float f = filter->f;
    // If the two were equal, the check after the run could not tell a skipped update from a
    // repeated one.
    ASSERT_NE(f, filter->cutoffTable[50]);
    std::vector<int16_t> stream(8, 50);
    filter->setControl(stream.data());
    Samples buffer(8, 1.0f);
    runReplacing(*filter, buffer);
    EXPECT_EQ(filter->f, f);
    // A change in the middle of the block applies from that sample on.
    stream[4] = stream[5] = stream[6] = stream[7] = 51;
    // There is no second setControl: the filter keeps the pointer, not a copy, so it sees the
    // edited values. The stream must therefore outlive its use. Samples 0 to 3 still carry 50 and
    // are skipped; sample 4 loads index 51.
    runReplacing(*filter, buffer);
    EXPECT_EQ(filter->f, filter->cutoffTable[51]);
    EXPECT_EQ(filter->cutoffIndex, 51);
}

TEST(IndexedFilter, LowpassPassesDcHalfTheResonanceBelowUnity)
{
    // A resonance of Q centibels (index i stands for i x 225 / 128) puts the passband Q / 2
    // below unity: 5 dB for the 10 dB of a typical hi-hat's instrument.
    const struct {
        int cutoff, resonance;
        // Expected loss, Q / 2: index 127 gives 127 x 225 / 128 = 223.2 centibels, so 111.6; index
        // 64 gives 112.5, so 56.25.
        double centibels;
    } cases[] = {{127, 0, 0.0}, {64, 0, 0.0}, {64, 127, 111.6}, {40, 64, 56.25}, {90, 57, 50.1}};
    for (const auto& c : cases) {
        const auto filter = voiceFilter();
        filter->setCutoffIndex(c.cutoff);
        filter->setResonanceIndex(c.resonance);
        // One second of a constant input lets the transient die away, so the last sample is the DC
        // gain.
        Samples buffer(44100, 1.0f);
        runReplacing(*filter, buffer);
        // A centibel is a tenth of a decibel, hence 200 instead of 20: an output of 0.2767 reads
        // as 111.6.
        EXPECT_NEAR(-200.0 * std::log10(buffer.back()), c.centibels, 0.1)
            << "cutoff " << c.cutoff << " resonance " << c.resonance;
    }
}

// Steady-state amplitude of a sine of `hz` through the filter.
double gainAt(IndexedFilter& filter, double hz)
{
    const int n = 44100;
    Samples buffer(n);
    for (int i = 0; i < n; ++i)
        buffer[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 44100.0));
    runReplacing(filter, buffer);
    double peak = 0.0;
    // Only the second half is searched, as the first still holds the filter's onset. The filter's
    // state is not cleared here, so callers pass a fresh one.
    for (int i = n / 2; i < n; ++i)
        peak = std::max(peak, double(std::fabs(buffer[i])));
    return peak;
}

TEST(IndexedFilter, ResonanceAndStopband)
{
    // At the cutoff the gain is about 1 / damping above the passband: 1 without resonance, 10
    // at index 127.
    const struct {
        int resonance;
        double low, high;
    } cases[] = {{0, 0.9, 1.1}, {64, 1.7, 2.0}, {127, 9.0, 11.0}};
    for (const auto& c : cases) {
        const auto filter = voiceFilter();
        filter->setCutoffIndex(80);
        filter->setResonanceIndex(c.resonance);
        // 1126.53 Hz is the frequency of index 80. Dividing by inputGain takes out the passband
        // loss, leaving the height of the peak above the passband.
        const double g = gainAt(*filter, 1126.53) / filter->inputGain;
        EXPECT_GT(g, c.low) << "resonance " << c.resonance;
        EXPECT_LT(g, c.high) << "resonance " << c.resonance;
    }
    // Three octaves above the cutoff a two-pole lowpass is down by about 36 dB.
    const auto filter = voiceFilter();
    filter->setCutoffIndex(64);
    // 36 dB is a factor of about 1/64, or 0.016, so the bound of 0.03 leaves nearly a factor of
    // two.
    EXPECT_LT(gainAt(*filter, 8 * 437.92), 0.03);
}

TEST(IndexedFilter, ProcessingVariants)
{
    Samples input(64);
    // Whole numbers from -8 to 8 in a jumping order: -8, -5, -2 and so on, repeating after 17
    // samples.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>((i * 37) % 17) - 8.0f;
    // A nonzero earlier content tells adding from overwriting.
    const Samples prior(64, 0.5f);

    const auto reference = voiceFilter();
    reference->setCutoffIndex(70);
    reference->setResonanceIndex(100);
    Samples lowpass = input;
    runReplacing(*reference, lowpass);

    const struct {
        const char* name;
        bool adds;
        bool inPlace;
        // Lambdas without captures convert to this one pointer type, so all four variants fit in a
        // table; the in-place ones ignore the output argument.
        void (*run)(IndexedFilter&, float* const*, float* const*, int);
    } cases[] = {
        {"process", true, false,
         [](IndexedFilter& f, float* const* i, float* const* o, int n) { f.process(i, o, n); }},
        {"processReplacing", false, false,
         [](IndexedFilter& f, float* const* i, float* const* o, int n) {
             f.processReplacing(i, o, n);
         }},
        {"processInPlace", true, true,
         [](IndexedFilter& f, float* const* i, float* const*, int n) { f.processInPlace(i, n); }},
        {"processInPlaceReplacing", false, true,
         [](IndexedFilter& f, float* const* i, float* const*, int n) {
             f.processInPlaceReplacing(i, n);
         }},
    };
    for (const auto& c : cases) {
        // Each variant needs a fresh filter, because low and band carry over from one call to the
        // next and would change the result.
        const auto filter = voiceFilter();
        filter->setCutoffIndex(70);
        filter->setResonanceIndex(100);
        Samples in = input;
        Samples out = prior;
        float* inputs[] = {in.data()};
        float* outputs[] = {out.data()};
        c.run(*filter, inputs, outputs, 64);
        const Samples& result = c.inPlace ? in : out;
        for (size_t i = 0; i < result.size(); ++i) {
            // An adding variant adds to what its target held: the input itself when in place,
            // otherwise the earlier output. For sample 0 that is -8 + lowpass[0] or 0.5 +
            // lowpass[0].
            const float base = c.adds ? (c.inPlace ? input[i] : prior[i]) : 0.0f;
            ASSERT_EQ(result[i], base + lowpass[i]) << c.name << " sample " << i;
        }
        if (!c.inPlace) {
            EXPECT_EQ(in, input) << c.name;
        }
    }
}

TEST(IndexedFilter, ResetStartsFromSilenceAndDetachesTheStream)
{
    const auto filter = voiceFilter();
    std::vector<int16_t> stream(32, 20);
    filter->setControl(stream.data());
    Samples noise(32);
    // Large, uneven samples leave the filter with state that reset has to clear.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (i % 3 == 0) ? 3000.0f : -1000.0f;
    runReplacing(*filter, noise);
    EXPECT_EQ(filter->reset(), 0);
    EXPECT_EQ(filter->control, nullptr);
    EXPECT_EQ(filter->low, 0.0f);
    EXPECT_EQ(filter->band, 0.0f);
    EXPECT_EQ(filter->high, 0.0f);
    EXPECT_EQ(filter->cutoffIndex, 20); // the index survives and is re-applied
    EXPECT_EQ(filter->f, filter->cutoffTable[20]);
}

TEST(IndexedFilter, RateChanges)
{
    const auto filter = voiceFilter(44100.0f);
    const std::vector<float> first = tableOf(*filter);
    filter->setCutoffIndex(60);
    filter->setResonanceIndex(90);

    // The same rate again: no rebuild (a changed limit does not show), indexes re-applied.
    filter->minCutoff = 1000.0f;
    // f and damping are moved off their table values, so that re-applying the indexes can be
    // observed.
    filter->setCutoff(5000.0f);
    filter->damping = 0.7f;
    EXPECT_EQ(filter->setSampleRate(44100.0f), 0);
    // A rebuild with the 1000 Hz limit would have raised entries 0 to 77, index 60 among them.
    EXPECT_EQ(tableOf(*filter), first);
    EXPECT_EQ(filter->f, first[60]);
    EXPECT_EQ(filter->damping, sharedTables().dampingTable[90]);

    // A new rate rebuilds with the filter's current limits.
    filter->minCutoff = 100.0f;
    EXPECT_EQ(filter->setSampleRate(48000.0f), 0);
    EXPECT_NEAR(filter->cutoffTable[0], coefficient(100.0, 48000.0), 1e-6);
    // A sixth of 48000 Hz is 8000 Hz, so here the 7350 Hz maximum decides and the coefficient
    // stays below 1, at about 0.925.
    EXPECT_NEAR(filter->cutoffTable[127], coefficient(7350.0, 48000.0), 1e-6);
    EXPECT_EQ(filter->f, filter->cutoffTable[60]);
    EXPECT_EQ(filter->setSampleRate(44100.0f), 0);
    EXPECT_EQ(tableOf(*filter), first);

    // Filters of instances at different rates keep their own tables.
    const auto other = voiceFilter(96000.0f);
    EXPECT_EQ(tableOf(*filter), first);
    EXPECT_NEAR(other->cutoffTable[127], coefficient(7350.0, 96000.0), 1e-6);
}

// Filters at one rate with the same limits point at one table of the process, built once (also
// when several host threads create instances at once); other limits or rates get their own.
TEST(IndexedFilter, CutoffTablesAreSharedPerRateAndLimits)
{
    constexpr float kRate = 37800.0f; // a rate no other test builds first
    const auto first = voiceFilter(kRate);
    const std::vector<float> built = tableOf(*first);

    std::vector<std::unique_ptr<IndexedFilter>> others(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the vector already has its full size, so no
    // element moves while threads run.
    for (auto& other : others)
        threads.emplace_back([&other] { other = voiceFilter(kRate); });
    for (auto& t : threads)
        t.join();
    for (const auto& other : others) {
        // Compares the pointers, not the contents: equal tables at different addresses would fail.
        EXPECT_EQ(other->cutoffTable, first->cutoffTable);
        EXPECT_EQ(other->f, first->f);
        EXPECT_EQ(other->cutoffHz, first->cutoffHz);
    }

    IndexedFilter plain; // no lower limit
    plain.sampleRate = kRate;
    EXPECT_EQ(plain.reset(), 0);
    EXPECT_NE(plain.cutoffTable, first->cutoffTable);
    // Without a lower limit index 0 stays at 10 Hz, well under the 100 Hz of the first filter.
    EXPECT_LT(plain.cutoffTable[0], first->cutoffTable[0]);
    const auto faster = voiceFilter(2 * kRate);
    EXPECT_NE(faster->cutoffTable, first->cutoffTable);

    // Sharing never changes a table: the first filter's is what it built.
    EXPECT_EQ(tableOf(*first), built);
    EXPECT_NEAR(first->cutoffTable[100],
                coefficient(std::pow(10.0, 100 * 0.025646795 + 1.0), kRate),
                1e-6); // index 100: 3670 Hz
}

TEST(IndexedFilter, UnappliedIndexesStayUnapplied)
{
    const auto filter = voiceFilter();
    // Written straight to the fields, since the setters would clamp -1 to 0. A negative index
    // means none is applied, so a rate change must leave the directly set damping alone.
    filter->cutoffIndex = -1;
    filter->resonanceIndex = -1;
    filter->setCutoff(2000.0f);
    filter->damping = 0.3f;
    filter->setSampleRate(44100.0f);
    EXPECT_EQ(filter->cutoffIndex, -1);
    EXPECT_EQ(filter->resonanceIndex, -1);
    EXPECT_EQ(filter->damping, 0.3f);
}

TEST(StateVariableFilter, CutoffRule)
{
    const struct Case {
        // The request is raised to the minimum and capped by both the maximum and a sixth of the
        // rate; at 22050 Hz the latter is 3675 Hz.
        float rate, minimum, maximum, requested;
        double expectedHz;
    } cases[] = {
        {44100.0f, 0.0f, 7350.0f, 22050.0f, 7350.0}, // the construction default
        {44100.0f, 0.0f, 7350.0f, 1000.0f, 1000.0},
        {44100.0f, 100.0f, 7350.0f, 20.0f, 100.0},    // raised to the minimum
        {44100.0f, 0.0f, 20000.0f, 12000.0f, 7350.0}, // a sixth of the rate
        {96000.0f, 0.0f, 7350.0f, 22050.0f, 7350.0},
        {22050.0f, 0.0f, 7350.0f, 22050.0f, 3675.0},
    };
    for (const auto& c : cases) {
        StateVariableFilter filter;
        filter.minCutoff = c.minimum;
        filter.maxCutoff = c.maximum;
        filter.setSampleRate(c.rate);
        filter.setCutoff(c.requested);
        // cutoffHz keeps the request as given, before limiting, so a later rate change can apply
        // the limits afresh.
        EXPECT_EQ(filter.cutoffHz, c.requested);
        EXPECT_NEAR(filter.f, coefficient(c.expectedHz, c.rate), 1e-6)
            << c.requested << " Hz at " << c.rate;
    }
    StateVariableFilter filter;
    EXPECT_EQ(filter.f, 1.0f); // 22050 Hz requested at 44100 Hz
    filter.setSampleRate(96000.0f);
    EXPECT_NEAR(filter.f, coefficient(7350.0, 96000.0), 1e-6); // the last request re-applied
}

TEST(StateVariableFilter, DampingRange)
{
    const struct {
        float q;
        bool taken;
    } cases[] = {{1.5f, false}, {-0.1f, false}, {NAN, false},
                 {0.5f, true},  {0.0f, true},   {1.0f, true}};
    for (const auto& c : cases) {
        StateVariableFilter filter;
        filter.setDamping(0.25f);
        filter.setDamping(c.q);
        EXPECT_EQ(filter.damping, c.taken ? c.q : 0.25f) << c.q;
        // The plain filter uses the damping value itself as input gain, unlike the indexed filter
        // with its separate gain table.
        EXPECT_EQ(filter.inputGain, c.taken ? c.q : 0.25f) << c.q;
    }
}

TEST(StateVariableFilter, ResetClearsStateAndProcessAdds)
{
    StateVariableFilter filter;
    filter.setCutoff(500.0f);
    Samples impulse(32, 0.0f);
    impulse[0] = 1.0f;
    Samples first = impulse;
    runReplacing(filter, first);
    Samples dirty(32, 7.0f);
    runReplacing(filter, dirty);
    // Clears the state left by the block of sevens but keeps the 500 Hz cutoff; otherwise the
    // second impulse response would differ from the first.
    EXPECT_EQ(filter.reset(), 0);
    Samples again(32, 1.0f); // process adds the impulse response to what is there
    float* in[] = {impulse.data()};
    float* out[] = {again.data()};
    filter.process(in, out, 32);
    for (size_t i = 0; i < again.size(); ++i)
        ASSERT_EQ(again[i], 1.0f + first[i]) << i;
}

// A processor that reports chosen results from each step of reset.
class ScriptedProcessor : public Processor {
public:
    ScriptedProcessor(int rate, int block, int hook11, int hook8)
        : Processor(1, 1), results{rate, block, hook11, hook8}
    {
    }
    int setSampleRate(float r) override
    {
        calls.push_back(0);
        // The base method still does its work, but its result is dropped in favour of the scripted
        // one.
        Processor::setSampleRate(r);
        return results[0];
    }
    int setBlockSize(int n) override
    {
        calls.push_back(1);
        Processor::setBlockSize(n);
        return results[1];
    }
    int configure() override
    {
        calls.push_back(11);
        return results[2];
    }
    int afterConfigure() override
    {
        calls.push_back(8);
        return results[3];
    }
    // In the order setSampleRate, setBlockSize, configure, afterConfigure; zero means success.
    int results[4];
    std::vector<int> calls;
};

TEST(Processor, ResetReportsTheFirstFailure)
{
    const struct Case {
        int rate, block, hook11, hook8;
        int expected;
        std::vector<int> calls;
    } cases[] = {
        {0, 0, 0, 0, 0, {0, 1, 11, 8}},
        {5, 7, 0, 0, 5, {0, 11, 8}}, // a failed rate skips the block size
        {0, 7, 9, 3, 7, {0, 1, 11, 8}},
        {0, 0, 9, 3, 9, {0, 1, 11, 8}},
        {0, 0, 0, 3, 3, {0, 1, 11, 8}},
    };
    for (const auto& c : cases) {
        ScriptedProcessor p(c.rate, c.block, c.hook11, c.hook8);
        // Both hooks run even after a failure, and a later failure does not replace an earlier
        // one: 0, 7, 9, 3 reports 7.
        EXPECT_EQ(p.reset(), c.expected);
        EXPECT_EQ(p.calls, c.calls);
    }
}

TEST(Processor, BaseCopiesChannelZero)
{
    Processor p(1, 1);
    EXPECT_EQ(p.sampleRate, 44100.0f);
    EXPECT_EQ(p.blockSize, 1024);
    Samples in = {1, 2, 3, 4};
    Samples out(4, 9.0f);
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    p.process(inputs, outputs, 3);
    // The base process copies instead of adding, or the first value would be 10, and the fourth
    // stays 9 because only three samples were asked for. The extra parentheses keep the macro from
    // splitting at the commas.
    EXPECT_EQ(out, (Samples{1, 2, 3, 9}));
    out.assign(4, 9.0f);
    p.processReplacing(inputs, outputs, 4);
    EXPECT_EQ(out, in);
    // In place there is nothing to copy, so both calls leave the buffer as it is; an adding
    // version would double it.
    p.processInPlace(outputs, 4);
    p.processInPlaceReplacing(outputs, 4);
    EXPECT_EQ(out, in);
}

} // namespace
} // namespace kv9
