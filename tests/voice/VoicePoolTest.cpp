// The generic pool with a voice whose sound is easy to read: every voice writes its key as a
// constant level, releases and fades fall linearly to 0. This shows the lists, the stealing
// order and the fade ring exactly, apart from any DSP.
#include <gtest/gtest.h>

#include <vector>

#include "AllocationCounter.h"
#include "voice/VoiceList.h"
#include "voice/VoicePool.h"

namespace kv9 {
namespace {

class LevelVoice : public Voice {
public:
    explicit LevelVoice(int outputs) : Voice(outputs) {}

    int cut() override
    {
        if (state_ == kVoiceIdle) return 0;
        rampLength_ = rampLeft_ = fadeSamples_;
        state_ = kVoiceReleasing;
        return fadeSamples_;
    }

protected:
    void startAmp() override
    {
        Voice::startAmp();
        rampLength_ = rampLeft_ = 0;
    }
    void releaseAmp() override
    {
        rampLength_ = rampLeft_ = 100;
        state_ = kVoiceReleasing;
    }
    void renderAmp(float* const* outputs, int n) override
    {
        for (int j = 0; j < n; ++j) {
            float g = 1.0f;
            if (state_ == kVoiceReleasing) {
                g = rampLeft_ > 0 ? static_cast<float>(rampLeft_) / rampLength_ : 0.0f;
                if (rampLeft_ > 0) --rampLeft_;
            }
            for (int c = 0; c < outputCount_; ++c)
                if (outputs[c]) outputs[c][j] += g * key_;
        }
        if (state_ == kVoiceReleasing && rampLeft_ == 0) state_ = kVoiceIdle;
    }

private:
    int rampLength_ = 0;
    int rampLeft_ = 0;
};

class LevelPool : public VoicePool {
public:
    LevelPool(int voices, int outputs) : VoicePool(voices, outputs)
    {
        for (int i = 0; i < maxVoices_; ++i)
            voices_[i] = new LevelVoice(outputs);
    }
};

struct Channel {
    VoiceControl control;
    Channel() { control.heldCount = 0; }
};

void press(VoicePool& pool, VoiceControl& c, int key)
{
    c.key = static_cast<uint8_t>(key);
    c.heldCount = 0;
    pool.noteOn(c);
}

void lift(VoicePool& pool, VoiceControl& c, int key)
{
    c.key = static_cast<uint8_t>(key);
    c.heldCount = 1;
    pool.noteOff(c, 255);
}

std::vector<int> keysOf(const VoicePool& pool, const VoiceList& list)
{
    std::vector<int> keys;
    for (int i = 0; i < list.count(); ++i)
        keys.push_back(pool.voice(list[i])->key());
    return keys;
}

TEST(VoiceList, KeepsOrderAndBounds)
{
    VoiceList list;
    list.reset(3);
    EXPECT_EQ(list.removeAt(0), Result::listEmpty);
    EXPECT_EQ(list.push(4), 0);
    EXPECT_EQ(list.push(7), 0);
    EXPECT_EQ(list.push(9), 0);
    EXPECT_EQ(list.push(1), Result::listFull);
    list.removeValue(7);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0], 4);
    EXPECT_EQ(list[1], 9);
    list.removeValue(5); // absent: nothing happens
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.removeAt(0), 0);
    EXPECT_EQ(list[0], 9);
    list.reset(200);
    EXPECT_EQ(list.capacity(), kMaxVoices);
}

