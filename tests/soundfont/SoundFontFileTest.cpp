// Loading banks and finding presets: probe, open, attach, close, lookup, names.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "SoundFontBuilder.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontFile.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// Puts a byte image into the test temp folder and returns its path, so that the calls that take a
// path, probe and open, see exactly the bytes that probeMemory and attach see. Truncation lets
// several cases reuse one name without an earlier, longer image showing through. The stream is
// destroyed on return, so the bytes are flushed and the file closed before the caller opens it.
std::string writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A bank of presets with the given (bank, program, name), each playing one sine instrument.
SoundFontBuilder presets(std::initializer_list<PresetDesc> list)
{
    SoundFontBuilder b;
    const int s = b.addSample({.data = sine(440, 44100, 200)});
    const int i = b.addInstrument({.zones = {{.sample = s}}});
    // Each description is copied because list elements are const. Zones given by a caller are
    // replaced, and presets go in list order, so a preset's place in the list is the index
    // findPreset reports.
    for (PresetDesc p : list) {
        p.zones = {{.instrument = i}};
        b.addPreset(p);
    }
    return b;
}

TEST(SoundFontFile, ProbeLooksAtTheHeader)
{
    std::vector<std::uint8_t> bank = SoundFontBuilder::sineBank().build();
    std::vector<std::uint8_t> wave = bank;
    // Offset 8 holds the form type, after the RIFF id and its 32-bit size. Changing just these
    // four bytes keeps the outer container valid, so the form check alone decides the result.
    std::memcpy(wave.data() + 8, "WAVE", 4);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int result;
    } cases[] = {
        {"a bank", bank, Result::ok},
        {"another RIFF form", wave, Result::notSoundFont},
        {"not RIFF at all", std::vector<std::uint8_t>(64, 'x'), Result::notSoundFont},
        {"shorter than the header", std::vector<std::uint8_t>(bank.begin(), bank.begin() + 6),
         Result::readError},
        {"empty", {}, Result::endOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeBytes("kv9-probe.bin", c.bytes);
        SoundFontFile f;
        EXPECT_EQ(f.probe(path.c_str()), c.result);
        // The state follows the latest probe: 0 after success, -1 after any failure.
        EXPECT_EQ(f.probeState(), c.result == 0 ? 0 : -1);
        EXPECT_FALSE(f.isOpen()) << "the handle is given back";
        // The 6-byte case is kept from this comparison because the two routes differ there: a
        // short file is a readError, while a short memory block is notSoundFont, as checked below.
        // The empty vector normally passes a null pointer, which is refused as an argument instead
        // of being reported as the end of a file.
        if (c.bytes.size() >= 12 || c.bytes.empty()) {
            SoundFontFile m;
            EXPECT_EQ(m.probeMemory(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())),
                      c.bytes.empty() ? Result::invalidArgument : c.result);
        }
    }
    SoundFontFile f;
    EXPECT_EQ(f.probe((::testing::TempDir() + "kv9-missing.sf2").c_str()), Result::openFailed);
    // 1 and 11 are the ends of the range of stated lengths too short for the 12-byte RIFF header.
    for (int length : {1, 11})
        EXPECT_EQ(f.probeMemory(bank.data(), length), Result::notSoundFont);
    EXPECT_EQ(f.probeMemory(bank.data(), 0), Result::ok) << "0 is a block of unstated length";
}

