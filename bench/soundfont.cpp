// Opening a real General MIDI bank and resolving every preset: the cost of loading a bank and
// of the program changes that follow. Target: opening TimGM6mb and resolving all its presets
// well under 50 ms on one core; a program change allocates nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SoundFontBuilder.h"
#include "soundfont/RegionSet.h"
#include "soundfont/SoundFontFile.h"

namespace {

std::string bankPath()
{
    const char* env = std::getenv("KV9_TEST_BANK");
    return env ? env : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

// Every preset of the bank, as (bank, program, drum) requests.
struct Request {
    int bank, program, drum;
};

std::vector<Request> everyPreset(const kv9::SoundFontFile& file)
{
    std::vector<Request> out;
    const std::uint8_t* phdr = file.parser()->chunk(kv9::ChunkKind::phdr).data;
    for (int p = 0; p < file.presetCount(); ++p) {
        const std::uint8_t* h = phdr + 38 * p;
        const int program = h[20] | h[21] << 8, bank = h[22] | h[23] << 8;
        if (bank == 128)
            out.push_back({0, program, 1});
        else
            out.push_back({bank, program, 0});
    }
    return out;
}

void OpenAndResolveEveryPreset(benchmark::State& state)
{
    const std::string path = bankPath();
    kv9::RegionSet set;
    if (set.allocateRegions() != 0) {
        state.SkipWithError("no region records");
        return;
    }
    long regions = 0;
    for (auto _ : state) {
        kv9::SoundFontFile file;
        if (file.open(path.c_str()) != 0) {
            state.SkipWithError("cannot open the bank (KV9_TEST_BANK)");
            return;
        }
        for (const Request& r : everyPreset(file)) {
            set.load(&file, r.bank, 0, r.program, r.drum);
            regions += set.count();
        }
        set.clear();
    }
    state.counters["regions/iteration"] =
        benchmark::Counter(static_cast<double>(regions) / static_cast<double>(state.iterations()));
}
BENCHMARK(OpenAndResolveEveryPreset)->Unit(benchmark::kMillisecond);

void OpenOnly(benchmark::State& state)
{
    const std::string path = bankPath();
    for (auto _ : state) {
        kv9::SoundFontFile file;
        if (file.open(path.c_str()) != 0) {
            state.SkipWithError("cannot open the bank (KV9_TEST_BANK)");
            return;
        }
        benchmark::DoNotOptimize(file.data());
    }
}
BENCHMARK(OpenOnly)->Unit(benchmark::kMillisecond);

// One program change on a loaded bank: the work the audio thread does for it.
void ResolveEveryPreset(benchmark::State& state)
{
    kv9::SoundFontFile file;
    kv9::RegionSet set;
    if (file.open(bankPath().c_str()) != 0 || set.allocateRegions() != 0) {
        state.SkipWithError("cannot open the bank (KV9_TEST_BANK)");
        return;
    }
    const std::vector<Request> requests = everyPreset(file);
    for (auto _ : state) {
        for (const Request& r : requests) {
            set.load(&file, r.bank, 0, r.program, r.drum);
            benchmark::DoNotOptimize(set.count());
        }
    }
    state.counters["presets"] = static_cast<double>(requests.size());
}
BENCHMARK(ResolveEveryPreset)->Unit(benchmark::kMillisecond);

// The longest program change a hostile bank can cause: 20000 preset zones over an instrument
// of 20000 zones that never overlap (400 million pairings without the work budget).
void ResolveHostileWorstCase(benchmark::State& state)
{
    kv9::test::SoundFontBuilder b;
    const int s = b.addSample({});
    const int misses = b.addInstrument(
        {.zones = std::vector<kv9::test::ZoneDesc>(
             20000,
             kv9::test::ZoneDesc{.generators = {kv9::test::keyRange(127, 127)}, .sample = s})});
    b.addPreset({.zones = std::vector<kv9::test::ZoneDesc>(
                     20000, kv9::test::ZoneDesc{.generators = {kv9::test::keyRange(0, 0)},
                                                .instrument = misses})});
    const std::vector<std::uint8_t> bank = b.build();
    kv9::SoundFontFile file;
    kv9::RegionSet set;
    if (file.attach(bank.data(), static_cast<std::int32_t>(bank.size())) != 0 ||
        set.allocateRegions() != 0) {
        state.SkipWithError("fixture bank did not load");
        return;
    }
    for (auto _ : state) {
        set.load(&file, 0, 0, 0, 0);
        benchmark::DoNotOptimize(set.count());
    }
}
BENCHMARK(ResolveHostileWorstCase)->Unit(benchmark::kMillisecond);

// A small fixture bank resolved from memory: parse cost without the disk.
void AttachFixtureBank(benchmark::State& state)
{
    const std::vector<std::uint8_t> bank = kv9::test::SoundFontBuilder::sineBank().build();
    for (auto _ : state) {
        kv9::SoundFontFile file;
        benchmark::DoNotOptimize(file.attach(bank.data(), static_cast<std::int32_t>(bank.size())));
    }
}
BENCHMARK(AttachFixtureBank);

} // namespace
