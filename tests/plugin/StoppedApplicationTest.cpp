// Parameters applied at once while processing is stopped never overlap a block: a host thread
// setting parameters while another thread resumes and processes sees either "stopped" (and
// applies before the resume returns) or "running" (and leaves the change to the block's end).
// This binary runs under ThreadSanitizer in the test suite, which reports any overlap.
#include "PluginRig.h"

#include <atomic>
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

} // namespace
} // namespace kv9::test