TEST(SoundFontFile, OpenCloseAndReopen)
{
    SoundFontBuilder b = presets(
        {{.name = "Piano", .bank = 0, .program = 0}, {.name = "Organ", .bank = 0, .program = 16}});
    b.bankName("Fixture Bank");
    const std::string path = b.writeTemp("kv9-open.sf2");
    SoundFontFile f;
    EXPECT_EQ(f.findPreset(0, 0, 0, 0, nullptr), Result::nothingToActOn) << "nothing loaded";
    // A new object counts 0 presets, while a closed one counts -1 further down, so a caller cannot
    // recognise "nothing loaded" by one count alone.
    EXPECT_EQ(f.presetCount(), 0);
    ASSERT_EQ(f.open(path.c_str()), Result::ok);
    EXPECT_EQ(f.isLoaded(), 1);
    EXPECT_EQ(f.presetCount(), 2);
    EXPECT_STREQ(f.bankName(), "Fixture Bank");
    // Starts at a value that is no index in this two-preset bank, so a lookup that succeeds
    // without storing an index would be noticed.
    std::uint16_t index = 99;
    EXPECT_EQ(f.findPreset(0, 0, 16, 0, &index), Result::ok);
    EXPECT_EQ(index, 1);
    ASSERT_NE(f.data(), nullptr);
    // Building again must give an image of the same length as the one written to disk, which makes
    // the builder the yardstick for the loaded size.
    EXPECT_EQ(f.size(), static_cast<std::int32_t>(b.build().size()));

    f.close();
    EXPECT_EQ(f.isLoaded(), 0);
    EXPECT_EQ(f.probeState(), -1);
    EXPECT_EQ(f.findPreset(0, 0, 0, 0, nullptr), Result::nothingToActOn);
    EXPECT_EQ(f.presetCount(), -1);

    // A second open of a loaded object skips the probe; the parser still refuses a RIFF file
    // of another form.
    ASSERT_EQ(f.open(path.c_str()), Result::ok);
    std::vector<std::uint8_t> wave = b.build();
    std::memcpy(wave.data() + 8, "WAVE", 4);
    const std::string wavePath = writeBytes("kv9-wave.bin", wave);
    // wrongRiff is the parser's answer and notSoundFont the probe's, so the code tells which of
    // the two stages refused the file.
    EXPECT_EQ(f.open(wavePath.c_str()), Result::wrongRiff);
    // The failed open has already dropped the earlier bank; there is no falling back to it.
    EXPECT_EQ(f.findPreset(0, 0, 0, 0, nullptr), Result::nothingToActOn);
    // After close the probe runs again and answers first.
    f.close();
    EXPECT_EQ(f.open(wavePath.c_str()), Result::notSoundFont);

    // A probe unloads the bank held before, even when the new file is missing.
    ASSERT_EQ(f.open(path.c_str()), Result::ok);
    EXPECT_EQ(f.probe((::testing::TempDir() + "kv9-missing.sf2").c_str()), Result::openFailed);
    EXPECT_EQ(f.isLoaded(), 0);
    EXPECT_EQ(f.findPreset(0, 0, 0, 0, nullptr), Result::nothingToActOn);
}

TEST(SoundFontFile, AttachServesTheCallersBlock)
{
    // The vector has to outlive both objects, since attach reads from this storage instead of
    // copying it.
    const std::vector<std::uint8_t> bank = presets({{.name = "A", .program = 3}}).build();
    SoundFontFile f;
    // A null block is refused even with a positive length.
    EXPECT_EQ(f.attach(nullptr, 100), Result::invalidArgument);
    ASSERT_EQ(f.attach(bank.data(), static_cast<std::int32_t>(bank.size())), Result::ok);
    EXPECT_EQ(f.data(), bank.data());
    EXPECT_EQ(f.findPreset(0, 0, 3, 0, nullptr), Result::ok);
    // Unstated length: the bank's own RIFF size bounds it.
    SoundFontFile g;
    ASSERT_EQ(g.attach(bank.data(), 0), Result::ok);
    // The RIFF size field leaves out its own 8-byte chunk header, so the full block is that field
    // plus 8, which here equals the vector's size.
    EXPECT_EQ(g.size(), static_cast<std::int32_t>(bank.size()));
    EXPECT_EQ(g.presetCount(), 1);
}

