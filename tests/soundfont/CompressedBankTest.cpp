// SoundFont 3 banks: samples kept as Ogg Vorbis streams are decoded once at load into the 16-bit
// points the voices play, and every form the decoder cannot read is refused with a reason that
// names the sample. The fixtures are encoded with libvorbisenc; where it is missing (the Windows
// cross builds) the cases are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FileSlotFakes.h"
#include "SoundFontBuilder.h"
#include "VorbisEncoder.h"
#include "soundfont/Region.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontFile.h"
#include "soundfont/SoundFontFileSlot.h"

namespace kv9 {
namespace {

using namespace kv9::test;

// Sample type values as the SoundFont format stores them. The regions are compared with these bare
// values, so a flag left over from the compressed form would show as a mismatch.
constexpr std::uint16_t kMono = 1, kRight = 2, kLeft = 4;

// A macro, because GTEST_SKIP returns from the function it is expanded in; inside a helper
// function it would end only the helper and the test would run on.
#define SKIP_WITHOUT_ENCODER()                                                                     \
    if (!haveVorbisEncoder()) GTEST_SKIP() << "no Vorbis encoder in this build"

// The product is rounded and then narrowed without clamping, so the gain must keep it within 16
// bits: a peak of 12000 at gain -0.5 becomes -6000.
std::vector<std::int16_t> scaled(const std::vector<std::int16_t>& points, double gain)
{
    std::vector<std::int16_t> out(points.size());
    std::transform(points.begin(), points.end(), out.begin(), [gain](std::int16_t v) {
        return static_cast<std::int16_t>(std::lround(v * gain));
    });
    return out;
}

// Signal-to-noise ratio in dB of decoded points against the source.
double snr(const std::int16_t* decoded, const std::vector<std::int16_t>& source)
{
    // Sums the squares of the source and of the difference. The decoded pointer must have at least
    // source.size() points behind it, since no length is passed.
    double signal = 0.0, noise = 0.0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const double d = static_cast<double>(decoded[i]) - source[i];
        signal += static_cast<double>(source[i]) * source[i];
        noise += d * d;
    }
    // A noise sum of 1/1000 of the signal gives 30 dB, and noise stronger than the signal gives a
    // negative figure. Without noise the quotient would divide by zero, so an exact match is
    // reported as 200 dB.
    return noise > 0.0 ? 10.0 * std::log10(signal / noise) : 200.0;
}

// Loads a built bank through a file object; its regions of preset 0 at 44.1 kHz.
struct Loaded {
    // Kept beside the regions because they hold bare pointers to sample points; the two should
    // live and die together.
    SoundFontFile file;
    // Starts at a value that is neither success nor an expected refusal, so a load that never ran
    // cannot pass for either.
    int result = -99;
    std::vector<Region> regions;
};

// Returns void and fills a parameter because the ASSERT macros need a void function. A failed
// ASSERT here ends only this function and the caller goes on, so callers check the result and the
// number of regions themselves.
void load(Loaded& out, const std::vector<std::uint8_t>& bank)
{
    out.result = out.file.attach(bank.data(), static_cast<std::int32_t>(bank.size()));
    // A refused bank leaves the regions empty and its code in result, which is what the refusal
    // cases look at.
    if (out.result != 0) return;
    // buildRegions writes into the caller's array, so the vector gets its full capacity first and
    // is cut down to the reported count afterwards.
    out.regions.resize(kMaxRegionsPerSet);
    int count = 0;
    ASSERT_EQ(out.file.buildRegions(0, 0, 0, 0, 44100.0f, out.regions.data(), &count,
                                    kMaxRegionsPerSet, nullptr),
              0);
    out.regions.resize(static_cast<std::size_t>(count));
}

TEST(CompressedBank, DecodesMonoStereoAndPlainSamplesIntoPlayablePoints)
{
    SKIP_WITHOUT_ENCODER();
    const std::vector<std::int16_t> mono = sine(441.0, 22050, 6000);
    const std::vector<std::int16_t> left = sine(300.0, 44100, 5000, 12000.0);
    // Half as loud and inverted, so that mixed-up channels show. Measured against left, a correct
    // right differs by 1.5 times the signal, a noise sum of 2.25 times and so about -3.5 dB, while
    // a copy of left would score high.
    const std::vector<std::int16_t> right = scaled(left, -0.5);
    // A ramp from -14000 to 699 * 40 - 14000 = 13960, within 16 bits. It is stored uncompressed in
    // the same bank and must come through unchanged.
    std::vector<std::int16_t> plain(700);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::int16_t>(i * 40 - 14000);

    SoundFontBuilder b;
    // Samples are numbered in the order they are added, from 0: mono 0, left 1, right 2, plain 3.
    // The literal link and streamOf values below rely on this, so a sample inserted earlier would
    // shift them.
    const int m = b.addSample({.name = "mono",
                               .rate = 22050,
                               .data = mono,
                               .loopStart = 1000,
                               .loopEnd = 5000,
                               .type = kMono,
                               .stream = encodeVorbis({mono}, 22050)});
    // One stereo stream serves both halves of the pair.
    const int l = b.addSample({.name = "left",
                               .data = left,
                               .link = 2,
                               .type = kLeft,
                               .stream = encodeVorbis({left, right}, 44100)});
    // Brings no stream of its own: streamOf = 1 points it at the one stored with left.
    const int r =
        b.addSample({.name = "right", .data = right, .link = 1, .type = kRight, .streamOf = 1});
    const int p = b.addSample({.name = "plain", .data = plain, .loopStart = 100, .loopEnd = 600});
    // Four key ranges without overlap, one sample each, so each zone yields its own region and the
    // regions come out in the order of the expected table.
    const int inst = b.addInstrument({.zones = {{.generators = {keyRange(0, 31)}, .sample = m},
                                                {.generators = {keyRange(32, 63)}, .sample = l},
                                                {.generators = {keyRange(64, 95)}, .sample = r},
                                                {.generators = {keyRange(96, 127)}, .sample = p}}});
    b.addPreset({.zones = {{.instrument = inst}}});

    Loaded bank;
    load(bank, b.build());
    ASSERT_EQ(bank.result, 0) << bank.file.loadFailure();
    ASSERT_EQ(bank.regions.size(), 4u);
    EXPECT_EQ(bank.file.parser()->versionMajor(), 3);
    EXPECT_TRUE(bank.file.parser()->decodedSamples());

    struct Expect {
        const char* name;
        const std::vector<std::int16_t>& source;
        std::uint32_t loopStart, loopEnd;
        std::uint16_t type;
        int tuning;
        double minSnr; // dB
    };
    // A rate of 22050 played at 44100 is an octave down, hence -1200 cents for mono. Left and
    // right set no loop and are expected to loop over their whole length. Right is 6 dB quieter
    // than left and its floor is 6 dB lower, while 200 for plain demands identical points.
    const Expect expected[] = {
        {"mono", mono, 1000, 5000, kMono, -1200, 30.0},
        {"left", left, 0, 5000, kLeft, 0, 30.0},
        {"right", right, 0, 5000, kRight, 0, 24.0},
        {"plain", plain, 100, 600, kMono, 0, 200.0},
    };
    for (std::size_t k = 0; k < 4; ++k) {
        const Expect& e = expected[k];
        const Region& region = bank.regions[k];
        SCOPED_TRACE(e.name);
        // Must be fatal: the comparisons below read as many points as the source has, and a
        // shorter region would be read past its end.
        ASSERT_EQ(region.sampleEnd - region.sampleStart,
                  static_cast<std::ptrdiff_t>(e.source.size()));
        EXPECT_EQ(region.loopStart - region.sampleStart, e.loopStart);
        EXPECT_EQ(region.loopEnd - region.sampleStart, e.loopEnd);
        EXPECT_EQ(region.sampleType, e.type); // no compressed flag left
        EXPECT_EQ(region.tuning, e.tuning);   // the stored rate, not resampled
        EXPECT_GE(snr(region.sampleStart, e.source), e.minSnr);
        // A voice reads the point at the end and beyond it: zeros, as in a 16-bit bank.
        for (int i = 0; i < 46; ++i)
            ASSERT_EQ(region.sampleEnd[i], 0) << i;
    }
    // The right half is the stream's second channel, not a copy of the first.
    EXPECT_LT(snr(bank.regions[2].sampleStart, left), 0.0);
}

// The last whole page of a stream, whose position declares the stream's length.
std::size_t lastPage(const std::vector<std::uint8_t>& stream)
{
    // Searches backwards from the last place where four bytes fit. The stream must hold at least
    // four bytes, or the unsigned start would wrap; the callers work on a stream already checked
    // not to be empty.
    for (std::size_t at = stream.size() - 4; at > 0; --at)
        if (std::memcmp(stream.data() + at, "OggS", 4) == 0) return at;
    return 0;
}

struct RefusalCase {
    const char* what;
    // Called before the sample is added to the bank, so it can alter the stream and the header
    // fields alike. Plain function pointers suffice because the lambdas capture nothing.
    void (*change)(SampleDesc& sample, SoundFontBuilder& bank);
    int result;
    const char* failure; // part of the reason given
};

// Each case starts from the same valid 8000-frame sample and spoils it in one respect, so the
// reason reported can be tied to that change.
const RefusalCase kRefusals[] = {
    {"native FLAC",
     [](SampleDesc& s, SoundFontBuilder&) {
         s.stream.assign(64, 0);
         std::memcpy(s.stream.data(), "fLaC", 4);
     },
     Result::unsupportedSamples, "\"flute\" is FLAC-compressed; only Ogg Vorbis is supported"},
    {"FLAC in Ogg",
     [](SampleDesc& s, SoundFontBuilder&) {
         // An Ogg page has a 27-byte header whose last byte counts the segment table entries that
         // follow, so the first packet starts at 27 plus that count. The literal is split because
         // "\x7fF" would be read as one longer hex escape.
         std::memcpy(s.stream.data() + 27 + s.stream[26],
                     "\x7f"
                     "FLAC",
                     5);
     },
     Result::unsupportedSamples, "\"flute\" is FLAC-compressed"},
    {"Opus",
     [](SampleDesc& s, SoundFontBuilder&) {
         std::memcpy(s.stream.data() + 27 + s.stream[26], "OpusHead", 8);
     },
     Result::unsupportedSamples, "\"flute\" is Opus-compressed"},
    {"no Ogg stream at all",
     [](SampleDesc& s, SoundFontBuilder&) { std::fill(s.stream.begin(), s.stream.end(), 0x55); },
     Result::unsupportedSamples, "\"flute\": its compressed data are not an Ogg Vorbis stream"},
    {"stream cut short",
     [](SampleDesc& s, SoundFontBuilder&) { s.stream.resize(s.stream.size() * 2 / 3); },
     Result::unsupportedSamples, "\"flute\": its Ogg Vorbis stream is damaged"},
    {"loop beyond the frames the stream holds",
     [](SampleDesc& s, SoundFontBuilder&) { s.loopEnd = 9000; }, Result::unsupportedSamples,
     "\"flute\": its loop ends at frame 9000, beyond the 8000 frames its stream holds"},
    {"stream declaring more frames than it holds",
     [](SampleDesc& s, SoundFontBuilder&) {
         // The page's position is a little-endian number starting at byte 6, so byte 8 counts in
         // units of 65536: 8000 + 65536 = 73536, the figure in the message.
         s.stream[lastPage(s.stream) + 8] += 1; // 65536 frames more
     },
     Result::unsupportedSamples, "frames, not the 73536 it declares"},
    {"stream range beyond the sample data",
     [](SampleDesc& s, SoundFontBuilder&) { s.headerEnd = 1u << 30; },
     Result::unsupportedSamples, "\"flute\": its compressed data lie outside the sample data"},
    {"three channels",
     [](SampleDesc& s, SoundFontBuilder&) {
         s.stream = encodeVorbis({s.data, s.data, s.data}, 44100);
     },
     Result::unsupportedSamples,
     "\"flute\": Ogg Vorbis streams of 3 channels are not supported"},
    {"24-bit data with compression",
     [](SampleDesc&, SoundFontBuilder& b) {
         // The sample itself stays valid; the refusal comes from the 24-bit chunk standing beside
         // a compressed sample.
         b.addRawChunk({.list = "sdta", .id = "sm24", .data = std::vector<std::uint8_t>(4000, 0)});
     },
     Result::unsupportedSamples, "24-bit sample data (sm24) with compressed samples"},
    {"stream declaring more frames than its bytes can code",
     [](SampleDesc& s, SoundFontBuilder&) {
         // Byte 9 is the position's fourth byte, so 0x80 adds 2^31: 2147483648 + 8000 = 2147491648
         // frames.
         s.stream[lastPage(s.stream) + 9] = 0x80; // 2^31 frames more
     },
     Result::unsupportedSamples,
     "\"flute\": its Ogg Vorbis stream declares 2147491648 frames, more than its"},
    {"decoded points beyond what one bank can hold",
     [](SampleDesc& s, SoundFontBuilder&) {
         s.loopEnd = 10;
         s.stream[lastPage(s.stream) + 9] = 0x80; // 2^31 frames more, in bytes that could code them
         // The padding makes the stream long enough to get past the previous case's check, so the
         // size limit is what refuses it: 2147491648 frames of 2 bytes are 4096 MB.
         s.stream.resize(s.stream.size() + 300000, 0);
     },
     Result::blockAllocationFailed,
     "its decoded samples (4096 MB) are more than one bank can hold"},
};

TEST(CompressedBank, RefusesWhatItCannotDecodeSayingWhy)
{
    SKIP_WITHOUT_ENCODER();
    const std::vector<std::int16_t> points = sine(523.25, 44100, 8000);
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.what);
        SoundFontBuilder b;
        SampleDesc sample{.name = "flute",
                          .data = points,
                          .loopStart = 2000,
                          .loopEnd = 8000,
                          .stream = encodeVorbis({points}, 44100)};
        // Fatal, since the changes index into the stream and would run outside an empty one.
        ASSERT_FALSE(sample.stream.empty());
        c.change(sample, b);
        const int s = b.addSample(sample);
        const int i = b.addInstrument({.zones = {{.sample = s}}});
        b.addPreset({.zones = {{.instrument = i}}});

