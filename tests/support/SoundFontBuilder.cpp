/*
 * Turns descriptions of samples, instruments and presets into the bytes of a SoundFont bank, and
 * finds and patches chunks in such bytes. The add calls and setters only store what they are
 * given; build() lays the whole bank out afresh each time and leaves the builder unchanged. It
 * writes the sample data and headers in one pass, flattens the zones into tables tied together by
 * running indexes, and wraps these into lists inside one RIFF chunk. Zones name samples and
 * instruments by index, so the order of the add calls fixes the numbers a description must use.
 */
#include "SoundFontBuilder.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

namespace kv9::test {

namespace {

constexpr std::uint32_t kSamplePadding = 46; // zero points after each sample

// Grows a byte string field by field. Multi-byte values go low byte first whatever the machine's
// own order, as RIFF files need.
class Bytes {
public:
    std::vector<std::uint8_t> data;

    void u8(std::uint8_t v) { data.push_back(v); }
    void u16(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    // The cast keeps the bit pattern, so -500 is stored as 0xFE0C.
    void s16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    // Always adds exactly four bytes: a shorter id is filled with spaces, a longer one cut.
    void id(const std::string& four)
    {
        for (int i = 0; i < 4; ++i)
            u8(i < static_cast<int>(four.size()) ? four[i] : ' ');
    }
    // A fixed-width name, cut or padded with zeros.
    void name(const std::string& text, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i)
            u8(i < text.size() ? text[i] : 0);
    }
    void append(const std::vector<std::uint8_t>& more)
    {
        data.insert(data.end(), more.begin(), more.end());
    }
};

// A chunk with its header and pad byte.
std::vector<std::uint8_t> chunk(const std::string& id, const std::vector<std::uint8_t>& body)
{
    Bytes b;
    b.id(id);
    b.u32(static_cast<std::uint32_t>(body.size()));
    b.append(body);
    // The pad byte is not counted in the size field: a body of 5 bytes has size 5 but takes 14
    // bytes with its header. Chunks joined one after another thus all start at even offsets.
    if (body.size() & 1) b.u8(0);
    return b.data;
}

// The four-letter type is part of the list's body, so the size written is that of the chunks plus
// 4.
std::vector<std::uint8_t> list(const std::string& type, const std::vector<std::uint8_t>& body)
{
    Bytes b;
    b.id(type);
    b.append(body);
    return chunk("LIST", b.data);
}

// Searches depth first between `at` and `end` and gives the offset of the data, just after the
// 8-byte header; -1 when the id is not there.
long findChunk(const std::vector<std::uint8_t>& bank, std::size_t at, std::size_t end,
               const std::string& id)
{
    while (at + 8 <= end) {
        const std::string cid(bank.begin() + at, bank.begin() + at + 4);
        // The top byte is widened to unsigned before the shift, since shifting it as an int could
        // reach the sign bit.
        const std::uint32_t size = bank[at + 4] | bank[at + 5] << 8 | bank[at + 6] << 16 |
                                   static_cast<std::uint32_t>(bank[at + 7]) << 24;
        const std::size_t body = at + 8;
        // Steps over the pad byte too, and stops at `end` when a size field claims more than is
        // there, as a patched bank may.
        const std::size_t next = std::min<std::size_t>(end, body + size + (size & 1));
        if (cid == id) return static_cast<long>(body);
        if (cid == "LIST" && size >= 4) {
            // The inner search skips the list's type and keeps to the list's own bytes.
            const long inner = findChunk(bank, body + 4, std::min(end, body + size), id);
            if (inner >= 0) return inner;
        }
        at = next;
    }
    return -1;
}

} // namespace

int SoundFontBuilder::addSample(SampleDesc sample)
{
    samples_.push_back(std::move(sample));
    return static_cast<int>(samples_.size()) - 1;
}

int SoundFontBuilder::addInstrument(InstrumentDesc instrument)
{
    instruments_.push_back(std::move(instrument));
    return static_cast<int>(instruments_.size()) - 1;
}

int SoundFontBuilder::addPreset(PresetDesc preset)
{
    presets_.push_back(std::move(preset));
    return static_cast<int>(presets_.size()) - 1;
}

SoundFontBuilder& SoundFontBuilder::bankName(std::string name)
{
    bankName_ = std::move(name);
    return *this;
}

// The chunk is written only if its list name equals one of the three that build() makes.
SoundFontBuilder& SoundFontBuilder::addRawChunk(RawChunk chunk)
{
    raw_.push_back(std::move(chunk));
    return *this;
}

SoundFontBuilder& SoundFontBuilder::omitChunk(std::string id)
{
    omitted_.push_back(std::move(id));
    return *this;
}

SoundFontBuilder& SoundFontBuilder::version(std::uint16_t major, std::uint16_t minor)
{
    version_ = std::make_pair(major, minor);
    return *this;
}

namespace {

// Points a sample takes in the sample chunk: its data and the padding, or its stream's bytes
// made even (nothing for a sample that shares another's stream).
std::uint32_t pointsTaken(const SampleDesc& s)
{
    // Sharing is tested first because such a sample adds no bytes. A stream of 5 bytes takes 3
    // points.
    if (s.streamOf >= 0) return 0;
    if (!s.stream.empty()) return static_cast<std::uint32_t>((s.stream.size() + 1) / 2);
    return static_cast<std::uint32_t>(s.data.size()) + kSamplePadding;
}

} // namespace

// With two plain samples of 64 points in front, sample 2 starts at 2 * (64 + 46) = 220. An index
// past the last sample gives the total.
std::uint32_t SoundFontBuilder::sampleOffset(int sample) const
{
    std::uint32_t offset = 0;
    for (int i = 0; i < sample && i < static_cast<int>(samples_.size()); ++i)
        offset += pointsTaken(samples_[i]);
    return offset;
}

std::vector<std::uint8_t> SoundFontBuilder::build() const
{
    // Only standard chunks are checked against this list, so a test can omit one and add a raw
    // chunk with the same id in its place.
    auto omitted = [&](const std::string& id) {
        return std::find(omitted_.begin(), omitted_.end(), id) != omitted_.end();
    };
    auto section = [&](const std::string& listType,
                       std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunks) {
        Bytes body;
        for (auto& [id, data] : chunks)
            if (!omitted(id)) body.append(chunk(id, data));
        for (const RawChunk& r : raw_)
            if (r.list == listType) body.append(chunk(r.id, r.data));
        return list(listType, body.data);
    };

    // INFO: the version (2.1, or 3.1 for compressed samples) and the bank name (terminated,
    // padded to an even length).
    const bool compressed = std::any_of(samples_.begin(), samples_.end(), [](const SampleDesc& s) {
        return !s.stream.empty() || s.streamOf >= 0;
    });
    // A version set by the caller wins over the one derived from the samples.
    const auto [major, minor] =
        version_.value_or(std::make_pair<std::uint16_t, std::uint16_t>(compressed ? 3 : 2, 1));
    Bytes ifil;
    ifil.u16(major);
    ifil.u16(minor);
    Bytes inam;
    // The extra byte is the terminator. The default name has 14 characters, so 15 bytes are made
    // and one more zero evens them to 16; here the padding does count in the chunk's size.
    inam.name(bankName_, bankName_.size() + 1);
    if (inam.data.size() & 1) inam.u8(0);

    // Sample data and headers.
    Bytes smpl, shdr;
    // Counted in 16-bit points, so offset * 2 is the byte position in smpl. The two must advance
    // together.
    std::uint32_t offset = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> streamBytes(samples_.size());
    for (std::size_t k = 0; k < samples_.size(); ++k) {
        const SampleDesc& s = samples_[k];
        const auto length = static_cast<std::uint32_t>(s.data.size());
        std::uint32_t start = offset, end = offset + length;
        std::uint32_t loopStart = offset + s.loopStart;
        std::uint32_t loopEnd = offset + (s.loopEnd ? s.loopEnd : length);
        std::uint16_t type = s.type;
        if (!s.stream.empty() || s.streamOf >= 0) {
            // A compressed sample: the stream's bytes, loops counted from its first frame.
            if (s.streamOf >= 0 && s.streamOf < static_cast<int>(k)) {
                // The range was settled when the earlier sample was written, so both headers point
                // at the same bytes.
                streamBytes[k] = streamBytes[static_cast<std::size_t>(s.streamOf)];
            } else {
                // The end is the stream's true end, without the pad byte added below to keep the
                // next sample on a whole point.
                streamBytes[k] = {offset * 2,
                                  offset * 2 + static_cast<std::uint32_t>(s.stream.size())};
                smpl.append(s.stream);
                if (s.stream.size() & 1) smpl.u8(0);
            }
            start = streamBytes[k].first;
            end = streamBytes[k].second;
            loopStart = s.loopStart;
            loopEnd = s.loopEnd ? s.loopEnd : length;
            type = static_cast<std::uint16_t>(type | 0x10);
        } else {
            for (std::int16_t v : s.data)
                smpl.s16(v);
            for (std::uint32_t i = 0; i < kSamplePadding; ++i)
                smpl.s16(0);
        }
        // The fields from here to the type make one 46-byte record; their order and widths are
        // fixed by the format.
        shdr.name(s.name, 20);
        shdr.u32(s.headerStart.value_or(start));
        shdr.u32(s.headerEnd.value_or(end));
        shdr.u32(s.headerLoopStart.value_or(loopStart));
        shdr.u32(s.headerLoopEnd.value_or(loopEnd));
        shdr.u32(s.rate);
        shdr.u8(s.rootKey);
        shdr.u8(static_cast<std::uint8_t>(s.correction));
        shdr.u16(s.link);
        shdr.u16(type);
        // Uses the same count as sampleOffset(), so its answers match the offsets written here.
        offset += pointsTaken(s);
    }
    // The closing record has the same 46 bytes as a real one, zeros after the name.
    shdr.name("EOS", 46);

    // Zones: bag records point at their first generator; the terminal generator follows the
    // zone's own list when the zone names an instrument or sample.
    auto zones = [](const std::vector<ZoneDesc>& list, bool presetSide, Bytes& bag, Bytes& gen,
                    std::uint16_t& bagCount, std::uint16_t& genCount) {
        for (const ZoneDesc& z : list) {
            // Written before the zone's generators are added, so it is the index of the first. If
            // the first zone has two generators and a link, the second zone's record holds 3.
            bag.u16(genCount);
            bag.u16(0);
            ++bagCount;
            for (const Generator& g : z.generators) {
                gen.u16(g.number);
                gen.s16(g.amount);
                ++genCount;
            }
            // A negative index means a global zone and writes no link. Other indexes are not
            // checked against what was added.
            const int link = presetSide ? z.instrument : z.sample;
            if (link >= 0) {
                gen.u16(presetSide ? gen::instrument : gen::sampleID);
                gen.u16(static_cast<std::uint16_t>(link));
                ++genCount;
            }
        }
    };

    Bytes phdr, pbag, pgen, inst, ibag, igen;
    std::uint16_t bags = 0, gens = 0;
    for (const PresetDesc& p : presets_) {
        phdr.name(p.name, 20);
        phdr.u16(p.program);
        phdr.u16(p.bank);
        // The index of the preset's first zone, so it must be written before zones() moves the
        // count on.
        phdr.u16(bags);
        phdr.u32(0);
        phdr.u32(0);
        phdr.u32(0);
        zones(p.zones, true, pbag, pgen, bags, gens);
    }
    // These 24 bytes stand for the name, program and bank, which puts the zone index that follows
    // at its usual place. That index marks where the last preset's zones end.
    phdr.name("EOP", 24);
    phdr.u16(bags);
    phdr.name("", 12);
    // A closing zone record likewise ends the last zone's generators.
    pbag.u16(gens);
    pbag.u16(0);
    pgen.u32(0);

    // The instrument tables have their own numbering, which starts again at 0.
    bags = 0;
    gens = 0;
    for (const InstrumentDesc& i : instruments_) {
        inst.name(i.name, 20);
        inst.u16(bags);
        zones(i.zones, false, ibag, igen, bags, gens);
    }
    inst.name("EOI", 20);
    inst.u16(bags);
    ibag.u16(gens);
    ibag.u16(0);
    igen.u32(0);

    // One all-zero record, the terminal one, serves as an empty modulator list; the zone records'
    // modulator index of 0 fits it.
    const std::vector<std::uint8_t> noModulators(10, 0);
    Bytes body;
    body.id("sfbk");
    body.append(section("INFO", {{"ifil", ifil.data}, {"INAM", inam.data}}));
    body.append(section("sdta", {{"smpl", smpl.data}}));
    body.append(section("pdta", {{"phdr", phdr.data},
                                 {"pbag", pbag.data},
                                 {"pmod", noModulators},
                                 {"pgen", pgen.data},
                                 {"inst", inst.data},
                                 {"ibag", ibag.data},
                                 {"imod", noModulators},
                                 {"igen", igen.data},
                                 {"shdr", shdr.data}}));
    return chunk("RIFF", body.data);
}

bool SoundFontBuilder::writeFile(const std::string& path) const
{
    const std::vector<std::uint8_t> bank = build();
    // Binary mode keeps line-feed bytes from being translated on Windows.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bank.data()),
              static_cast<std::streamsize>(bank.size()));
    return static_cast<bool>(out);
}

