// The engine's output does not depend on how the host cuts it into blocks: a song rendered in
// blocks of 1, 2, 37, 64, 512 or 4096 samples, split at each event's own sample as the plug-in
// frame splits it, is the same to the bit. The songs hold what moves voices between slices:
// repeated drum hits (the same-key cut and its fade), hi-hats of one exclusive class, steals at
// a small polyphony, releases ending at every point of a block, and controller changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SoundFontBuilder.h"
#include "channel/SoundFontChannel.h"
#include "engine/SoundFontEngine.h"
#include "midi/MidiMessage.h"
#include "soundfont/RegionSet.h"

namespace kv9::test {
namespace {

struct Event {
    int at; // sample
    uint8_t status, data0, data1;
};

// A melodic preset of two stereo layers with every stage moving (envelopes, vibrato, tremolo,
// filter envelope and LFO), and a kit (bank 128) whose snare is a stereo pair of a decaying
// noise, whose hi-hats (42 closed, 46 open) share a class, and whose kick has two layers.
SoundFontBuilder busyBank()
{
    SoundFontBuilder b;
    const int tone = b.addSample({.name = "tone",
                                  .rate = 44100,
                                  .rootKey = 69,
                                  .data = sine(440.0, 44100, 4410, 12000.0),
                                  .loopStart = 100,
                                  .loopEnd = 4000});
    std::vector<int16_t> noise(6000);
    uint32_t seed = 12345;
    for (size_t i = 0; i < noise.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double decay = 1.0 - static_cast<double>(i) / noise.size();
        noise[i] = static_cast<int16_t>((static_cast<int32_t>(seed >> 16) - 32768) * decay * 0.5);
    }
    const int hit = b.addSample({.name = "hit", .rate = 32000, .rootKey = 60, .data = noise});
    const std::vector<Generator> moving = {
        {gen::sampleModes, 1},        {gen::attackVolEnv, -4000},  {gen::holdVolEnv, -5000},
        {gen::decayVolEnv, 0},        {gen::sustainVolEnv, 200},   {gen::releaseVolEnv, -1800},
        {gen::attackModEnv, -3000},   {gen::decayModEnv, -1000},   {gen::sustainModEnv, 500},
        {gen::releaseModEnv, -2000},  {gen::modEnvToPitch, 50},    {gen::modEnvToFilterFc, 3000},
        {gen::initialFilterFc, 5000}, {gen::initialFilterQ, 60},   {gen::freqVibLFO, 300},
        {gen::vibLfoToPitch, 20},     {gen::delayModLFO, -6000},   {gen::freqModLFO, -200},
        {gen::modLfoToVolume, 30},    {gen::modLfoToFilterFc, 800}};
    // The right layer loops only until its release, then plays its sample to the end, which
    // comes during the release.
    auto layer = [&](int pan, int tune) {
        std::vector<Generator> g = moving;
        if (pan > 0) g[0] = {gen::sampleModes, 3};
        g.push_back({gen::pan, int16_t(pan)});
        g.push_back({gen::fineTune, int16_t(tune)});
        return ZoneDesc{.generators = g, .sample = tone};
    };
    const int lead = b.addInstrument({.name = "lead", .zones = {layer(-400, -7), layer(400, 7)}});
    auto drum = [&](unsigned key, int pan, int cls, int attenuation) {
        std::vector<Generator> g = {
            keyRange(key, key),          {gen::overridingRootKey, int16_t(key)},
            {gen::pan, int16_t(pan)},    {gen::initialAttenuation, int16_t(attenuation)},
            {gen::releaseVolEnv, -3000}, {gen::initialFilterQ, 40}};
        if (cls > 0) g.push_back({gen::exclusiveClass, int16_t(cls)});
        return ZoneDesc{.generators = g, .sample = hit};
    };
    const int kit = b.addInstrument(
        {.name = "kit",
         .zones = {drum(36, 0, 0, 0), drum(36, 0, 0, 100), drum(38, -500, 0, 20),
                   drum(38, 500, 0, 20), drum(42, -300, 1, 60), drum(42, 300, 1, 60),
                   drum(46, -300, 1, 40), drum(46, 300, 1, 40)}});
    b.addPreset({.name = "Lead", .bank = 0, .program = 0, .zones = {{.instrument = lead}}});
    b.addPreset({.name = "Kit", .bank = 128, .program = 0, .zones = {{.instrument = kit}}});
    return b;
}

// A melodic part: overlapping chords beyond the polyphony, a held pedal, bends and controller
// moves, notes ending on every kind of sample position.
std::vector<Event> melodicSong()
{
    std::vector<Event> e;
    int t = 0;
    const int keys[] = {60, 64, 67, 71, 62, 65, 69, 72, 59, 55};
    for (int bar = 0; bar < 6; ++bar) {
        for (int k = 0; k < 4; ++k) {
            const int key = keys[(bar * 3 + k) % 10];
            e.push_back({t + k * 17, 0x90, uint8_t(key), uint8_t(70 + k * 13)});
            e.push_back({t + 6000 + bar * 331 + k * 101, 0x80, uint8_t(key), 0});
        }
        e.push_back({t + 2500, 0xE0, 0x00, uint8_t(0x30 + bar * 8)});
        e.push_back({t + 3100, 0xB0, 74, uint8_t(30 + bar * 15)});
        e.push_back({t + 3100, 0xB0, 10, uint8_t(bar * 20)});
        e.push_back({t + 4200, 0xB0, 7, uint8_t(127 - bar * 9)});
        e.push_back({t + 4700, 0xB0, 1, uint8_t(bar * 20)});
        if (bar == 2) e.push_back({t + 1000, 0xB0, 64, 127});
        if (bar == 4) e.push_back({t + 200, 0xB0, 64, 0});
        t += 5003;
    }
    return e;
}

// A drum part: repeated snares and kicks, closed hi-hats cutting open ones, rolls faster than
// the cut's fade.
std::vector<Event> drumSong()
{
    std::vector<Event> e;
    for (int step = 0; step < 64; ++step) {
        const int t = step * 2757 + (step % 3) * 13;
        e.push_back({t, 0x99, uint8_t(step % 2 == 0 ? 42 : 46), uint8_t(60 + step % 5 * 12)});
        if (step % 4 == 0) e.push_back({t, 0x99, 36, 110});
        if (step % 4 == 2 || step % 8 == 5) e.push_back({t + 7, 0x99, 38, 100});
        if (step >= 48) e.push_back({t + 300 + step % 7, 0x99, 38, uint8_t(50 + step)}); // roll
        e.push_back({t + 1200, 0x89, uint8_t(step % 2 == 0 ? 42 : 46), 0});
        // A repeat that cuts the snare while its sample runs out (8269 samples after its hit):
        // the sample ends inside the cut's fade.
        if (step % 8 == 5) e.push_back({t + 8000 + step, 0x99, 38, 90});
    }
    std::stable_sort(e.begin(), e.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    return e;
}

// Renders the song at one block size: blocks of `block` samples, each split at its events as
// the plug-in frame splits it. `fades` counts the voices stolen or cut with a fade.
std::vector<float> renderSong(const std::vector<Event>& song, int block, bool drums, int polyphony,
                              int frames, int* fades = nullptr)
{
    const std::vector<uint8_t> bank = busyBank().build();
    RegionSet::setPresetFallback(false);
    SoundFontEngine engine{1, 1, 2, 64, 2, 1};
    EXPECT_EQ(engine.create(), 0);
    EXPECT_EQ(engine.setBlockSize(block), 0);
    EXPECT_EQ(engine.file(0)->attach(bank.data(), static_cast<int32_t>(bank.size())), 0);
    if (drums) {
        EXPECT_EQ(engine.assignRhythmPart(0, 0, 1), 0);
    }
    engine.soundFontChannel(0, 0)->setProgram(0);
    EXPECT_EQ(engine.setPolyphony(polyphony), 0);

    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    size_t next = 0;
    for (int start = 0; start < frames; start += block) {
        const int end = std::min(frames, start + block);
        int position = start;
        while (next < song.size() && song[next].at < end) {
            const Event& ev = song[next++];
            if (ev.at > position) {
                float* outputs[2] = {left.data() + position, right.data() + position};
                engine.renderReplacing(nullptr, outputs, ev.at - position);
                position = ev.at;
            }
            const uint8_t data[2] = {ev.data0, ev.data1};
            const int kind = ev.status & 0xF0;
            const int fading = engine.fadingCount();
            engine.routeMessage(
                MidiMessage{0, uint8_t(kind), kind == 0xC0 || kind == 0xD0 ? 1 : 2, data});
            if (fades) *fades += std::max(0, engine.fadingCount() - fading);
        }
        if (position < end) {
            float* outputs[2] = {left.data() + position, right.data() + position};
            engine.renderReplacing(nullptr, outputs, end - position);
        }
    }
    std::vector<float> out;
    out.reserve(left.size() * 2);
    for (size_t j = 0; j < left.size(); ++j) {
        out.push_back(left[j]);
        out.push_back(right[j]);
    }
    return out;
}

// The first frame at which two renders differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i / 2);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()) / 2);
}

TEST(BlockSize, EveryBlockSizeRendersTheSameSamples)
{
    struct Song {
        const char* name;
        std::vector<Event> events;
        bool drums;
        int polyphony;
        int fades; // at least this many voices stolen or cut with a fade
    };
    const int frames = 6 * 5003 + 12000;
    const Song songs[] = {{"melodic, 8 voices", melodicSong(), false, 8, 20},
                          {"melodic, 64 voices", melodicSong(), false, 64, 0},
                          {"drums, 8 voices", drumSong(), true, 8, 20},
                          {"drums, 64 voices", drumSong(), true, 64, 20}};
    for (const Song& s : songs) {
        SCOPED_TRACE(s.name);
        int fades = 0;
        const std::vector<float> reference =
            renderSong(s.events, 512, s.drums, s.polyphony, frames, &fades);
        EXPECT_GE(fades, s.fades) << "steals and cuts under way";
        double peak = 0.0;
        for (float v : reference)
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
        ASSERT_GT(peak, 0.05) << "the song is silent";
        for (int block : {1, 2, 37, 64, 4096}) {
            EXPECT_EQ(firstDifference(reference,
                                      renderSong(s.events, block, s.drums, s.polyphony, frames)),
                      -1)
                << "block " << block;
        }
    }
}

} // namespace
} // namespace kv9::test