        Loaded bank;
        load(bank, b.build());
        EXPECT_EQ(bank.result, c.result);
        // Searches for a part of the text, as some cases give only the portion of the reason that
        // matters.
        EXPECT_NE(std::string(bank.file.loadFailure()).find(c.failure), std::string::npos)
            << bank.file.loadFailure();
        EXPECT_FALSE(bank.file.isLoaded());
        // After a refusal the object must answer like one that holds no bank, not offer presets
        // from a half-finished load.
        EXPECT_EQ(bank.file.findPreset(0, 0, 0, 0, nullptr), Result::nothingToActOn);
    }
}

TEST(CompressedBank, SlotTellsTheFileAndWhatIsNotSupported)
{
    SKIP_WITHOUT_ENCODER();
    SoundFontBuilder b;
    std::vector<std::uint8_t> flac(64, 0);
    std::memcpy(flac.data(), "fLaC", 4);
    const int s = b.addSample({.name = "organ", .stream = flac});
    const int i = b.addInstrument({.zones = {{.sample = s}}});
    b.addPreset({.zones = {{.instrument = i}}});
    TempFolder folder;
    const std::string path = folder.path("organ.sf3");
    writeFileBytes(path, b.build());

    ScriptedDialogs dialogs;
    FakeOwner owner;
    // Declared after the owner it points to, so it is destroyed first.
    SoundFontFileSlot slot;
    slot.setOwner(&owner);
    PathBuffer buffer(path);
    EXPECT_EQ(slot.open(buffer.data()), Result::unsupportedSamples);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The slot puts the general error on the first line, then the file name without its folder and
    // the reason from the file object.
    EXPECT_EQ(dialogs.messages[0].text, "File Open Error\norgan.sf3: sample \"organ\" is "
                                        "FLAC-compressed; only Ogg Vorbis is supported");
    EXPECT_FALSE(slot.isLoaded());
}