TEST(SoundFontFile, FindPreset)
{
    SoundFontBuilder b = presets({
        {.name = "Piano", .bank = 0, .program = 0},      // 0
        {.name = "Piano copy", .bank = 0, .program = 0}, // 1: the earlier one wins
        {.name = "Standard", .bank = 128, .program = 0}, // 2
        {.name = "Room", .bank = 128, .program = 8},     // 3
        {.name = "Bank1", .bank = 1, .program = 5},      // 4
        {.name = "High", .bank = 300, .program = 1},     // 5: bank above 255, never found
    });
    const std::vector<std::uint8_t> bank = b.build();
    SoundFontFile f;
    ASSERT_EQ(f.attach(bank.data(), static_cast<std::int32_t>(bank.size())), 0);
    // Result 29 is what a lookup without a match returns, and the -1 beside it is a filler that is
    // never compared. In the row with 0x101 and 0x105, the low bytes are 1 and 5, which select
    // "Bank1" at index 4. In the row with bank 300, the request shrinks to 44 while the stored
    // bank stays 300, so the two never meet.
    struct Case {
        int bank, lsb, program, drum;
        int result;
        int index;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {0, 0, 0, 1, 0, 2}, // drum, bank 0: bank 128
        {0, 0, 8, 1, 0, 3},
        {1, 0, 0, 1, 29, -1}, // drum with a non-zero bank
        {0, 5, 0, 0, 29, -1}, // any bank LSB
        {1, 0, 5, 0, 0, 4},
        {0x101, 0, 0x105, 0, 0, 4}, // only the low bytes count
        {2, 0, 5, 0, 29, -1},
        {128, 0, 8, 0, 0, 3}, // a melodic request for bank 128 reaches the kits
        {300, 0, 1, 0, 29, -1},
        {44, 0, 1, 0, 29, -1}, // 300's low byte is no match for the stored 300
        {0, 0, 1, 0, 29, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bank " << c.bank << " lsb " << c.lsb << " program "
                                        << c.program << " drum " << c.drum);
        // 999 lies outside the six valid indices, so it shows whether a failed lookup wrote to the
        // output.
        std::uint16_t index = 999;
        EXPECT_EQ(f.findPreset(c.bank, c.lsb, c.program, c.drum, &index), c.result);
        EXPECT_EQ(index, c.result == 0 ? c.index : 999) << "untouched on failure";
    }
}

TEST(SoundFontFile, PresetNames)
{
    // A preset record has 20 bytes for its name. The second name fills all of them and leaves no
    // room for a terminator, so presetName has to end the string itself; the third checks that an
    // empty name is still a successful lookup.
    const std::vector<std::uint8_t> bank =
        presets({
                    {.name = "Grand Piano", .program = 0},
                    {.name = "ExactlyTwentyChars!!", .program = 1},
                    {.name = "", .program = 2},
                })
            .build();
    SoundFontFile f;
    ASSERT_EQ(f.attach(bank.data(), static_cast<std::int32_t>(bank.size())), 0);
    struct Case {
        int program;
        int result;
        const char* name;
    } cases[] = {
        {0, 0, "Grand Piano"}, {1, 0, "ExactlyTwentyChars!!"}, {2, 0, ""}, {9, 29, "untouched"}};
    for (const Case& c : cases) {
        char out[32];
        // The buffer is refilled for every case, so program 9 shows that a failed lookup leaves
        // the caller's text alone.
        std::strcpy(out, "untouched");
        EXPECT_EQ(f.presetName(0, 0, c.program, 0, out), c.result);
        EXPECT_STREQ(out, c.name);
    }
}

