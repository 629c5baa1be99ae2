// The RIFF walk: header checks, nesting, pad bytes, overruns, and what the callbacks see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soundfont/ResultCodes.h"
#include "soundfont/RiffReader.h"
#include "soundfont/Streams.h"

namespace kv9 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as RIFF stores its sizes: 0x01020304 is written as 04 03 02 01.
void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Byte by byte: GCC 12 takes a range insert into an empty vector here for an overflow
// (-Wstringop-overflow, a false report the 32-bit mingw build makes).
void putId(Bytes& b, const char* id)
{
    // Copies exactly four characters, so the id must have at least four; a terminator is not
    // written.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(id[i]));
}

// A chunk with a stated size (which may lie) and the bytes that follow its header.
Bytes chunk(const char* id, const Bytes& body, long statedSize = -1)
{
    Bytes b;
    putId(b, id);
    // A negative size means the true one. No pad byte is added after an odd body: a case that
    // wants one appends pad(1) itself, which is how the cases with a left-out pad byte are made.
    put32(b, statedSize < 0 ? static_cast<std::uint32_t>(body.size())
                            : static_cast<std::uint32_t>(statedSize));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// The stated size covers the four bytes of the type as well as the body. A list holding one 3-byte
// chunk without padding is 4 + 8 + 3 = 15, while the length the callback sees is 11.
Bytes list(const char* type, const Bytes& body, long statedSize = -1)
{
    Bytes inner;
    putId(inner, type);
    inner.insert(inner.end(), body.begin(), body.end());
    return chunk("LIST", inner, statedSize);
}
// The outer size is the true one here, so the cases lie only in inner chunks. The form type ends
// at byte 12, where the first chunk header begins.
Bytes riff(const char* form, const Bytes& body)
{
    Bytes inner;
    putId(inner, form);
    inner.insert(inner.end(), body.begin(), body.end());
    return chunk("RIFF", inner);
}
// Takes the left side by value and extends that copy, so the table can compose files from chunks
// in one expression.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Zero bytes, used both as padding and as chunk bodies whose content does not matter.
Bytes pad(int n)
{
    return Bytes(n, 0);
}

// Spells an id from the integer's bytes in memory order, which gives the text as it stood in the
// file when the first character is at the lowest address.
std::string name(std::uint32_t id)
{
    return std::string(reinterpret_cast<const char*>(&id), 4);
}

// Records every callback as "parent/id@start+length:depth".
class Recorder : public RiffReader {
public:
    std::vector<std::string> seen;
    // The id or list type at which a callback ends the walk. Left unset it matches nothing, since
    // name() gives four characters.
    std::string stopAt;

    // Accepts one made-up form, so a file with any other form must be refused before a callback
    // runs.
    int checkFormType(std::uint32_t type) override
    {
        return type == fourCC("TEST") ? Result::ok : Result::wrongRiff;
    }
    // start lies after the list's type and length leaves the type out: for a list whose header is
    // at 12, the type is at 20 and start is 24.
    int onList(std::uint32_t parent, std::uint32_t type, std::uint32_t start, std::uint32_t length,
               int depth, void*) override
    {
        seen.push_back("LIST " + name(parent) + "/" + name(type) + "@" + std::to_string(start) +
                       "+" + std::to_string(length) + ":" + std::to_string(depth));
        // Recorded before this decision, so the entry that stops the walk is itself in seen. The
        // 77 must come back from readRiff unchanged.
        return name(type) == stopAt ? 77 : 0;
    }
    // start is the first data byte, past the 8-byte header. At the top level the parent is RIFF,
    // not the form type; inside a list it is the list's type.
    int onChunk(std::uint32_t parent, std::uint32_t id, std::uint32_t start, std::uint32_t length,
                int depth, void*) override
    {
        seen.push_back(name(parent) + "/" + name(id) + "@" + std::to_string(start) + "+" +
                       std::to_string(length) + ":" + std::to_string(depth));
        return name(id) == stopAt ? 77 : 0;
    }
};

// seen is in call order and also holds the callbacks made before a failure, so a case checks how
// far the walk got as well as its result.
struct WalkCase {
    const char* what;
    Bytes file;
    int result;
    std::vector<std::string> seen;
};

TEST(RiffReader, Walks)
{
    // Offsets count from the start of the file. The first chunk has its header at 12 and its data
    // at 20; with 4 bytes of data the next header is at 24 and its data at 32. Where an odd chunk
    // at 32+3 ends its list at 35, the next header is at 36 with a pad byte, so its data is at 44;
    // with the pad byte left out the data is at 43. In the overrun cases the offending chunk is
    // reported to the callback before the walk fails.
    const WalkCase cases[] = {
        {"not RIFF", chunk("RIFX", Bytes{'T', 'E', 'S', 'T'} + chunk("abcd", pad(4))), 11, {}},
        {"form type refused", riff("WAVE", chunk("abcd", pad(4))), 11, {}},
        {"shorter than a header", Bytes{'R', 'I', 'F', 'F', 4, 0}, Result::readError, {}},
        {"flat chunks",
         riff("TEST", chunk("abcd", pad(4)) + chunk("efgh", pad(2))),
         0,
         {"RIFF/abcd@20+4:0", "RIFF/efgh@32+2:0"}},
        {"nested lists report depth and list type as parent",
         riff("TEST", list("outr", chunk("aaaa", pad(2)) + list("innr", chunk("bbbb", pad(0))))),
         0,
         {"LIST RIFF/outr@24+30:0", "outr/aaaa@32+2:1", "LIST outr/innr@46+8:1",
          "innr/bbbb@54+0:2"}},
        {"odd chunk with its pad byte ends a list",
         riff("TEST", list("outr", chunk("oddd", pad(3)) + pad(1)) + chunk("next", pad(2))),
         0,
         {"LIST RIFF/outr@24+12:0", "outr/oddd@32+3:1", "RIFF/next@44+2:0"}},
        {"odd chunk ending its parent without room for a pad byte: taken without one",
         riff("TEST", list("outr", chunk("oddd", pad(3)), 15) + pad(1) + chunk("next", pad(2))),
         0,
         {"LIST RIFF/outr@24+11:0", "outr/oddd@32+3:1", "RIFF/next@44+2:0"}},
        {"odd list whose pad byte was left out before the next chunk",
         riff("TEST", list("outr", chunk("oddd", pad(3)), 15) + chunk("next", pad(2))),
         0,
         {"LIST RIFF/outr@24+11:0", "outr/oddd@32+3:1", "RIFF/next@43+2:0"}},
        {"a non-zero pad byte before a chunk header is still a pad byte",
         riff("TEST", chunk("oddd", pad(3)) + Bytes{'x'} + chunk("next", pad(2))),
         0,
         {"RIFF/oddd@20+3:0", "RIFF/next@32+2:0"}},
        {"odd chunk past its parent by more than the pad byte",
         riff("TEST", list("outr", chunk("oddd", pad(3), 5), 15) + pad(1) + chunk("next", pad(2))),
         Result::chunkOverrun,
         {"LIST RIFF/outr@24+11:0", "outr/oddd@32+5:1"}},
        {"1 to 7 trailing bytes end a list normally",
         riff("TEST", list("outr", chunk("aaaa", pad(2)) + pad(6)) + chunk("next", pad(0))),
         0,
         {"LIST RIFF/outr@24+16:0", "outr/aaaa@32+2:1", "RIFF/next@48+0:0"}},
        {"chunk past its parent, reported first",
         riff("TEST", list("outr", chunk("aaaa", pad(2), 10)) + chunk("next", pad(0))),
         Result::chunkOverrun,
         {"LIST RIFF/outr@24+10:0", "outr/aaaa@32+10:1"}},
        {"chunk past the end of the file (a cut file)",
         riff("TEST", chunk("aaaa", pad(2), 1000)),
         Result::chunkOverrun,
         {"RIFF/aaaa@20+1000:0"}},
        {"LIST too small for its type",
         riff("TEST", chunk("LIST", pad(8), 2)),
         Result::chunkOverrun,
         {}},
        {"callback result stops the walk",
         riff("TEST", chunk("aaaa", pad(2)) + chunk("stop", pad(2)) + chunk("cccc", pad(2))),
         77,
         {"RIFF/aaaa@20+2:0", "RIFF/stop@30+2:0"}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream;
        ASSERT_EQ(stream.attach(c.file.data(), static_cast<std::int32_t>(c.file.size())), 0);
        Recorder r;
        // Set for every case, though only the last file has a chunk of that name.
        r.stopAt = "stop";
        EXPECT_EQ(r.readRiff(&stream, nullptr), c.result);
        EXPECT_EQ(r.seen, c.seen);
    }
}

TEST(RiffReader, PlainReaderAcceptsNoForm)
{
    const Bytes file = riff("TEST", chunk("abcd", pad(4)));
    MemoryStream stream;
    ASSERT_EQ(stream.attach(file.data(), static_cast<std::int32_t>(file.size())), 0);
    // The base class without overrides: its own form check refuses even the form that Recorder
    // accepts.
    RiffReader plain;
    EXPECT_EQ(plain.readRiff(&stream, nullptr), Result::wrongRiff);
    // The outer id is kept although the form was refused, so a caller can still tell what kind of
    // container it was.
    EXPECT_EQ(plain.riffId(), fourCC("RIFF"));
}

TEST(RiffReader, DeepNestingIsNotEntered)
{
    // Lists nested far deeper than any bank: the walk stays bounded and ends normally.
    Bytes inner = chunk("leaf", pad(2));
    // Built from the inside out: each pass wraps the previous result in 12 more bytes, and the
    // leaf ends up 2000 lists deep.
    for (int i = 0; i < 2000; ++i)
        inner = list("nest", inner);
    const Bytes file = riff("TEST", inner);
    MemoryStream stream;
    ASSERT_EQ(stream.attach(file.data(), static_cast<std::int32_t>(file.size())), 0);
    Recorder r;
    // Reaching the depth limit is not an error: what lies deeper is passed over and the result is
    // still 0.
    EXPECT_EQ(r.readRiff(&stream, nullptr), 0);
    // One entry for each list reported down to the limit. An exact count catches both a walk that
    // stops early and one that goes a level too far.
    EXPECT_EQ(r.seen.size(), static_cast<std::size_t>(kMaxRiffDepth));
    for (const std::string& s : r.seen)
        EXPECT_EQ(s.find("leaf"), std::string::npos);
}

} // namespace
} // namespace kv9