// A small SoundFont 3 bank kept in the repository, so that the builds without an encoder (the
// Windows ones, whose floating point differs) decode it too. With KV9_WRITE_SF3_FIXTURE set the
// test (re)writes it first.
TEST(CompressedBank, KeptFixtureDecodesOnEveryBuild)
{
    const std::string path = std::string(KV9_TEST_DATA_DIR) + "/compressed-sine.sf3";
    // Also the reference for the stored file, so changing this tone means writing the fixture
    // anew.
    const std::vector<std::int16_t> tone = sine(440.0, 44100, 4410);
    // Without an encoder the variable has no effect and the stored file is read as it is.
    if (std::getenv("KV9_WRITE_SF3_FIXTURE") && haveVorbisEncoder()) {
        SoundFontBuilder b;
        const int s = b.addSample({.name = "sine",
                                   .rootKey = 69,
                                   .data = tone,
                                   .loopStart = 441,
                                   .loopEnd = 4410,
                                   .stream = encodeVorbis({tone}, 44100, 0.2f)});
        const int i =
            b.addInstrument({.zones = {{.generators = {{gen::sampleModes, 1}}, .sample = s}}});
        b.addPreset({.name = "Sine", .zones = {{.instrument = i}}});
        ASSERT_TRUE(b.writeFile(path));
    }
    SoundFontFile file;
    ASSERT_EQ(file.open(path.c_str()), 0) << file.loadFailure();
    // A single region serves as an array of one, so the capacity passed below must stay 1.
    Region region;
    int count = 0;
    ASSERT_EQ(file.buildRegions(0, 0, 0, 0, 44100.0f, &region, &count, 1, nullptr), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(region.sampleEnd - region.sampleStart, 4410);
    EXPECT_EQ(region.loopStart - region.sampleStart, 441);
    // Vorbis is lossy and builds may round differently, so closeness is required rather than equal
    // points.
    EXPECT_GE(snr(region.sampleStart, tone), 30.0);
}

TEST(CompressedBank, FailureMessages)
{
    struct Case {
        int result;
        const char* path;
        const char* detail;
        // Passed in rather than taken from the build, so one build checks the wording for both
        // kinds of host.
        int addressBits;
        const char* message;
    };
    // For result 13 a 32-bit host gets the address space explanation even where a detail is given,
    // while a 64-bit host gets the detail, or the bare heading if there is none. The last case
    // expects a path with backslashes to be cut to its file name on every platform.
    const Case cases[] = {
        {13, "banks/big.sf2", "", 32,
         "Memory Empty Error\nbig.sf2: the bank is too large for a 32-bit host"},
        {13, "banks/big.sf3", "not enough memory for its decoded samples (900 MB)", 32,
         "Memory Empty Error\nbig.sf3: the bank is too large for a 32-bit host"},
        {13, "banks/big.sf2", "", 64, "Memory Empty Error"},
        {13, "banks/big.sf3", "not enough memory for its decoded samples (900 MB)", 64,
         "Memory Empty Error\nbig.sf3: not enough memory for its decoded samples (900 MB)"},
        {5, "banks/cut.sf2", "", 32, "File Read Error"},
        {10, "banks/cut.sf2", "", 64, "File Open Error"},
        {40, "C:\\banks\\opus.sf3", "sample \"a\" is Opus-compressed", 64,
         "File Open Error\nopus.sf3: sample \"a\" is Opus-compressed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(loadFailureMessage(c.result, c.path, c.detail, c.addressBits), c.message);
    }
}

} // namespace
} // namespace kv9
