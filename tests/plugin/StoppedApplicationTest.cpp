// Parameters applied at once while processing is stopped never overlap a block: a host thread
// setting parameters while another thread resumes and processes sees either "stopped" (and
// applies before the resume returns) or "running" (and leaves the change to the block's end).
// This binary runs under ThreadSanitizer in the test suite, which reports any overlap.
#include "PluginRig.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kv9::test {
namespace {

TEST(StoppedApplication, AResumeOnAnotherThreadWaitsForAnApplicationUnderWay)
{
    PluginRig rig(false);
    rig.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    rig.dispatch(vst::effSetBlockSize, 0, 64);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        float left[64], right[64];
        float* outputs[2] = {left, right};
        while (!done.load()) {
            rig.dispatch(vst::effMainsChanged, 0, 1);
            rig.midi(0xB0, 11, 90); // the block reads the channel the application writes
            rig.effect->processReplacing(rig.effect, nullptr, outputs, 64);
            rig.effect->processReplacing(rig.effect, nullptr, outputs, 64);
            rig.dispatch(vst::effMainsChanged, 0, 0);
        }
    });
    float last = 0.0f;
    for (int i = 0; i < 3000; ++i) {
        last = float(i % 128) / 127.0f;
        rig.set(kParamVolume, last);
        rig.set(kParamCutoff, 1.0f - last);
    }
    done.store(true);
    audio.join();
    // What was left to a block arrives with the next one.
    rig.start();
    rig.render(64);
    EXPECT_EQ(rig.channel().controllerValue(7), midiDataOf(last));
    EXPECT_EQ(rig.channel().controllerValue(74), midiDataOf(1.0f - last));
}

// Two host threads (a host's automation thread and its GUI thread) set part parameters the
// whole time while a third suspends and resumes the plug-in; the audio thread plays notes and
// controllers whenever processing runs, and its host stops it the way audio drivers stop: the
// suspend may come while the last block is still being processed.
TEST(StoppedApplication, TwoSettersWhileAnotherThreadSuspendsAndResumes)
{
    PluginRig rig(false);
    rig.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    rig.dispatch(vst::effSetBlockSize, 0, 64);
    std::atomic<bool> done{false};
    std::atomic<bool> running{false};
    std::atomic<bool> inBlock{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        float left[64], right[64];
        float* outputs[2] = {left, right};
        for (int i = 0; !done.load(); ++i) {
            inBlock.store(true);
            if (running.load()) {
                rig.midi(std::uint8_t(i % 2 == 0 ? 0x90 : 0xB0), std::uint8_t(48 + i % 24), 100);
                rig.effect->processReplacing(rig.effect, nullptr, outputs, 64);
                blocks.fetch_add(1);
            }
            inBlock.store(false);
            std::this_thread::yield();
        }
    });
    std::thread toggler([&] {
        for (int round = 0; round < 200; ++round) {
            rig.dispatch(vst::effMainsChanged, 0, 1);
            running.store(true);
            const long until = blocks.load() + 2;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (blocks.load() < until && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            running.store(false);
            if (round % 2 == 0) // a host that waits for the audio callback to return first
                while (inBlock.load())
                    std::this_thread::yield();
            rig.dispatch(vst::effMainsChanged, 0, 0);
        }
        done.store(true);
    });
    std::thread setters[2];
    for (int t = 0; t < 2; ++t)
        setters[t] = std::thread([&, t] {
            const int parameters[] = {kParamVolume, kParamCutoff, kParamPan, kParamPoly,
                                      kParamProgram};
            for (int i = t; !done.load(); ++i)
                rig.set(parameters[i % 5], float((i * 7) % 128) / 127.0f);
        });
    toggler.join();
    for (std::thread& s : setters)
        s.join();
    audio.join();

    // Whatever was set last is what a block plays with.
    rig.set(kParamVolume, 0.5f);
    rig.set(kParamCutoff, 0.25f);
    rig.start();
    rig.render(64);
    EXPECT_EQ(rig.channel().controllerValue(7), midiDataOf(0.5f));
    EXPECT_EQ(rig.channel().controllerValue(74), midiDataOf(0.25f));
}

} // namespace
} // namespace kv9::test
