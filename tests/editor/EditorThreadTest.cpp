// The editor while the audio thread plays notes and controllers (which flash the LED and write
// parameters back) and a host thread automates parameters: the GUI thread opens the window,
// idles, turns knobs, presses buttons, chooses in menus and closes it again, many times. Under
// ThreadSanitizer (the suite's TSan stage) every value that crosses threads must be free of
// data races, and the audio thread must never wait for the editor.
#include "AllocationCounter.h"
#include "EditorRig.h"
#include "TestHost.h"

#include <atomic>
#include <limits>
#include <thread>

namespace kv9::test {
namespace {

TEST(EditorThreads, AutomationAndMidiWhileTheEditorIsOpenedClickedAndClosed)
{
    EditorRig e;
    e.rig.start(44100.0f, 128);
    e.load(programBankFile("threads.sf2"));
    vst::AEffect* effect = e.rig.effect;

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        float* outputs[2] = {left.data(), right.data()};
        int step = 0;
        while (!stop.load()) {
            vst::VstMidiEvent events[3] = {
                kv9test::TestHost::midiEvent(0, 0x90, std::uint8_t(60 + step % 12), 100),
                kv9test::TestHost::midiEvent(10, 0xB0, 7, std::uint8_t(step % 128)),
                kv9test::TestHost::midiEvent(20, 0x80, std::uint8_t(60 + (step + 6) % 12), 0),
            };
            vst::VstEvent* pointers[3];
            for (int i = 0; i < 3; ++i)
                pointers[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
            struct {
                vst::int32 numEvents;
                vst::intptr reserved;
                vst::VstEvent* events[3];
            } record{3, 0, {pointers[0], pointers[1], pointers[2]}};
            effect->dispatcher(effect, vst::effProcessEvents, 0, 0, &record, 0.0f);
            effect->processReplacing(effect, nullptr, outputs, 128);
            if (step % 50 == 0) {
                // A program change from MIDI: the program list follows it.
                vst::VstMidiEvent change =
                    kv9test::TestHost::midiEvent(0, 0xC0, std::uint8_t(step % 8));
                struct {
                    vst::int32 numEvents;
                    vst::intptr reserved;
                    vst::VstEvent* events[1];
                } one{1, 0, {reinterpret_cast<vst::VstEvent*>(&change)}};
                effect->dispatcher(effect, vst::effProcessEvents, 0, 0, &one, 0.0f);
            }
            ++step;
            blocks.fetch_add(1);
        }
    });
    std::thread automation([&] {
        const int parameters[] = {0, 81, 82, 83, 84, 86, 87, 89, 90, 96, 97, 98, 106, 109, 110};
        int i = 0;
        while (!stop.load()) {
            const int p = parameters[i % int(std::size(parameters))];
            effect->setParameter(effect, p, float((i * 37) % 101) / 100.0f);
            ++i;
            std::this_thread::yield();
        }
    });

    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(e.open());
        for (int i = 0; i < 10; ++i) {
            e.idle();
            e.press(210, 40); // the cutoff knob, dragged
            e.frame()->onMouseMove(EditorRig::at(210, 30 - i));
            e.release(210, 30 - i);
            e.clickAt(kButtons[4].rect); // program plus
            e.clickAt(kButtons[1].rect); // bank up
            e.choose(e.editor->optionMenu(kTagOscillator), i % 4);
            e.choose(e.editor->setupMenu(), kSetupResetFilter);
            if (i == 5) e.choose(e.editor->helpMenu(), kHelpAbout);
            if (i == 7)
                e.editor->aboutPage()->valueChanged(nullptr, e.editor->aboutPage()->getOkButton());
            e.key('u', vst::MODIFIER_SHIFT);
            e.wheel(1.0f);
            e.picture();
        }
        e.close();
    }
    stop = true;
    audio.join();
    automation.join();
    EXPECT_GT(blocks.load(), 0);
}

} // namespace
} // namespace kv9::test

namespace kv9::test {
namespace {

// What the audio thread tells the open editor (parameter write-backs, the LED) allocates
// nothing: rendering notes and controllers with the panel shown makes no heap allocation.
TEST(EditorThreads, TheAudioThreadAllocatesNothingForTheOpenEditor)
{
    EditorRig e;
    e.rig.start(44100.0f, 256);
    e.load(programBankFile("allocations.sf2"));
    ASSERT_TRUE(e.open());
    e.idle(2);
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    auto play = [&](int step) {
        e.rig.midi(0x90, std::uint8_t(60 + step % 12), 100);
        e.rig.midi(0xB0, 7, std::uint8_t(step % 128));
        e.rig.midi(0xB0, 74, std::uint8_t((step * 5) % 128));
        e.rig.midi(0xC0, std::uint8_t(step % 2 == 0 ? 0 : 5));
        e.rig.midi(0xE0, 0, std::uint8_t(step % 128));
        e.rig.midi(0x80, std::uint8_t(60 + (step + 6) % 12), 0);
        e.rig.effect->processReplacing(e.rig.effect, nullptr, outputs, 256);
    };
    for (int step = 0; step < 8; ++step) // every table and voice touched once
        play(step);
    AllocationCounter counter;
    for (int step = 0; step < 64; ++step)
        play(step);
    EXPECT_EQ(counter.allocations(), 0);
    e.idle();
    EXPECT_TRUE(e.editor->activityLed()->isLit());
    EXPECT_FLOAT_EQ(e.editor->knob(kParamCutoff)->getValue(), float((63 * 5) % 128) / 127.0f);
    e.close();
}

} // namespace
} // namespace kv9::test

namespace kv9::test {
namespace {

// Hosts that automate from several threads at once, with values outside 0..1 (the bank type,
// bank and slot among them, which rebuild the program list), while the GUI thread opens, idles,
// rescales and closes the window.
TEST(EditorThreads, ManyHostThreadsWhileTheWindowOpensRescalesAndCloses)
{
    EditorRig e;
    e.rig.start(44100.0f, 128);
    const std::string good = programBankFile("threads-many.sf2");
    e.load(good);
    vst::AEffect* effect = e.rig.effect;
    std::atomic<bool> stop{false};

    std::vector<std::thread> automation;
    for (int t = 0; t < 3; ++t)
        automation.emplace_back([&, t] {
            const float values[] = {0.0f,
                                    0.25f,
                                    1.0f,
                                    -1.0f,
                                    2.0f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity()};
            const int parameters[] = {0,  1,  81, 82, 83,  84,  86,  87,  88,  89,  90,
                                      96, 97, 98, 99, 100, 106, 107, 108, 109, 110, 111};
            int i = t;
            while (!stop.load()) {
                effect->setParameter(effect, parameters[i % int(std::size(parameters))],
                                     values[(i / 3) % int(std::size(values))]);
                ++i;
                std::this_thread::yield();
            }
        });

    const vst::int32 scaleIndex = vst::fourCC('P', 'r', 'e', 'S');
    const vst::intptr scaleValue = vst::fourCC('A', 'e', 'C', 's');
    for (int cycle = 0; cycle < 30; ++cycle) {
        ASSERT_TRUE(e.open());
        for (int i = 0; i < 5; ++i) {
            e.idle();
            e.rig.dispatch(vst::effVendorSpecific, scaleIndex, scaleValue, nullptr,
                           (cycle + i) % 2 == 0 ? 2.0f : 1.0f);
            e.key('d', vst::MODIFIER_SHIFT);
            e.picture();
        }
        e.close();
        e.idle();
    }
    stop = true;
    for (std::thread& t : automation)
        t.join();
}

} // namespace
} // namespace kv9::test