TEST(VoicePool, ResumeFillsFreeListAndRates)
{
    VoicePool pool(100, 5);
    EXPECT_EQ(pool.maxVoices(), kMaxVoices);
    EXPECT_EQ(pool.outputCount(), 2);
    ASSERT_EQ(pool.resume(), 0);
    EXPECT_EQ(pool.polyphony(), kMaxVoices);
    EXPECT_EQ(pool.freeList().count(), kMaxVoices);
    EXPECT_EQ(pool.fadeLength(), 440);
    ASSERT_EQ(pool.setSampleRate(0.0f), 0);
    EXPECT_EQ(pool.sampleRate(), 44100.0f);
    ASSERT_EQ(pool.setSampleRate(96000.0f), 0);
    // Truncated products of single-precision factors: 959.99998 and 1439.99997.
    EXPECT_EQ(pool.fadeLength(), 959);
    EXPECT_EQ(pool.voice(0)->fadeSamples(), 959);
    EXPECT_EQ(pool.voice(0)->releaseFloor(), 1439);
    ASSERT_EQ(pool.setBlockSize(-3), 0);
    EXPECT_EQ(pool.blockSize(), 1024);
    // A polyphony set once survives a later resume.
    ASSERT_EQ(pool.setPolyphony(8), 0);
    ASSERT_EQ(pool.resume(), 0);
    EXPECT_EQ(pool.polyphony(), 8);
    EXPECT_EQ(pool.freeList().count(), 8);
}

