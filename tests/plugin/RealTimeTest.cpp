// Whole blocks of host traffic allocate nothing: processEvents with notes, controllers, program
// changes and pitch bends, then process or processReplacing. Counted by the test module, which
// routes every allocation it makes through its log.
#include <gtest/gtest.h>

#include "Instrument.h"

namespace kv9::test {
namespace {

TEST(RealTime, HostTrafficAllocatesNothing)
{
    const std::string bank = writeInstrumentBank();
    Instrument synth(bank, 44100.0f, 256);
    ASSERT_TRUE(synth.ready());
    kv9::testhooks::Log* log = synth.host->hookLog();
    ASSERT_NE(log, nullptr);

    // One block of every kind first, so that whatever is built on first use exists.
    auto traffic = [&](int round) {
        const int key = 48 + round % 24;
        synth.midi(0x90, key, 100, 0);
        synth.midi(0x90, key + 7, 90, 10);
        synth.midi(0xB0, 7, 60 + round % 60, 20);
        synth.midi(0xB0, 10, round % 128, 30);
        synth.midi(0xB0, 11, 100, 40);
        synth.midi(0xB0, 1, round % 128, 50);
        synth.midi(0xB0, 74, round % 128, 60);
        synth.midi(0xB0, 71, 90, 70);
        synth.midi(0xB0, 64, round % 2 ? 127 : 0, 80);
        synth.midi(0xE0, round % 128, round % 128, 90);
        synth.midi(0xB0, 101, 0, 100); // bend range, then coarse tuning
        synth.midi(0xB0, 100, round % 2, 100);
        synth.midi(0xB0, 6, round % 2 ? 66 : 2, 100);
        synth.midi(0xB0, 0, round % 3 == 0 ? 1 : 0, 110);          // bank 1 program 5 exists
        synth.midi(0xC0, round % 3 == 0 ? 5 : round % 7, 0, 120);  // and some are missing
        synth.midi(0xB0, 126 + round % 2, round % 2 ? 0 : 1, 130); // mono and poly
        synth.midi(0x80, key, 0, 200);
        synth.midi(0x90, key + 12, 127, 210);
        if (round % 5 == 4) synth.midi(0xB0, 120, 0, 220);
        if (round % 4 == 3) synth.midi(0xB0, 123, 0, 230);
    };
    traffic(0);
    synth.play(1024);
    // A drum part too: its notes go through the rhythm map.
    synth.engine().assignRhythmPart(0, 0, 1);
    traffic(1);
    synth.play(1024);
    synth.engine().assignRhythmPart(0, 0, 0);

    double level = 0.0;
    const int64_t before = log->allocations;
    for (int round = 0; round < 200; ++round) {
        if (round == 100) synth.engine().assignRhythmPart(0, 0, 1);
        traffic(round);
        const Stereo out = synth.play(256);
        level += rms(out.left) + rms(out.right);
        // The accumulating call as well.
        synth.midi(0x90, 60, 80, 5);
        float left[256] = {}, right[256] = {};
        float* outputs[2] = {left, right};
        synth.host->sendEvents(synth.pending);
        synth.pending.clear();
        synth.host->process(outputs, 256);
    }
    EXPECT_EQ(log->allocations - before, 0);
    EXPECT_GT(level, 1.0) << "the traffic made sound, so the path under test ran";
}

} // namespace
} // namespace kv9::test