TEST(SoundFontFile, CountsAndNamesOfOddBanks)
{
    // Only the terminal preset record.
    SoundFontBuilder empty;
    std::vector<std::uint8_t> bytes = empty.build();
    SoundFontFile f;
    ASSERT_EQ(f.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    // The terminal record is not counted as a preset: one record gives 0.
    EXPECT_EQ(f.presetCount(), 0);
    // The bank is loaded, so the answer is presetNotFound and not nothingToActOn, which is kept
    // for objects that hold no bank.
    EXPECT_EQ(f.findPreset(0, 0, 0, 0, nullptr), Result::presetNotFound);

    // No phdr at all: loads, finds nothing.
    SoundFontBuilder noHeaders = SoundFontBuilder::sineBank();
    noHeaders.omitChunk("phdr");
    // Assigning to bytes ends the block that f was attached to, so f must not be used from here
    // on. Each later section attaches after its own assignment.
    bytes = noHeaders.build();
    SoundFontFile g;
    ASSERT_EQ(g.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    // -1 marks an absent phdr chunk, as opposed to the 0 for a chunk holding just its terminal
    // record.
    EXPECT_EQ(g.presetCount(), -1);
    EXPECT_EQ(g.findPreset(0, 0, 0, 0, nullptr), Result::presetNotFound);

    // A 200-character bank name keeps its first 127 characters.
    SoundFontBuilder named = SoundFontBuilder::sineBank();
    named.bankName(std::string(200, 'N'));
    bytes = named.build();
    SoundFontFile h;
    ASSERT_EQ(h.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    EXPECT_EQ(std::string(h.bankName()), std::string(127, 'N'));

    // Chunks are found by their list wherever they stand; the same id in another list is
    // not the chunk, and a later copy replaces an earlier one.
    SoundFontBuilder moved = presets({{.name = "Real", .program = 4}});
    // A phdr record is 38 bytes, so this chunk holds three records and counts as two presets. The
    // real bank counts as one, so presetCount tells which chunk was used.
    std::vector<std::uint8_t> fakePhdr(38 * 3, 0);
    moved.addRawChunk({.list = "INFO", .id = "phdr", .data = fakePhdr});
    bytes = moved.build();
    SoundFontFile m;
    ASSERT_EQ(m.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    EXPECT_EQ(m.presetCount(), 1);
    moved.addRawChunk({.list = "pdta", .id = "phdr", .data = fakePhdr});
    bytes = moved.build();
    // m is attached again without a close; the new block takes the place of the old one.
    ASSERT_EQ(m.attach(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    EXPECT_EQ(m.presetCount(), 2);
}

TEST(SoundFontFile, BrokenFilesLoadNothing)
{
    const std::vector<std::uint8_t> good = SoundFontBuilder::sineBank().build();
    const long shdr = chunkDataOffset(good, "shdr");
    // Steps back over the 8-byte chunk header of phdr and the 4-byte list type. This holds because
    // phdr is the first chunk in its list.
    const long pdtaList = chunkDataOffset(good, "phdr") - 8 - 4; // the pdta list's type
    ASSERT_GT(shdr, 0);
    // The damage sits at known offsets: 4 is the RIFF size, shdr - 4 the size of the shdr chunk,
    // and pdtaList - 4 the size of the list. Cutting the file at shdr - 4 keeps the chunk's id but
    // loses its size, so the header itself is incomplete. Each lambda changes its own copy, which
    // keeps the faults apart.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int result;
    } cases[] = {
        {"cut inside the last chunk", {good.begin(), good.end() - 30}, Result::chunkOverrun},
        {"cut inside a chunk header", {good.begin(), good.begin() + shdr - 4}, Result::readError},
        {"RIFF size smaller than its form type",
         [&] {
             auto b = good;
             putU32(b, 4, 2);
             return b;
         }(),
         Result::chunkOverrun},
        {"a chunk longer than its list",
         [&] {
             auto b = good;
             putU32(b, static_cast<std::size_t>(shdr - 4), 0x7FFFFFF0u);
             return b;
         }(),
         Result::chunkOverrun},
        // The last list claims more: the walk looks for a chunk after its last one and the
        // read fails.
        {"a list longer than the file",
         [&] {
             auto b = good;
             putU32(b, static_cast<std::size_t>(pdtaList - 4), 0xFFFFFFF0u);
             return b;
         }(),
         Result::readError},
    };
    // Memory and file routes must report the same code for the same bytes, and both must end with
    // no bank loaded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFontFile f;
        EXPECT_EQ(f.attach(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())), c.result);
        EXPECT_EQ(f.isLoaded(), 0);
        EXPECT_EQ(f.findPreset(0, 0, 0, 0, nullptr), Result::nothingToActOn);
        const std::string path = writeBytes("kv9-broken.sf2", c.bytes);
        SoundFontFile g;
        EXPECT_EQ(g.open(path.c_str()), c.result);
        EXPECT_EQ(g.isLoaded(), 0);
        // Unlike f, which only refers to the vector, g loaded a block of its own, and that must be
        // gone after the failed parse.
        EXPECT_EQ(g.data(), nullptr) << "the block is released";
    }
}

} // namespace
} // namespace kv9