// With polyphony 2 a third note steals the oldest released voice, else the oldest held voice
// of the same channel, else the oldest held voice.
TEST(VoicePool, StealingOrder)
{
    struct Step {
        int channel; // 0 or 1
        int key;
        bool down;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // all but the last note
        int stolenKey;
        std::vector<int> active; // keys in activeList afterwards, in start order
    };
    const std::vector<Case> cases = {
        {"released first",
         {{0, 60, true}, {0, 62, true}, {0, 60, false}, {0, 64, true}},
         60,
         {62, 64}},
        {"released longest ago",
         {{0, 60, true}, {0, 62, true}, {0, 62, false}, {0, 60, false}, {0, 64, true}},
         62,
         {64}},
        {"same channel before older", {{1, 50, true}, {0, 60, true}, {0, 64, true}}, 60, {50, 64}},
        {"oldest of all", {{1, 50, true}, {1, 52, true}, {0, 64, true}}, 50, {52, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelPool pool(2, 1);
        ASSERT_EQ(pool.resume(), 0);
        ASSERT_EQ(pool.setPolyphony(2), 0);
        VoiceControl channels[2];
        std::vector<float> out(512);
        float* outputs[1] = {out.data()};
        for (const Step& s : c.steps) {
            if (s.down) {
                press(pool, channels[s.channel], s.key);
            } else {
                lift(pool, channels[s.channel], s.key);
            }
            pool.renderReplacing(nullptr, outputs, 1);
        }
        EXPECT_EQ(keysOf(pool, pool.activeList()), c.active);
        // The stolen voice is heard fading over the next 440 samples, on top of the voices
        // that still sound (its level at the steal: full, or where its release stood).
        pool.renderReplacing(nullptr, outputs, 512);
        float sounding = 0.0f;
        for (int key : c.active)
            sounding += static_cast<float>(key);
        // (The last step's one-sample slice already played the tail's first sample; a voice
        // released by the steps has ended its 100-sample release by sample 200.)
        EXPECT_GT(out[200] - sounding, 0.0f);
        EXPECT_LE(out[200] - sounding, c.stolenKey * 240.0f / 440.0f + 1e-3f);
        EXPECT_GT(out[438] - sounding, 0.0f);
        EXPECT_FLOAT_EQ(out[439], sounding);
    }
}

// Renders one steal's tail in slices of the given sizes and returns the concatenated output.
std::vector<float> tailInSlices(const std::vector<int>& slices, bool replacing)
{
    LevelPool pool(1, 2);
    pool.resume();
    VoiceControl c;
    press(pool, c, 100);
    std::vector<float> left(1024, 0.5f), right(1024, 0.5f);
    float* outputs[2] = {left.data(), right.data()};
    pool.renderReplacing(nullptr, outputs, 1); // the voice sounds
    press(pool, c, 0);                         // steals it; the new note is silent (key 0)
    std::vector<float> all;
    for (int n : slices) {
        std::fill(left.begin(), left.end(), 0.5f);
        std::fill(right.begin(), right.end(), 0.5f);
        if (replacing) {
            pool.renderReplacing(nullptr, outputs, n);
        } else {
            pool.render(nullptr, outputs, n);
        }
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(left[j], right[j]);
            all.push_back(left[j] - (replacing ? 0.0f : 0.5f));
        }
    }
    return all;
}

TEST(VoicePool, FadeRingPlaysTheSameTailInAnySlices)
{
    // 440 samples falling linearly from the stolen level, then silence.
    std::vector<float> expected(512, 0.0f);
    for (int j = 0; j < 440; ++j)
        expected[j] = 100.0f * (440 - j) / 440.0f;
    for (bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing" : "accumulating");
        const std::vector<float> one = tailInSlices({512}, replacing);
        const std::vector<float> small = tailInSlices(std::vector<int>(8, 64), replacing);
        const std::vector<float> odd = tailInSlices({100, 339, 1, 72}, replacing);
        ASSERT_EQ(one.size(), 512u);
        ASSERT_EQ(small.size(), 512u);
        ASSERT_EQ(odd.size(), 512u);
        for (int j = 0; j < 512; ++j) {
            EXPECT_NEAR(one[j], expected[j], 1e-4f) << j;
            EXPECT_EQ(small[j], one[j]) << j;
            EXPECT_EQ(odd[j], one[j]) << j;
        }
    }
}

TEST(VoicePool, RingDrainsOnlyOnASliceOfTenMilliseconds)
{
    LevelPool pool(1, 1);
    pool.resume();
    VoiceControl c;
    press(pool, c, 100);
    press(pool, c, 0);
    std::vector<float> out(512);
    float* outputs[1] = {out.data()};
    for (int slice = 0; slice < 7; ++slice) {
        pool.renderReplacing(nullptr, outputs, 64);
        EXPECT_TRUE(pool.fadeActive());
        EXPECT_EQ(pool.fadePosition(), (slice + 1) * 64 % 440);
    }
    EXPECT_GT(out[55], 0.0f); // 7 * 64 = 448: the tail's last samples are in slice 7
    EXPECT_EQ(out[56], 0.0f);
    pool.renderReplacing(nullptr, outputs, 64);
    EXPECT_TRUE(pool.fadeActive()); // zeros keep playing
    pool.renderReplacing(nullptr, outputs, 440);
    EXPECT_FALSE(pool.fadeActive());
    EXPECT_EQ(pool.fadePosition(), 0);
}

TEST(VoicePool, SecondTailAddsOnTopAtTheCurrentPosition)
{
    LevelPool pool(1, 1);
    pool.resume();
    VoiceControl c;
    std::vector<float> out(512);
    float* outputs[1] = {out.data()};
    press(pool, c, 100);
    press(pool, c, 50); // tail of 100 from ring position 0
    pool.renderReplacing(nullptr, outputs, 100);
    press(pool, c, 0); // tail of 50 from ring position 100
    pool.renderReplacing(nullptr, outputs, 512);
    // Output sample j of this slice is ring time 100 + j.
    for (int j : {0, 200, 339, 340, 439, 500}) {
        const int t = 100 + j;
        float first = t < 440 ? 100.0f * (440 - t) / 440.0f : 0.0f;
        float second = j < 440 ? 50.0f * (440 - j) / 440.0f : 0.0f;
        EXPECT_NEAR(out[j], first + second, 1e-3f) << j;
    }
}

TEST(VoicePool, MissingOutputBufferKeepsTheRingOnTime)
{
    LevelPool pool(1, 2);
    pool.resume();
    VoiceControl c;
    press(pool, c, 100);
    press(pool, c, 0); // a tail on both channels
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    float* onlyLeft[2] = {left.data(), nullptr};
    pool.renderReplacing(nullptr, onlyLeft, 200);
    EXPECT_NEAR(left[0], 100.0f, 1e-3f);
    // The right channel's ring time ran on: given a buffer again it hears the rest of its tail
    // on time; the part that fell into the missing buffer is gone.
    float* both[2] = {left.data(), right.data()};
    pool.renderReplacing(nullptr, both, 240);
    EXPECT_NEAR(left[0], 100.0f * 240 / 440.0f, 1e-3f);
    for (int j = 0; j < 240; ++j)
        ASSERT_EQ(right[j], left[j]) << j;
    // Nothing of it stays behind in the ring to play a round later.
    pool.renderReplacing(nullptr, both, 200);
    for (int j = 0; j < 200; ++j)
        ASSERT_EQ(right[j], 0.0f) << j;
}

TEST(VoicePool, ListsAfterChannelOperations)
{
    LevelPool pool(4, 1);
    pool.resume();
    VoiceControl a, b;
    press(pool, a, 60);
    press(pool, a, 62);
    press(pool, b, 70);
    // Sustain: a note-off under the pedal keeps the voice in activeList, pedal up releases it.
    a.key = 60;
    a.heldCount = 1;
    pool.sustainNoteOff(a);
    EXPECT_EQ(pool.voice(pool.activeList()[0])->state(), kVoiceSustained);
    EXPECT_EQ(pool.activeList().count(), 3);
    pool.pedalUp(b); // another channel's pedal releases nothing here
    EXPECT_EQ(pool.releasedList().count(), 0);
    pool.pedalUp(a);
    EXPECT_EQ(keysOf(pool, pool.releasedList()), std::vector<int>{60});
    EXPECT_EQ(keysOf(pool, pool.activeList()), (std::vector<int>{62, 70}));
    // allNotesOff releases the held voices of one channel only.
    EXPECT_EQ(pool.allNotesOff(a), 0);
    EXPECT_EQ(keysOf(pool, pool.releasedList()), (std::vector<int>{60, 62}));
    // silenceChannel frees every voice of the channel at once, released ones too.
    pool.silenceChannel(a);
    EXPECT_EQ(pool.releasedList().count(), 0);
    EXPECT_EQ(keysOf(pool, pool.activeList()), std::vector<int>{70});
    EXPECT_EQ(pool.freeList().count(), 3);
    EXPECT_TRUE(pool.fadeActive());
}

TEST(VoicePool, PolyphonyZeroPlaysNothing)
{
    LevelPool pool(4, 1);
    pool.resume();
    ASSERT_EQ(pool.setPolyphony(0), 0);
    VoiceControl c;
    press(pool, c, 60);
    EXPECT_EQ(pool.activeList().count(), 0);
    std::vector<float> out(64, 1.0f);
    float* outputs[1] = {out.data()};
    pool.renderReplacing(nullptr, outputs, 64);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    ASSERT_EQ(pool.setPolyphony(99), 0);
    EXPECT_EQ(pool.polyphony(), 4);
}

TEST(VoicePool, LongRequestIsRenderedInBlockSizedSlices)
{
    LevelPool pool(1, 1);
    pool.resume();
    pool.setBlockSize(64);
    VoiceControl c;
    press(pool, c, 10);
    std::vector<float> out(300, 0.0f);
    float* outputs[1] = {out.data()};
    pool.render(nullptr, outputs, 300);
    for (float v : out)
        EXPECT_EQ(v, 10.0f);
}

TEST(AllocationCounter, CountsThisThreadsAllocations)
{
    test::AllocationCounter counter;
    EXPECT_EQ(counter.allocations(), 0);
    // Kept in a volatile pointer so the compiler cannot elide the allocations.
    std::vector<int>* volatile p = new std::vector<int>(1000);
    const int64_t made = counter.allocations();
    {
        test::AllocationCounter inner;
        delete p;
        EXPECT_EQ(inner.allocations(), 0);
        EXPECT_EQ(inner.deallocations(), 2);
    }
    EXPECT_EQ(made, 2);
    EXPECT_GE(counter.bytes(), static_cast<int64_t>(1000 * sizeof(int)));
}

} // namespace
} // namespace kv9
