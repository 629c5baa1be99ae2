// The worst audio block: the cost of single 64-sample blocks at 44100 Hz (a budget of 1451 us
// each) in the plug-in, through its effect record as a host drives it.
//
// BM_ChordWithProgramChange: a fresh instance with 64 voices on a freshly loaded bank; in each of
// 16 rounds all 64 voices sound a pad, then one block brings a program change to a program not
// played before and a 32-note chord on it that steals 32 of them; the blocks after it carry the
// stolen voices' fades. The figure is the dearest of those blocks over the rounds (each round's
// the least over the runs). Target: below 8 % of the budget (worst_block_budget_fraction <=
// 0.08); cold_over_warm holds it against the same rounds played again.
// BM_SongBlocks: a General MIDI song (the demo song) on one instance per channel as kv9-render
// plays it on a freshly loaded bank, every 64-sample block timed; each block's time is the least
// over the runs, which takes out the machine's own interruptions. Targets: the worst block
// within 3 times the median (worst_over_median <= 3), and the block of the first notes within 2
// times the median of the 32 after it (first_over_around <= 2; first_cold_over_warm holds it
// against the song's opening played again). Where the song's own density varies, the cost per
// voice and sample of the dearest block against the median block tells a spike from a chord.
// Banks: TimGM6mb and, when installed, FluidR3_GM (fluid-soundfont-gm).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../tools/render/MidiFile.h"
#include "BenchHost.h"
#include "plugin/SoundFontPlugin.h"
#include "vst/Vst2.h"

namespace {

using kv9::bench::hostCallback;
using kv9::bench::useOwnSettingsFolder;

using namespace kv9;
using Clock = std::chrono::steady_clock;

constexpr int kBlock = 64;
constexpr float kRate = 44100.0f;
constexpr double kBudgetSeconds = kBlock / 44100.0;
constexpr int kParamType = 86;
constexpr float kDrumValue = 0.5f; // rhythm part on map 1

const char* const kBanks[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                              "/usr/share/sounds/sf2/FluidR3_GM.sf2"};

// One plug-in instance, driven through its effect record.
class Instance {
public:
    // fullPolyphony: 64 voices (the poly parameter at 1), else the default 8.
    explicit Instance(const std::string& bank, bool drums = false, bool fullPolyphony = false)
        : plugin_(std::make_unique<SoundFontPlugin>(hostCallback, EngineSettings{}, nullptr)),
          effect_(plugin_->getAeffect())
    {
        dispatch(vst::effSetSampleRate, 0, nullptr, kRate);
        dispatch(vst::effSetBlockSize, kBlock, nullptr, 0.0f);
        if (drums) effect_->setParameter(effect_, kParamType, kDrumValue);
        if (fullPolyphony) effect_->setParameter(effect_, 0, 1.0f);
        loaded_ = plugin_->loadSoundFont(bank.c_str(), 0) == 0;
        dispatch(vst::effMainsChanged, 1, nullptr, 0.0f);
        left_.assign(kBlock, 0.0f);
        right_.assign(kBlock, 0.0f);
    }
    ~Instance() { dispatch(vst::effMainsChanged, 0, nullptr, 0.0f); }

    bool loaded() const { return loaded_; }
    // Voices that rendered in the last block: sounding, and stolen ones still fading.
    int voices() const
    {
        return plugin_->activeList().count() + plugin_->releasedList().count() +
               plugin_->fadingCount();
    }

    void queue(int offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0)
    {
        vst::VstMidiEvent e{};
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(vst::VstMidiEvent);
        e.deltaFrames = offset;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(data1);
        e.midiData[2] = static_cast<char>(data2);
        events_.push_back(e);
    }

    // Hands the queued events over and renders one block.
    void block()
    {
        if (!events_.empty()) {
            const std::size_t slots = std::max<std::size_t>(events_.size(), 2);
            list_.assign(offsetof(vst::VstEvents, events) + slots * sizeof(vst::VstEvent*), 0);
            auto* list = reinterpret_cast<vst::VstEvents*>(list_.data());
            list->numEvents = static_cast<vst::int32>(events_.size());
            for (std::size_t i = 0; i < events_.size(); ++i) {
                vst::VstEvent* p = reinterpret_cast<vst::VstEvent*>(&events_[i]);
                std::memcpy(list_.data() + offsetof(vst::VstEvents, events) +
                                i * sizeof(vst::VstEvent*),
                            &p, sizeof p);
            }
            dispatch(vst::effProcessEvents, 0, list, 0.0f);
        }
        float* outputs[2] = {left_.data(), right_.data()};
        effect_->processReplacing(effect_, nullptr, outputs, kBlock);
        events_.clear();
        benchmark::DoNotOptimize(left_.data());
    }

private:
    void dispatch(vst::int32 opcode, vst::intptr value, void* ptr, float opt)
    {
        effect_->dispatcher(effect_, opcode, 0, value, ptr, opt);
    }

