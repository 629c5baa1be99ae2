// A SoundFont engine built as the plug-in builds it (one port, one channel, two rhythm maps, 64
// voices, two outputs, no preset fallback) playing a fixture bank from memory, with helpers to
// send MIDI through the engine's routing and to look at the voices the channel started.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "SoundFontBuilder.h"
#include "channel/RhythmMap.h"
#include "channel/SoundFontChannel.h"
#include "engine/SoundFontEngine.h"
#include "midi/MidiMessage.h"
#include "soundfont/RegionSet.h"

namespace kv9::test {

class EngineRig {
public:
    explicit EngineRig(const SoundFontBuilder& builder) : bank_(builder.build())
    {
        RegionSet::setPresetFallback(false);
        EXPECT_EQ(engine.create(), 0);
        EXPECT_EQ(engine.file(0)->attach(bank_.data(), static_cast<int32_t>(bank_.size())), 0);
        channel().setProgram(0);
        left.assign(kBlock, 0.0f);
        right.assign(kBlock, 0.0f);
    }

    SoundFontChannel& channel() { return *engine.soundFontChannel(0, 0); }
    const VoiceControl& record() { return channel().voiceControl(); }

    void send(int status, int data0, int data1 = 0)
    {
        const uint8_t data[2] = {uint8_t(data0), uint8_t(data1)};
        const int kind = status & 0xF0;
        engine.routeMessage(MidiMessage{0, uint8_t(status), kind == 0xC0 ? 1 : 2, data});
    }
    void noteOn(int key, int velocity = 100) { send(0x90, key, velocity); }
    void noteOff(int key) { send(0x80, key, 0); }
    void cc(int number, int value) { send(0xB0, number, value); }
    void program(int number) { send(0xC0, number); }
    void bend(int value) { send(0xE0, value & 0x7F, value >> 7); }
    void rpn(int number, int value)
    {
        cc(101, 0);
        cc(100, number);
        cc(6, value);
    }

    void render(int frames)
    {
        for (int done = 0; done < frames; done += kBlock) {
            float* outputs[2] = {left.data(), right.data()};
            engine.renderReplacing(nullptr, outputs, std::min(kBlock, frames - done));
        }
    }

    // Voices in the active and released lists, in that order.
    std::vector<const Voice*> voices() const
    {
        std::vector<const Voice*> out;
        for (const VoiceList* list : {&engine.activeList(), &engine.releasedList()})
            for (int i = 0; i < list->count(); ++i)
                out.push_back(engine.voice((*list)[i]));
        return out;
    }
    // Keys of the voices that are neither idle nor releasing, sorted.
    std::vector<int> heldKeys() const
    {
        std::vector<int> keys;
        for (const Voice* v : voices())
            if (v->state() == kVoiceStarting || v->state() == kVoiceHeld ||
                v->state() == kVoiceSustained)
                keys.push_back(v->key());
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    int stateOfKey(int key) const
    {
        for (const Voice* v : voices())
            if (v->key() == key) return v->state();
        return kVoiceIdle;
    }

    static constexpr int kBlock = 256;
    std::vector<uint8_t> bank_;
    SoundFontEngine engine{1, 1, 2, 64, 2, 1};
    std::vector<float> left, right;
};

// Bank 0 programs 0 and 1 (looped sines that hold while a key is down), bank 128 program 0
// (a drum kit of the same sine: a hit holds until cut or stolen, so a test can see whether
// note-offs release it).
inline SoundFontBuilder melodicAndDrumBank()
{
    SoundFontBuilder b;
    const int s = b.addSample({.name = "sine",
                               .rate = 44100,
                               .rootKey = 69,
                               .data = sine(440.0, 44100, 4410),
                               .loopStart = 100,
                               .loopEnd = 4000});
    const int held = b.addInstrument(
        {.name = "held", .zones = {{.generators = {{gen::sampleModes, 1}}, .sample = s}}});
    b.addPreset({.name = "Piano", .bank = 0, .program = 0, .zones = {{.instrument = held}}});
    b.addPreset({.name = "Organ", .bank = 0, .program = 1, .zones = {{.instrument = held}}});
    b.addPreset({.name = "Kit", .bank = 128, .program = 0, .zones = {{.instrument = held}}});
    return b;
}

} // namespace kv9::test
