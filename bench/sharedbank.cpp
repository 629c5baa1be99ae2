// Instances of one process share the bank they load: what a second instance costs to load, and
// what each extra instance holds in memory once the bank is loaded (its voices, tables, region
// set and queues, not another copy of the bank). The bank: KV9_BENCH_BANK, else FluidR3_GM
// (fluid-soundfont-gm) when installed, else TimGM6mb.
// Targets: a second instance loads in well under a millisecond whatever the bank's size;
// memory per extra instance (bytes_per_extra_instance) is independent of the bank's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchHost.h"
#include "plugin/SoundFontPlugin.h"
#include "soundfont/SoundFontBank.h"
#include "vst/Vst2.h"

namespace {

using kv9::bench::hostCallback;
using kv9::bench::useOwnSettingsFolder;

using namespace kv9;

std::string bankPath()
{
    if (const char* env = std::getenv("KV9_BENCH_BANK")) return env;
    const char* fluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (std::filesystem::exists(fluid)) return fluid;
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

// An instance as a host brings it up: rate, block size, resumed.
std::unique_ptr<SoundFontPlugin> started()
{
    useOwnSettingsFolder();
    auto plugin = std::make_unique<SoundFontPlugin>(hostCallback, EngineSettings{}, nullptr);
    vst::AEffect* effect = plugin->getAeffect();
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    return plugin;
}

// A started instance with the bank loaded.
std::unique_ptr<SoundFontPlugin> instance(const std::string& bank)
{
    std::unique_ptr<SoundFontPlugin> plugin = started();
    if (plugin->loadSoundFont(bank.c_str(), 0) != 0) return nullptr;
    return plugin;
}

// Resident memory of the process in bytes.
double residentBytes()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Loading the bank into a started instance (the file parameter turned on) while another
// instance holds it already; making and closing the instance are not timed.
void BM_LoadSecondInstance(benchmark::State& state)
{
    const std::string bank = bankPath();
    std::unique_ptr<SoundFontPlugin> first = instance(bank);
    if (!first) {
        state.SkipWithError("the bank does not load");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SoundFontPlugin> second = started();
        state.ResumeTiming();
        benchmark::DoNotOptimize(second->loadSoundFont(bank.c_str(), 0));
        state.PauseTiming();
        second.reset();
        state.ResumeTiming();
    }
    state.SetLabel(std::filesystem::path(bank).filename().string());
}
BENCHMARK(BM_LoadSecondInstance)->Unit(benchmark::kMillisecond);

// The same without another holder: the bank is read and resolved each time.
void BM_LoadOnlyInstance(benchmark::State& state)
{
    const std::string bank = bankPath();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SoundFontPlugin> only = started();
        state.ResumeTiming();
        if (only->loadSoundFont(bank.c_str(), 0) != 0) {
            state.SkipWithError("the bank does not load");
            return;
        }
        state.PauseTiming();
        only.reset();
        state.ResumeTiming();
    }
    state.SetLabel(std::filesystem::path(bank).filename().string());
}
BENCHMARK(BM_LoadOnlyInstance)->Unit(benchmark::kMillisecond);

// Sixteen instances on one bank (a General MIDI song in kv9-render, one per channel): the
// growth of resident memory from the first instance to the sixteenth, per extra instance.
void BM_MemoryPerInstance(benchmark::State& state)
{
    const std::string bank = bankPath();
    constexpr int kInstances = 16;
    double perInstance = 0.0;
    double firstInstance = 0.0;
    int banks = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<SoundFontPlugin>> instances;
        const double empty = residentBytes();
        instances.push_back(instance(bank));
        const double one = residentBytes();
        for (int k = 1; k < kInstances; ++k)
            instances.push_back(instance(bank));
        const double all = residentBytes();
        if (!instances.back()) {
            state.SkipWithError("the bank does not load");
            return;
        }
        firstInstance = one - empty;
        perInstance = (all - one) / (kInstances - 1);
        banks = SoundFontBank::liveCount();
        benchmark::DoNotOptimize(instances.data());
    }
    state.counters["bytes_per_extra_instance"] = perInstance;
    state.counters["bytes_first_instance"] = firstInstance;
    state.counters["banks_loaded"] = banks;
    state.SetLabel(std::filesystem::path(bank).filename().string());
}
BENCHMARK(BM_MemoryPerInstance)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