    std::unique_ptr<SoundFontPlugin> plugin_;
    vst::AEffect* effect_;
    bool loaded_ = false;
    std::vector<vst::VstMidiEvent> events_;
    std::vector<unsigned char> list_;
    std::vector<float> left_, right_;
};

double secondsOf(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The 16 programs the chord turns to, one per round, none of them the pad's: each is played for
// the first time in the run, so its regions and samples are as cold as a song's first use.
constexpr std::uint8_t kColdPrograms[16] = {0,  4,  11, 16, 19, 24, 26, 32,
                                            40, 52, 56, 61, 65, 71, 73, 80};
constexpr int kChordBlocks = 12;

// One round: the pad on program 48 (64 voices, past its attack), then the block with a program
// change to `program` and a 32-note chord on it that steals 32 of the pad's voices. The dearest
// of that block and the ones after it (the stolen voices' fades), and the chord block's own.
struct RoundTimes {
    double dearest = 0.0, steal = 0.0;
};
RoundTimes chordRound(Instance& part, std::uint8_t program)
{
    part.queue(0, 0xB0, 123, 0);
    part.queue(0, 0xC0, 48);
    for (int k = 0; k < 64; ++k)
        part.queue(k % kBlock, 0x90, static_cast<std::uint8_t>(24 + k), 100);
    for (int b = 0; b < 40; ++b)
        part.block();
    part.queue(0, 0xC0, program);
    for (int k = 0; k < 32; ++k)
        part.queue(0, 0x90, static_cast<std::uint8_t>(40 + k), 110);
    RoundTimes t;
    for (int b = 0; b < kChordBlocks; ++b) {
        const Clock::time_point t0 = Clock::now();
        part.block();
        const double s = secondsOf(Clock::now() - t0);
        if (b == 0) t.steal = s;
        t.dearest = std::max(t.dearest, s);
    }
    return t;
}

void BM_ChordWithProgramChange(benchmark::State& state)
{
    useOwnSettingsFolder();
    const std::string bank = kBanks[state.range(0)];
    if (!std::filesystem::exists(bank)) {
        state.SkipWithError("bank not installed");
        return;
    }
    constexpr int kRounds = std::size(kColdPrograms);
    // Per round, the least over the runs: each run is cold, the least takes out the machine's
    // own interruptions.
    std::vector<double> cold(kRounds, 1e9), warm(kRounds, 1e9), steal(kRounds, 1e9);
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh instance on a freshly loaded bank (no other instance holds it): no preset has
        // been played, no sample touched since the file was read.
        auto part = std::make_unique<Instance>(bank, false, true);
        if (!part->loaded()) {
            state.SkipWithError("the bank does not load");
            return;
        }
        double dearest = 0.0;
        for (int r = 0; r < kRounds; ++r) {
            const RoundTimes t = chordRound(*part, kColdPrograms[r]);
            cold[r] = std::min(cold[r], t.dearest);
            steal[r] = std::min(steal[r], t.steal);
            dearest = std::max(dearest, t.dearest);
        }
        // The same rounds again: every program played before.
        for (int r = 0; r < kRounds; ++r)
            warm[r] = std::min(warm[r], chordRound(*part, kColdPrograms[r]).dearest);
        state.SetIterationTime(dearest);
        part.reset();
        state.ResumeTiming();
    }
    const double worst = *std::max_element(cold.begin(), cold.end());
    const double worstWarm = *std::max_element(warm.begin(), warm.end());
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["steal_block_us"] = *std::max_element(steal.begin(), steal.end()) * 1e6;
    state.counters["worst_block_budget_fraction"] = worst / kBudgetSeconds;
    state.counters["warm_worst_block_us"] = worstWarm * 1e6;
    state.counters["cold_over_warm"] = worstWarm > 0.0 ? worst / worstWarm : 0.0;
    state.SetLabel(std::filesystem::path(bank).filename().string());
}
BENCHMARK(BM_ChordWithProgramChange)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);

