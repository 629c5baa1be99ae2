// Rendering cost of the voices: 64 looping voices at 44100 Hz in blocks of 256 samples, with
// every modulation stage on (oscillator mode 3, amplifier mode 1, filter mode 4) and with every
// stage off. The counter ns_per_voice_sample is the figure to watch (target: at most 2 ns with
// every stage on).
#include <benchmark/benchmark.h>

#include <vector>

#include "SoundFontBuilder.h"
#include "voice/VoiceManager.h"

namespace {

using namespace kv9;
using namespace kv9::test;

constexpr int kBlock = 256;

// One looped sine whose zone turns every stage into real work: pitch envelope, vibrato and
// modulation LFO on the pitch, tremolo, filter envelope and filter LFO.
std::vector<uint8_t> modulatedBank()
{
    SoundFontBuilder b;
    const int s = b.addSample(
        {.name = "sine", .data = sine(441.0, 44100, 44100), .loopStart = 100, .loopEnd = 44000});
    b.addInstrument({.name = "all",
                     .zones = {{.generators = {{gen::sampleModes, 1},
                                               {gen::modEnvToPitch, 50},
                                               {gen::modEnvToFilterFc, 3000},
                                               {gen::attackModEnv, 0},
                                               {gen::decayModEnv, 2000},
                                               {gen::sustainModEnv, 500},
                                               {gen::vibLfoToPitch, 20},
                                               {gen::freqVibLFO, -300},
                                               {gen::modLfoToPitch, 10},
                                               {gen::modLfoToVolume, 30},
                                               {gen::modLfoToFilterFc, 1200},
                                               {gen::freqModLFO, -500},
                                               {gen::initialFilterFc, 9000},
                                               {gen::initialFilterQ, 100}},
                                .sample = s}}});
    b.addPreset({.name = "all", .zones = {{.instrument = 0}}});
    return b.build();
}

// The looped sine of modulatedBank with a release of about two seconds and no modulation: the
// amplifier's curve moves on every sample while the notes fade.
std::vector<uint8_t> releasingBank()
{
    SoundFontBuilder b;
    const int s = b.addSample(
        {.name = "sine", .data = sine(441.0, 44100, 44100), .loopStart = 100, .loopEnd = 44000});
    b.addInstrument({.name = "fading",
                     .zones = {{.generators = {{gen::sampleModes, 1}, {gen::releaseVolEnv, 1200}},
                                .sample = s}}});
    b.addPreset({.name = "fading", .zones = {{.instrument = 0}}});
    return b.build();
}

// One looped sine with its root key at 0, so that keys 30 to 93 play 30 to 93 semitones up: the
// oscillator steps 6 to 215 points per output sample and wraps a short loop on every step.
std::vector<uint8_t> loopBank(int loopLength)
{
    SoundFontBuilder b;
    const int s = b.addSample({.name = "loop",
                               .rootKey = 0,
                               .data = sine(441.0, 44100, 44100),
                               .loopStart = 100,
                               .loopEnd = static_cast<uint32_t>(100 + loopLength)});
    b.addInstrument(
        {.name = "loop", .zones = {{.generators = {{gen::sampleModes, 1}}, .sample = s}}});
    b.addPreset({.name = "loop", .zones = {{.instrument = 0}}});
    return b.build();
}

// Sets the manager up at 44.1 kHz and `block` frames with `bank` attached; false (and the
// benchmark marked failed) when the bank does not load.
bool start(benchmark::State& state, VoiceManager& manager, const std::vector<uint8_t>& bank,
           int block)
{
    manager.setSampleRate(44100.0f);
    manager.setBlockSize(block);
    if (manager.resume() != 0 ||
        manager.file(0)->attach(bank.data(), static_cast<int32_t>(bank.size())) != 0) {
        state.SkipWithError("bank not loaded");
        return false;
    }
    return true;
}

// glide: the channel's level changes before every block, so that every voice glides into a
// new level at the start of every block (automation at its densest).
void renderVoices(benchmark::State& state, const std::vector<uint8_t>& bank, int32_t pitchFlags,
                  int32_t ampFlags, int32_t filterFlags, bool glide = false)
{
    VoiceManager manager(kMaxVoices, 2);
    if (!start(state, manager, bank, kBlock)) return;
    VoiceControl control;
    control.pitchFlags = pitchFlags;
    control.ampFlags = ampFlags;
    control.filterFlags = filterFlags;
    manager.selectPreset(control, 0, 0, 0);
    for (int k = 0; k < kMaxVoices; ++k) {
        control.key = static_cast<uint8_t>(30 + k);
        manager.noteOn(control);
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (int k = 0; k < 20; ++k)
        manager.renderReplacing(nullptr, outputs, kBlock); // past attacks
    if (manager.activeList().count() != kMaxVoices) {
        state.SkipWithError("voices ended");
        return;
    }
    int16_t level = 0;
    for (auto _ : state) {
        if (glide) {
            level = static_cast<int16_t>(level == 40 ? 60 : 40);
            control.outputAttenuation[0] = control.outputAttenuation[1] = level;
            manager.broadcastPan(control);
        }
        manager.renderReplacing(nullptr, outputs, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double voiceSamples = static_cast<double>(state.iterations()) * kMaxVoices * kBlock;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AllStagesOn(benchmark::State& state)
{
    static const std::vector<uint8_t> bank = modulatedBank();
    renderVoices(state, bank, 7, 7, 7);
}
void BM_AllStagesOff(benchmark::State& state)
{
    static const std::vector<uint8_t> bank = modulatedBank();
    renderVoices(state, bank, 1, 3, 0);
}
void BM_AllStagesOnGliding(benchmark::State& state)
{
    static const std::vector<uint8_t> bank = modulatedBank();
    renderVoices(state, bank, 7, 7, 7, true);
}
// 64 voices in their release (the notes are played again, outside the timing, before the first
// of them ends): the amplifier mixes from a curve that falls on every sample.
void BM_Releasing(benchmark::State& state)
{
    static const std::vector<uint8_t> bank = releasingBank();
    VoiceManager manager(kMaxVoices, 2);
    if (!start(state, manager, bank, kBlock)) return;
    VoiceControl control;
    control.pitchFlags = 1;
    control.ampFlags = 3;
    control.filterFlags = 0;
    manager.selectPreset(control, 0, 0, 0);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    auto restart = [&] {
        // The previous round's notes end first, so that no note-on steals or cuts.
        for (int k = 0; k < 1000 && manager.releasedList().count() > 0; ++k)
            manager.renderReplacing(nullptr, outputs, kBlock);
        for (int k = 0; k < kMaxVoices; ++k) {
            control.key = static_cast<uint8_t>(30 + k);
            control.heldCount = 0;
            manager.noteOn(control);
        }
        for (int k = 0; k < 4; ++k)
            manager.renderReplacing(nullptr, outputs, kBlock); // past the attacks
        for (int k = 0; k < kMaxVoices; ++k) {
            control.key = static_cast<uint8_t>(30 + k);
            control.heldCount = 1;
            manager.noteOff(control, 255);
        }
    };
    restart();
    // The release of a note at full level lasts about 2 s: 344 blocks.
    constexpr int kBlocksPerRound = 256;
    int blocks = 0;
    for (auto _ : state) {
        if (++blocks == kBlocksPerRound) {
            state.PauseTiming();
            restart();
            blocks = 0;
            state.ResumeTiming();
        }
        manager.renderReplacing(nullptr, outputs, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    if (manager.releasedList().count() != kMaxVoices) state.SkipWithError("voices ended");
    const double voiceSamples = static_cast<double>(state.iterations()) * kMaxVoices * kBlock;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Argument: the loop length in points.
void BM_LoopLength(benchmark::State& state)
{
    const std::vector<uint8_t> bank = loopBank(static_cast<int>(state.range(0)));
    renderVoices(state, bank, 1, 3, 0);
}

// A few voices at a time, as songs mostly play them: range(0) looping voices (no filter, no
// tremolo) in blocks of range(2) samples, their pitch still (range(1) 0), under a vibrato (1)
// or bent anew before every block (2, a pitch wheel moved by hand). Shows what each call into
// the oscillator and the mix costs when few voices share it.
void BM_FewVoices(benchmark::State& state)
{
    static const std::vector<uint8_t> bank = modulatedBank();
    const int voices = static_cast<int>(state.range(0));
    const int motion = static_cast<int>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    VoiceManager manager(kMaxVoices, 2);
    if (!start(state, manager, bank, block)) return;
    VoiceControl control;
    control.pitchFlags = motion == 1 ? 1 | kPitchLfoFlag : 1;
    control.ampFlags = 3;
    control.filterFlags = 0;
    manager.selectPreset(control, 0, 0, 0);
    for (int k = 0; k < voices; ++k) {
        control.key = static_cast<uint8_t>(48 + 7 * k);
        manager.noteOn(control);
    }
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* outputs[2] = {left.data(), right.data()};
    for (int k = 0; k < 20; ++k)
        manager.renderReplacing(nullptr, outputs, block); // past the attacks
    int16_t bend = 0;
    for (auto _ : state) {
        if (motion == 2) {
            bend = static_cast<int16_t>(bend >= 200 ? -200 : bend + 3);
            control.pitch = bend;
            manager.broadcastPitch(control);
        }
        manager.renderReplacing(nullptr, outputs, block);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    if (manager.activeList().count() != voices) state.SkipWithError("voices ended");
    const double voiceSamples = static_cast<double>(state.iterations()) * voices * block;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_AllStagesOn);
BENCHMARK(BM_AllStagesOff);
BENCHMARK(BM_AllStagesOnGliding);
BENCHMARK(BM_Releasing);
BENCHMARK(BM_LoopLength)->Arg(1)->Arg(2)->Arg(16)->Arg(256)->Arg(43000);
BENCHMARK(BM_FewVoices)->ArgsProduct({{1, 2, 4}, {0, 1, 2}, {64, 512}});

} // namespace
