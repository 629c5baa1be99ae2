// A bank load reports how far it has come and stops when told to: between the pieces of the
// file's read, between chunks, and between the samples of a SoundFont 3 decode. A stopped load
// fails with Result::cancelled and leaves nothing loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SoundFontBuilder.h"
#include "VorbisEncoder.h"
#include "soundfont/LoadProgress.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontBank.h"
#include "soundfont/SoundFontFile.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// What the observer saw, and when it cancels: at the first report at or above this progress
// (above kWhole: never).
std::vector<int> seen;
int cancelAt = LoadProgress::kWhole + 1;

void watch(LoadProgress& progress)
{
    seen.push_back(progress.permille());
    if (progress.permille() >= cancelAt) progress.cancel();
}

struct Watching {
    Watching() { LoadProgress::setObserver(&watch); }
    ~Watching() { LoadProgress::setObserver(nullptr); }
};

// A plain bank of 12 MB (three pieces of the read) and a compressed one of 12 samples.
std::string bigPlainBank()
{
    return SoundFontBuilder::sineBank(441.0, 60, 44100, 6u << 20).writeTemp("progress-plain.sf2");
}

std::string compressedBank()
{
    SoundFontBuilder b;
    InstrumentDesc instrument;
    for (int i = 0; i < 12; ++i) {
        const std::vector<std::int16_t> points = sine(200.0 + 50.0 * i, 44100, 8000);
        char name[8];
        std::snprintf(name, sizeof name, "s%d", i);
        const int s =
            b.addSample({.name = name, .data = points, .stream = encodeVorbis({points}, 44100)});
        instrument.zones.push_back({.generators = {keyRange(i * 10, i * 10 + 9)}, .sample = s});
    }
    const int inst = b.addInstrument(instrument);
    b.addPreset({.zones = {{.instrument = inst}}});
    return b.writeTemp("progress-compressed.sf3");
}

struct Case {
    const char* name;
    bool compressed;
    int cancelAt; // where the observer cancels; the load must end at that report
};

TEST(LoadProgress, MovesToTheEndAndAStopEndsTheLoadAtTheNextCheck)
{
    const Case cases[] = {
        {"plain bank, whole load", false, LoadProgress::kWhole + 1},
        {"plain bank, stopped in the read", false, 1},
        {"compressed bank, whole load", true, LoadProgress::kWhole + 1},
        {"compressed bank, stopped in the decode", true, LoadProgress::kReadShare + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.compressed && !haveVorbisEncoder()) continue;
        const std::string path = c.compressed ? compressedBank() : bigPlainBank();
        ASSERT_FALSE(path.empty());
        const Watching watching;
        seen.clear();
        cancelAt = c.cancelAt;

        LoadProgress progress;
        progress.reset();
        SoundFontFile file;
        int result = -99;
        {
            const LoadProgress::Scope scope(&progress);
            result = file.open(path.c_str());
        }
        ASSERT_FALSE(seen.empty());
        for (std::size_t i = 1; i < seen.size(); ++i)
            ASSERT_LE(seen[i - 1], seen[i]) << "progress never moves back";
        const auto between = [](int p) { return p > 0 && p < LoadProgress::kWhole; };
        if (c.cancelAt > LoadProgress::kWhole) {
            EXPECT_EQ(result, Result::ok) << file.loadFailure();
            EXPECT_EQ(seen.back(), LoadProgress::kWhole);
            EXPECT_NE(std::find_if(seen.begin(), seen.end(), between), seen.end())
                << "progress is seen on its way";
            EXPECT_EQ(progress.permille(), LoadProgress::kWhole);
        } else {
            EXPECT_EQ(result, Result::cancelled);
            EXPECT_EQ(file.isLoaded(), 0);
            // The report that cancelled was the last one: no further piece of work ran.
            EXPECT_GE(seen.back(), c.cancelAt);
            EXPECT_EQ(
                std::count_if(seen.begin(), seen.end(), [&](int p) { return p >= c.cancelAt; }), 1);
            EXPECT_LT(seen.back(),
                      c.compressed ? LoadProgress::kDecodeEnd : LoadProgress::kReadShare);
        }
        // Without a load in place nothing reports, and a load after a stop starts afresh.
        seen.clear();
        cancelAt = LoadProgress::kWhole + 1;
        SoundFontFile again;
        EXPECT_EQ(again.open(path.c_str()), Result::ok);
        EXPECT_TRUE(seen.empty());
    }
    EXPECT_EQ(SoundFontBank::liveCount(), 0);
}

} // namespace
} // namespace kv9