// Plays the song's events from `next` on, block by block from sample `at` to `end`, on the
// instances (one per channel), timing each block; the voices sounding after each block go to
// voices when given.
void playSong(const render::MidiSong& song, std::vector<std::unique_ptr<Instance>>& parts,
              std::int64_t end, std::vector<double>& times, std::vector<int>* voices)
{
    std::size_t next = 0;
    for (std::int64_t at = 0; at < end; at += kBlock) {
        for (; next < song.events.size(); ++next) {
            const render::MidiEvent& e = song.events[next];
            const std::int64_t when = song.sampleAt(e.time, 44100);
            if (when >= at + kBlock) break;
            if (Instance* p = parts[e.channel()].get())
                p->queue(static_cast<int>(std::max<std::int64_t>(when - at, 0)), e.status, e.data1,
                         e.data2);
        }
        const Clock::time_point t0 = Clock::now();
        for (auto& p : parts)
            if (p) p->block();
        times.push_back(secondsOf(Clock::now() - t0));
        if (!voices) continue;
        // The voices the block rendered: those sounding after it (the block's new notes among
        // them) and the fades still under way.
        int sounding = 0;
        for (auto& p : parts)
            if (p) sounding += p->voices();
        voices->push_back(sounding);
    }
}

double medianOf(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// The blocks after the song's first notes that its first block is held against.
constexpr int kAroundFirst = 32;

void BM_SongBlocks(benchmark::State& state)
{
    useOwnSettingsFolder();
    const std::string bank = kBanks[state.range(0)];
    const std::string songPath =
        (std::filesystem::path(KV9_TEST_DATA_DIR) / "../../tools/render/demo/demo-song.mid")
            .string();
    render::MidiSong song;
    std::string message;
    if (!std::filesystem::exists(bank) ||
        render::loadMidiFile(songPath, song, message) != render::MidiResult::ok) {
        state.SkipWithError("bank or song missing");
        return;
    }
    // The block that brings the song's first notes.
    std::size_t firstBlock = 0;
    for (const render::MidiEvent& e : song.events)
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
            firstBlock = static_cast<std::size_t>(song.sampleAt(e.time, 44100) / kBlock);
            break;
        }
    const std::int64_t end = song.sampleAt(song.endTime, 44100) + 44100;
    // The song's opening played a second time on the same instances.
    const std::int64_t openingEnd = std::min<std::int64_t>(
        end, static_cast<std::int64_t>(firstBlock + kAroundFirst + 1) * kBlock);
    double median = 0.0, worst = 0.0;
    std::vector<double> least;     // per block, over the runs
    std::vector<double> warmLeast; // per block of the opening played again
    std::vector<int> voices;       // per block: voices sounding at its end
    int worstAt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One instance per channel that plays, channel 10 as drums, as kv9-render plays it, on
        // a freshly loaded bank: the last run's instances took theirs with them.
        std::vector<std::unique_ptr<Instance>> parts(16);
        const std::uint16_t used = song.channelsWithNotes();
        for (int c = 0; c < 16; ++c)
            if (used & (1u << c)) parts[c] = std::make_unique<Instance>(bank, c == 9);
        std::vector<double> times;
        voices.clear();
        playSong(song, parts, end, times, &voices);
        std::vector<double> warmTimes;
        playSong(song, parts, openingEnd, warmTimes, nullptr);
        if (least.empty()) least = times;
        if (warmLeast.empty()) warmLeast = warmTimes;
        for (std::size_t b = 0; b < least.size() && b < times.size(); ++b)
            least[b] = std::min(least[b], times[b]);
        for (std::size_t b = 0; b < warmLeast.size() && b < warmTimes.size(); ++b)
            warmLeast[b] = std::min(warmLeast[b], warmTimes[b]);
        median = medianOf(least);
        const auto dearest = std::max_element(least.begin(), least.end());
        worst = *dearest;
        worstAt = static_cast<int>(dearest - least.begin());
        state.SetIterationTime(*std::max_element(times.begin(), times.end()));
        parts.clear();
        state.ResumeTiming();
    }
    state.counters["median_block_us"] = median * 1e6;
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_over_median"] = median > 0.0 ? worst / median : 0.0;
    state.counters["worst_block_second"] = worstAt * kBlock / 44100.0;
    if (firstBlock + kAroundFirst < least.size() && firstBlock < warmLeast.size()) {
        // The first notes' block, cold, against the blocks after it and against the same
        // block played warm.
        const double first = least[firstBlock];
        const double around = medianOf(
            std::vector<double>(least.begin() + static_cast<long>(firstBlock) + 1,
                                least.begin() + static_cast<long>(firstBlock) + 1 + kAroundFirst));
        state.counters["first_block_us"] = first * 1e6;
        state.counters["first_over_around"] = around > 0.0 ? first / around : 0.0;
        state.counters["first_cold_over_warm"] =
            warmLeast[firstBlock] > 0.0 ? first / warmLeast[firstBlock] : 0.0;
    }
    if (!voices.empty()) {
        state.counters["worst_block_voices"] = voices[static_cast<std::size_t>(worstAt)];
        std::vector<int> sortedVoices = voices;
        std::nth_element(sortedVoices.begin(), sortedVoices.begin() + sortedVoices.size() / 2,
                         sortedVoices.end());
        state.counters["median_block_voices"] = sortedVoices[sortedVoices.size() / 2];
        // Cost per voice and sample over the blocks with voices: the dearest block against the
        // median one shows whether any block costs more than the voices it renders.
        std::vector<double> perVoice;
        for (std::size_t b = 0; b < voices.size() && b < least.size(); ++b)
            if (voices[b] > 0) perVoice.push_back(least[b] / (voices[b] * kBlock));
        if (!perVoice.empty()) {
            std::nth_element(perVoice.begin(), perVoice.begin() + perVoice.size() / 2,
                             perVoice.end());
            state.counters["median_ns_per_voice_sample"] = perVoice[perVoice.size() / 2] * 1e9;
        }
        const int v = voices[static_cast<std::size_t>(worstAt)];
        if (v > 0) state.counters["worst_block_ns_per_voice_sample"] = worst / (v * kBlock) * 1e9;
    }
    state.SetLabel(std::filesystem::path(bank).filename().string());
}
BENCHMARK(BM_SongBlocks)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);