std::string SoundFontBuilder::writeTemp(const std::string& fileName) const
{
    const std::string path = ::testing::TempDir() + fileName;
    // An empty path tells the caller that writing failed.
    return writeFile(path) ? path : std::string();
}

SoundFontBuilder SoundFontBuilder::sineBank(double frequency, std::uint8_t rootKey,
                                            std::uint32_t rate, std::uint32_t length)
{
    SoundFontBuilder b;
    // Loop over whole periods of the sine so the loop joins without a step.
    const double period = rate / frequency;
    // With the defaults a period is about 100.23 points; 43 whole ones fit, so the loop ends at
    // point 4310. At least one period is taken, and the end is later held to the data's length.
    const auto periods =
        static_cast<std::uint32_t>(std::max(1.0, std::floor((length - 1) / period)));
    const auto loopEnd = static_cast<std::uint32_t>(std::lround(periods * period));
    const int s = b.addSample({.name = "sine",
                               .rate = rate,
                               .rootKey = rootKey,
                               .data = sine(frequency, rate, length),
                               .loopStart = 0,
                               .loopEnd = std::min(loopEnd, length)});
    // Sample mode 1 makes the sample loop. With no key range in either zone, every key plays it.
    const int i = b.addInstrument(
        {.name = "sine", .zones = {{.generators = {{gen::sampleModes, 1}}, .sample = s}}});
    b.addPreset({.name = "Sine", .bank = 0, .program = 0, .zones = {{.instrument = i}}});
    return b;
}

std::vector<std::int16_t> sine(double frequency, std::uint32_t rate, std::uint32_t count,
                               double amplitude)
{
    std::vector<std::int16_t> points(count);
    const double step = 2.0 * 3.14159265358979323846 * frequency / rate;
    // The rounded value is not clamped, so amplitude must stay within the 16-bit range.
    for (std::uint32_t n = 0; n < count; ++n)
        points[n] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(step * n)));
    return points;
}

long chunkDataOffset(const std::vector<std::uint8_t>& bank, const char* id)
{
    if (bank.size() < 12) return -1;
    // The search starts after the RIFF id, the size and the form type, 12 bytes in all.
    return findChunk(bank, 12, bank.size(), id);
}

void putU16(std::vector<std::uint8_t>& bank, std::size_t offset, std::uint16_t value)
{
    // at() throws when the offset lies outside the bank, so a wrong offset fails the test.
    bank.at(offset) = static_cast<std::uint8_t>(value);
    bank.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::vector<std::uint8_t>& bank, std::size_t offset, std::uint32_t value)
{
    // Low half first: 0x00010002 becomes the bytes 02 00 01 00.
    putU16(bank, offset, static_cast<std::uint16_t>(value));
    putU16(bank, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

} // namespace kv9::test
