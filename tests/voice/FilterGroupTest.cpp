// Filters run side by side in a group give exactly what each gives run alone: the same output
// samples to the bit and the same state afterwards, for any number of members, fixed cutoffs
// and cutoffs following a control stream, and block lengths that do not fill a vector, at every
// vector level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "VectorLevels.h"
#include "voice/FilterGroup.h"

namespace kv9 {
namespace {

struct Member {
    std::unique_ptr<IndexedFilter> grouped = std::make_unique<IndexedFilter>();
    std::unique_ptr<IndexedFilter> alone = std::make_unique<IndexedFilter>();
    std::vector<float> groupedBuffer, aloneBuffer;
    std::vector<int16_t> stream;
};

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Member m of a group: its own cutoff, resonance, history and input; with a stream, a cutoff
// curve that moves, repeats and leaves 0..127 on both sides. Extreme: the requests reach the ends
// of the 16-bit range, and the filter's limits leave every entry of its table distinct, so that
// a request clamped to the wrong index changes the output. Blips: a held index with requests for
// another for one sample, at the end of a chunk of eight samples and at other places.
void prepare(Member& member, int m, bool stream, bool offTable, int n, int runLength = 0,
             bool extreme = false, bool blips = false)
{
    for (IndexedFilter* f : {member.grouped.get(), member.alone.get()}) {
        f->minCutoff = extreme ? 0.0f : 100.0f;
        if (extreme) f->maxCutoff = 30000.0f;
        f->setSampleRate(extreme ? 192000.0f : 44100.0f);
        f->setCutoffIndex(40 + 9 * m);
        f->setResonanceIndex(17 * m % 128);
        if (offTable) f->setCutoff(3000.0f); // f no longer the table's value for the index
        std::vector<float> history(50);
        for (size_t i = 0; i < history.size(); ++i)
            history[i] = std::sin(0.3f * static_cast<float>(i + m));
        float* h[1] = {history.data()};
        f->processInPlaceReplacing(h, static_cast<int>(history.size()));
    }
    member.groupedBuffer.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        member.groupedBuffer[static_cast<size_t>(i)] =
            0.8f * std::sin(0.05f * static_cast<float>((m + 1) * i)) + 0.1f * static_cast<float>(m);
    member.aloneBuffer = member.groupedBuffer;
    if (stream) {
        member.stream.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const int step = i / (runLength > 0 ? runLength : 3 + m); // runs of repeated values
            member.stream[static_cast<size_t>(i)] =
                static_cast<int16_t>(-20 + (step * 13 + 11 * m) % 180); // -20..159
            if (blips) {
                // At the end of a chunk for every other member only, so that a vector's other
                // lanes do not hide a lane that misses its change.
                const int at = i % 64;
                const bool blip = at == (m % 2 == 0 ? 7 : 39) || at == 16 + m % 8;
                member.stream[static_cast<size_t>(i)] =
                    static_cast<int16_t>(30 + 5 * m + (blip ? 40 : 0));
            }
            if (extreme) {
                const int16_t far[] = {-32768, 32767, 0, 127, 128, -1, 300, 64};
                member.stream[static_cast<size_t>(i)] = far[(step + m) % 8];
            }
        }
        member.grouped->setControl(member.stream.data());
        member.alone->setControl(member.stream.data());
    }
}

TEST(FilterGroup, MembersMatchTheirFiltersRunAlone)
{
    // Mixed: every other member (1, 3, ...) follows a stream. Mixed off table: so do they, and
    // the others' f was set directly, away from their tables' values.
    enum Kind { kFixed, kStream, kSlowStream, kMixed, kMixedOffTable, kExtremeStream, kBlips };
    struct Case {
        const char* name;
        int members;
        Kind kind;
        int n;
        int runLength = 0; // of the streams' repeated values; 0: 3 + the member's number
    };
    constexpr int kFull = FilterGroup::kCapacity;
    const Case cases[] = {
        {"one fixed, one sample", 1, kFixed, 1},
        {"three fixed, a part vector", 3, kFixed, 7},
        {"four fixed", 4, kFixed, 64},
        {"five fixed, two vectors", 5, kFixed, 130},
        {"eight fixed", 8, kFixed, 131},
        {"eleven fixed, three vectors", 11, kFixed, 67},
        {"a full group", kFull, kFixed, 64},
        {"more than the group holds", kFull + 3, kFixed, 67},
        {"two groups and a part", 2 * kFull + 5, kMixed, 45},
        {"one following a stream", 1, kStream, 5},
        {"six following streams", 6, kStream, 203},
        {"thirteen following streams", 13, kStream, 256},
        {"streams holding their index for many samples", 12, kSlowStream, 250, 37},
        {"fixed and streams mixed", kFull, kMixed, 99},
        // Sizes between whole vectors of eight and four, blocks of one chunk of eight samples
        // or a few, and blocks ending inside a chunk.
        {"seven fixed, one chunk", 7, kFixed, 8},
        {"nine fixed, two chunks", 9, kFixed, 16},
        {"fifteen fixed, three chunks", 15, kFixed, 24},
        {"thirteen fixed", 13, kFixed, 61},
        {"fifteen following streams", 15, kStream, 255},
        {"ten mixed", 10, kMixed, 129},
        {"fourteen following streams, less than a chunk", 14, kStream, 7},
        {"a full group of streams, one chunk and a part", kFull, kStream, 13},
        {"a full group of streams, long blocks", kFull, kStream, 517},
        // Streams that move at every chunk's edge, just past it, at every sample, or seldom.
        {"streams moving every eighth sample", 11, kStream, 100, 8},
        {"streams moving every ninth sample", kFull, kStream, 100, 9},
        {"streams moving every sample", 10, kStream, 77, 1},
        {"streams moving seldom", kFull, kStream, 300, 120},
        {"streams asking for another index for one sample", 13, kBlips, 160},
        {"a full group of streams asking for another index for one sample", kFull, kBlips, 200},
        // Requests far outside 0..127, repeated and alternating with in-range ones.
        {"requests at the ends of the range", 9, kExtremeStream, 90, 2},
        {"requests at the ends of the range, held", kFull, kExtremeStream, 90, 11},
        // Fixed cutoffs and streams together in one run, from two members to a full group, in
        // blocks of whole vectors and not, and past the length such a run may take.
        {"one fixed, one following a stream", 2, kMixed, 70},
        {"three mixed, one vector", 3, kMixed, 37},
        {"five mixed, fixed ones off their tables", 5, kMixedOffTable, 100},
        {"nine mixed, fixed ones off their tables", 9, kMixedOffTable, 61, 1},
        {"a full group mixed, fixed ones off their tables", kFull, kMixedOffTable, 203},
        {"six mixed, a block longer than a held stream", 6, kMixed, FilterGroup::kHeldLength + 13},
    };
    test::forEachVectorLevel([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<Member> members(static_cast<size_t>(c.members));
            FilterGroup group;
            for (int m = 0; m < c.members; ++m) {
                Member& member = members[static_cast<size_t>(m)];
                const bool stream = c.kind == kStream || c.kind == kSlowStream ||
                                    c.kind == kExtremeStream || c.kind == kBlips ||
                                    ((c.kind == kMixed || c.kind == kMixedOffTable) && m % 2 == 1);
                const bool offTable = c.kind == kMixedOffTable && !stream;
                prepare(member, m, stream, offTable, c.n, c.runLength, c.kind == kExtremeStream,
                        c.kind == kBlips);
                group.add(*member.grouped, member.groupedBuffer.data(), c.n);
                float* alone[1] = {member.aloneBuffer.data()};
                member.alone->processInPlaceReplacing(alone, c.n);
            }
            group.run(c.n);
            EXPECT_EQ(group.size(), 0);
            for (int m = 0; m < c.members; ++m) {
                SCOPED_TRACE(testing::Message() << "member " << m);
                const Member& member = members[static_cast<size_t>(m)];
                for (int i = 0; i < c.n; ++i)
                    ASSERT_TRUE(sameBits(member.groupedBuffer[static_cast<size_t>(i)],
                                         member.aloneBuffer[static_cast<size_t>(i)]))
                        << "sample " << i;
                const IndexedFilter& g = *member.grouped;
                const IndexedFilter& a = *member.alone;
                EXPECT_TRUE(sameBits(g.low, a.low) && sameBits(g.high, a.high) &&
                            sameBits(g.band, a.band));
                EXPECT_TRUE(sameBits(g.f, a.f));
                EXPECT_EQ(g.cutoffIndex, a.cutoffIndex);
            }
        }
    });
}

TEST(FilterGroup, StreamFilterWhoseCoefficientLeftTheTableStillMatches)
{
    // A filter whose f was set directly keeps that f until its stream first asks for another
    // index: the group must not replace it with the table's value.
    const int n = 40;
    std::vector<Member> members(3);
    FilterGroup group;
    for (int m = 0; m < 3; ++m) {
        Member& member = members[static_cast<size_t>(m)];
        prepare(member, m, true, m == 1, n);
        if (m == 1) std::fill(member.stream.begin(), member.stream.begin() + 10, 49);
        group.add(*member.grouped, member.groupedBuffer.data(), n);
        float* alone[1] = {member.aloneBuffer.data()};
        member.alone->processInPlaceReplacing(alone, n);
    }
    group.run(n);
    for (const Member& member : members)
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(sameBits(member.groupedBuffer[static_cast<size_t>(i)],
                                 member.aloneBuffer[static_cast<size_t>(i)]))
                << i;
}

} // namespace
} // namespace kv9