// The voice-samples kv-9 renders for a song (KV9_SONG, bank KV9_BANK, default the demo song
// on TimGM6mb) on one instance per channel with 64 voices each, as bench/compare-fluidsynth.sh
// runs kv9-render: the voices sounding after each 64-sample block times 64, and the cost per
// voice-sample of the whole render. The script counts FluidSynth's side the same way.
void BM_SongVoiceSamples(benchmark::State& state)
{
    useOwnSettingsFolder();
    const char* bankEnv = std::getenv("KV9_BANK");
    const char* songEnv = std::getenv("KV9_SONG");
    const std::string bank = bankEnv ? bankEnv : kBanks[0];
    const std::string songPath =
        songEnv
            ? songEnv
            : (std::filesystem::path(KV9_TEST_DATA_DIR) / "../../tools/render/demo/demo-song.mid")
                  .string();
    render::MidiSong song;
    std::string message;
    if (!std::filesystem::exists(bank) ||
        render::loadMidiFile(songPath, song, message) != render::MidiResult::ok) {
        state.SkipWithError("bank or song missing");
        return;
    }
    double voiceSamples = 0.0, seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Instance>> parts(16);
        const std::uint16_t used = song.channelsWithNotes();
        for (int c = 0; c < 16; ++c)
            if (used & (1u << c)) parts[c] = std::make_unique<Instance>(bank, c == 9, true);
        state.ResumeTiming();
        voiceSamples = 0.0;
        std::size_t next = 0;
        const std::int64_t end = song.sampleAt(song.endTime, 44100) + 44100;
        const Clock::time_point t0 = Clock::now();
        for (std::int64_t at = 0; at < end; at += kBlock) {
            for (; next < song.events.size(); ++next) {
                const render::MidiEvent& e = song.events[next];
                const std::int64_t when = song.sampleAt(e.time, 44100);
                if (when >= at + kBlock) break;
                if (Instance* p = parts[e.channel()].get())
                    p->queue(static_cast<int>(std::max<std::int64_t>(when - at, 0)), e.status,
                             e.data1, e.data2);
            }
            for (auto& p : parts)
                if (p) {
                    p->block();
                    voiceSamples += static_cast<double>(p->voices()) * kBlock;
                }
        }
        seconds = secondsOf(Clock::now() - t0);
        state.PauseTiming();
        parts.clear();
        state.ResumeTiming();
    }
    state.counters["voice_samples"] = voiceSamples;
    state.counters["ns_per_voice_sample"] = voiceSamples > 0 ? seconds / voiceSamples * 1e9 : 0;
    state.SetLabel(std::filesystem::path(songPath).filename().string() + " on " +
                   std::filesystem::path(bank).filename().string());
}
BENCHMARK(BM_SongVoiceSamples)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
