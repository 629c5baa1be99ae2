// Cost of the voice DSP blocks per 256-sample block. The per_sample counter is the figure to
// compare: a voice runs up to four generators and one filter per sample.
#include "voice/Envelope.h"
#include "voice/FilterGroup.h"
#include "voice/FixedPoint.h"
#include "voice/IndexedFilter.h"
#include "voice/Lfo.h"
#include "voice/Ramp.h"
#include "voice/RenderKernels.h"
#include "voice/Simd.h"
#include "voice/Tables.h"
#include "voice/VolumeEnvelope.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace kv9 {
namespace {

constexpr int kBlock = 256;

void perSample(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kBlock);
    // Seconds per sample, shown with an SI prefix ("1.5n" is 1.5 ns).
    state.counters["per_sample"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Renders one block per iteration with render(buffer) into a block of 16-bit values and reports
// the cost per sample.
template <typename Render> void runBlocks(benchmark::State& state, Render&& render)
{
    std::array<int16_t, kBlock> buffer{};
    for (auto _ : state) {
        render(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

void BM_RampSegment(benchmark::State& state)
{
    Ramp ramp(16);
    runBlocks(state, [&](int16_t* b) {
        ramp.setupRamp(-1200, 2400, 100, kBlock);
        ramp.renderRamp(b, kBlock);
    });
}
BENCHMARK(BM_RampSegment);

void BM_EnvelopeDecay(benchmark::State& state)
{
    Envelope envelope(23);
    envelope.setup(0, 100, 20, 1, 1, 1, 1 << 30, 90);
    runBlocks(state, [&](int16_t* b) { envelope.render(b, kBlock); });
}
BENCHMARK(BM_EnvelopeDecay);

void BM_EnvelopeSustain(benchmark::State& state)
{
    Envelope envelope(16);
    envelope.setup(0, 1200, 0, 1, 1, 1, 1, 600);
    runBlocks(state, [&](int16_t* b) { envelope.render(b, kBlock); });
}
BENCHMARK(BM_EnvelopeSustain);

void BM_EnvelopeRelease(benchmark::State& state)
{
    Envelope envelope(16);
    envelope.setup(0, 1200, 0, 1, 1, 1, 1, 600);
    std::array<int16_t, kBlock> start{};
    envelope.render(start.data(), kBlock);
    envelope.release(1 << 30);
    runBlocks(state, [&](int16_t* b) { envelope.renderRelease(b, kBlock); });
}
BENCHMARK(BM_EnvelopeRelease);

void BM_VolumeEnvelopeAttack(benchmark::State& state)
{
    VolumeEnvelope envelope;
    constexpr int32_t kAttack = 1 << 20;
    envelope.setup(0, 1, kAttack, 1, 1000, 200);
    std::array<int16_t, kBlock> start{};
    envelope.render(start.data(), 1); // past the delay
    runBlocks(state, [&](int16_t* b) {
        if (envelope.attack <= kBlock) { // stay inside the attack
            envelope.setup(0, 1, kAttack, 1, 1000, 200);
            envelope.render(b, 1); // past the delay
        }
        envelope.render(b, kBlock);
    });
}
BENCHMARK(BM_VolumeEnvelopeAttack);

void BM_VolumeEnvelopeDecay(benchmark::State& state)
{
    VolumeEnvelope envelope;
    envelope.setup(0, 1, 1, 1, 1 << 30, 900);
    runBlocks(state, [&](int16_t* b) { envelope.render(b, kBlock); });
}
BENCHMARK(BM_VolumeEnvelopeDecay);

void startLfo(Lfo& lfo)
{
    lfo.clear();
    lfo.setOffset(100);
    lfo.setDelay(0);
    lfo.setQuarterPeriod(1738); // 6.34 Hz at 44100 Hz
    lfo.setAmplitude(50);
}

void BM_LfoWrite(benchmark::State& state)
{
    Lfo lfo(12);
    startLfo(lfo);
    runBlocks(state, [&](int16_t* b) { lfo.renderWrite(b, kBlock); });
}
BENCHMARK(BM_LfoWrite);

void BM_LfoAdd(benchmark::State& state)
{
    Lfo lfo(16);
    startLfo(lfo);
    runBlocks(state, [&](int16_t* b) { lfo.renderAdd(b, kBlock); });
}
BENCHMARK(BM_LfoAdd);

// Names the vector level the render loops use in the benchmark's label. The level is the
// process's: the best the processor offers, or lower as KV9_VECTOR=plain|sse2|avx2 asks.
void labelLevel(benchmark::State& state)
{
    static const char* const names[] = {"plain", "sse2", "avx2"};
    state.SetLabel(names[static_cast<int>(vectorLevel())]);
}

// The segment loop alone, adding (range(1) 1) or writing a block in segments of range(0)
// samples: the cost of short segments, where the set-up of a wide
// loop weighs most. Each segment has its own accumulator, as each generator of a voice has.
void BM_SegmentLoop(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const bool add = state.range(1) != 0;
    labelLevel(state);
    std::array<int32_t, kBlock> accumulators{};
    for (int k = 0; k < kBlock; ++k)
        accumulators[k] = (100 + k) << 16;
    runBlocks(state, [&](int16_t* b) {
        for (int at = 0, k = 0; at < kBlock; at += length, ++k) {
            const int n = std::min(length, kBlock - at);
            if (add)
                fixed::rampAdd(b + at, n, accumulators[k], 977, 16);
            else
                fixed::rampWrite(b + at, n, accumulators[k], -977, 16);
        }
    });
}
BENCHMARK(BM_SegmentLoop)->ArgsProduct({{8, 16, 32, 48, 64, 256}, {0, 1}});

// The amplifier's mix into two outputs from its attenuation curve, which steps every range(0)
// samples (0: holds still).
void BM_MixAttenuated(benchmark::State& state)
{
    const int every = static_cast<int>(state.range(0));
    labelLevel(state);
    std::vector<float> in(kBlock), left(kBlock), right(kBlock);
    std::vector<int16_t> curve(kBlock);
    for (int j = 0; j < kBlock; ++j) {
        in[static_cast<size_t>(j)] = static_cast<float>((j * 311) % 2048) - 1024.0f;
        curve[static_cast<size_t>(j)] = static_cast<int16_t>(100 + (every ? j / every : 0));
    }
    const float* table = sharedTables().attenuationTable;
    for (auto _ : state) {
        mixAttenuated(left.data(), right.data(), in.data(), curve.data(), 20, 60, table, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_MixAttenuated)->Arg(0)->Arg(48)->Arg(7)->Arg(1);

// The amplifier's mix into two outputs from a curve in fine centibels that rises by range(0)
// fine steps every sample (0: holds still; 1: a two-second release; 45: the shortest one);
// range(1) 1 puts both outputs at one level.
void BM_MixFineAttenuated(benchmark::State& state)
{
    const int slope = static_cast<int>(state.range(0));
    labelLevel(state);
    std::vector<float> in(kBlock), left(kBlock), right(kBlock);
    std::vector<int32_t> curve(kBlock);
    for (int j = 0; j < kBlock; ++j) {
        in[static_cast<size_t>(j)] = static_cast<float>((j * 311) % 2048) - 1024.0f;
        curve[static_cast<size_t>(j)] = (100 << kFineCentibelBits) + slope * j;
    }
    const float* table = sharedTables().fineAttenuationTable;
    const int32_t base1 = state.range(1) ? 20 : 60;
    for (auto _ : state) {
        mixFineAttenuated(left.data(), right.data(), in.data(), curve.data(), 20, base1, table,
                          kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_MixFineAttenuated)->ArgsProduct({{0, 1, 45}, {0, 1}});

// Filter input: a sawtooth in 16-bit units, as the oscillator delivers it.
std::array<float, kBlock> sawtooth()
{
    std::array<float, kBlock> s{};
    for (int i = 0; i < kBlock; ++i)
        s[i] = float((i * 311) % 2048) * 32.0f - 32768.0f;
    return s;
}

// Filters the sawtooth one block per iteration and reports the cost per sample.
void runFilter(benchmark::State& state, IndexedFilter& filter)
{
    const auto input = sawtooth();
    std::array<float, kBlock> buffer{};
    float* channels[] = {buffer.data()};
    for (auto _ : state) {
        buffer = input;
        filter.processReplacing(channels, channels, kBlock);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

void BM_FilterFixedCutoff(benchmark::State& state)
{
    IndexedFilter filter;
    filter.minCutoff = 100.0f;
    filter.reset();
    filter.setCutoffIndex(90);
    filter.setResonanceIndex(60);
    runFilter(state, filter);
}
BENCHMARK(BM_FilterFixedCutoff);

// range(0): 0 = a steady control value, 1 = a value that changes every sample, 2 = changes at
// irregular intervals, as a slow envelope or LFO produces them.
void BM_FilterControlStream(benchmark::State& state)
{
    IndexedFilter filter;
    filter.minCutoff = 100.0f;
    filter.reset();
    filter.setResonanceIndex(60);
    std::array<int16_t, kBlock> control{};
    for (int i = 0; i < kBlock; ++i)
        control[i] = static_cast<int16_t>(state.range(0) == 0   ? 90
                                          : state.range(0) == 1 ? 40 + (i % 80)
                                                                : 40 + (i * i % 97) / 13);
    filter.setControl(control.data());
    runFilter(state, filter);
}
BENCHMARK(BM_FilterControlStream)->Arg(0)->Arg(1)->Arg(2);

// Filters of several voices run side by side: range(0) filters in the group; range(1) what
// they follow: 0 fixed cutoffs, 1 a changing control stream, 2 every other member (1, 3, ...)
// the stream and the others fixed cutoffs, as voices with and without a filter envelope play
// together. per_sample is per filter and sample, to compare with BM_FilterFixedCutoff and
// BM_FilterControlStream. n samples per run.
void filterGroup(benchmark::State& state, int n)
{
    const int members = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<IndexedFilter>> filters;
    std::vector<std::array<float, kBlock>> buffers(static_cast<size_t>(members));
    std::array<int16_t, kBlock> control{};
    for (int i = 0; i < kBlock; ++i)
        control[i] = static_cast<int16_t>(40 + (i * i % 97) / 13);
    for (int m = 0; m < members; ++m) {
        auto f = std::make_unique<IndexedFilter>();
        f->minCutoff = 100.0f;
        f->reset();
        f->setCutoffIndex(60 + m);
        f->setResonanceIndex(60);
        if (kind == 1 || (kind == 2 && m % 2 == 1)) f->setControl(control.data());
        filters.push_back(std::move(f));
    }
    const auto input = sawtooth();
    FilterGroup group;
    for (auto _ : state) {
        for (int m = 0; m < members; ++m) {
            buffers[static_cast<size_t>(m)] = input;
            group.add(*filters[static_cast<size_t>(m)], buffers[static_cast<size_t>(m)].data(), n);
        }
        group.run(n);
        benchmark::DoNotOptimize(buffers.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter(double(n) * members, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
void BM_FilterGroup(benchmark::State& state)
{
    filterGroup(state, kBlock);
}
BENCHMARK(BM_FilterGroup)->ArgsProduct({{1, 2, 3, 4, 5, 8, 12, 16}, {0, 1, 2}});
// The same for the short slices a block splits into where a song's events fall (30 samples:
// also a part chunk at the end).
void BM_FilterGroupSlice(benchmark::State& state)
{
    filterGroup(state, 30);
}
BENCHMARK(BM_FilterGroupSlice)->ArgsProduct({{1, 2, 3, 4, 5, 8}, {0, 1, 2}});

// The oscillator's inner loops over a vibrato-like pitch curve: increments looked up from the
// curve, then the interpolation.
void BM_Oscillator(benchmark::State& state)
{
    labelLevel(state);
    std::vector<int16_t> data(1 << 16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(0.01 * double(i))));
    std::array<int16_t, 64> cents{};
    for (int k = 0; k < 64; ++k)
        cents[k] = static_cast<int16_t>(-300 + (k * 7) % 40);
    std::array<int32_t, 64> increments{};
    std::array<float, 64> out{};
    const int32_t* table = sharedTables().pitchTable;
    for (auto _ : state) {
        int32_t position = 1000, phase = 0;
        for (int chunk = 0; chunk < kBlock / 64; ++chunk) {
            pitchIncrements(increments.data(), cents.data(), 64, table);
            interpolateChunk(out.data(), data.data(), static_cast<int32_t>(data.size()), position,
                             phase, increments.data(), 0, 64);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_Oscillator);

// The oscillator as the voice runs it over a pitch curve: in one pass where the level has one
// (SSE2, AVX2), else increments first. range(0) 0: a slow vibrato, whose cents step every 40
// samples or so; 1: a pitch that moves on every sample.
void BM_PitchCurveOscillator(benchmark::State& state)
{
    labelLevel(state);
    std::vector<int16_t> data(1 << 16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(0.01 * double(i))));
    std::array<int16_t, kBlock> cents{};
    for (int k = 0; k < kBlock; ++k)
        cents[k] = static_cast<int16_t>(state.range(0) == 0 ? -300 + k / 40 : -300 + (k * 7) % 40);
    std::array<int32_t, kBlock> increments{};
    std::array<float, kBlock> out{};
    const int32_t* table = sharedTables().pitchTable;
    const auto readable = static_cast<int32_t>(data.size());
    for (auto _ : state) {
        int32_t position = 1000, phase = 0;
        if (!interpolatePitchChunk(out.data(), data.data(), readable, readable - 1, position, phase,
                                   cents.data(), table, kBlock)) {
            pitchIncrements(increments.data(), cents.data(), kBlock, table);
            interpolateChunk(out.data(), data.data(), readable, position, phase, increments.data(),
                             0, kBlock);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_PitchCurveOscillator)->Arg(0)->Arg(1);

// The per-rate table build a sample-rate change costs (host thread, audio stopped).
void BM_RateTablesRebuild(benchmark::State& state)
{
    RateTables tables(44100.0f);
    bool toggle = false;
    for (auto _ : state) {
        tables.setSampleRate(toggle ? 44100.0f : 48000.0f);
        toggle = !toggle;
        benchmark::DoNotOptimize(tables.timecentIndex);
    }
}
BENCHMARK(BM_RateTablesRebuild)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kv9
