/*
 * Converts between saved chunk bytes and a ProgramBlock, accepting five older block layouts beside
 * the current one. Decoding picks a version by size, confirms it against the first word, reads the
 * fields through Reader into that version's struct, then passes the struct through the upgrade
 * overloads one version at a time until a ProgramBlock results. Encoding writes only the current
 * layout, into a buffer the StateChunk object owns. Restoring decodes into a local block first, so
 * the program state is touched only once the whole chunk has been accepted.
 */
#include "plugin/StateChunk.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "plugin/Parameters.h"

namespace kv9 {
namespace {

// The name starts at offset 4, after the version word, and 4 + 24 = 28 is where the first float of
// each older layout begins.
constexpr int kOldNameSize = 24;
constexpr int kSoundValueCount = 13; // parameters 96 to 108
constexpr float kOneOver63 = 0.015873017f;
// About 0.504, slightly above the plain 0.5 used elsewhere in the upgrades; the two are not
// interchangeable, since swapping them changes the restored values.
constexpr float kCentre127 = 64.0f / 127.0f;

// Reads little-endian fields at fixed offsets of a block whose size has been checked, so every
// offset used below lies inside it.
class Reader {
public:
    // Keeps only the pointer, so the bytes must outlive the Reader. The size is stored for callers
    // to query; the read methods do not check against it.
    Reader(const std::uint8_t* bytes, int size) : bytes_(bytes), size_(size) {}

    std::int32_t int32(int offset) const { return static_cast<std::int32_t>(uint32(offset)); }
    float real(int offset) const { return std::bit_cast<float>(uint32(offset)); }
    void reals(int offset, float* out, int count) const
    {
        for (int i = 0; i < count; ++i)
            out[i] = real(offset + 4 * i);
    }
    // A text field of `fieldSize` bytes: read up to its first zero byte and never past the field.
    void text(int offset, int fieldSize, char* out, int outSize) const
    {
        // One byte of `out` is held back for the terminator. A 24-byte name read into 25 bytes can
        // keep all 24 characters, while a field as large as `out` loses its last one.
        const int limit = std::min(fieldSize, outSize - 1);
        int length = 0;
        // The limit is tested before the byte, so a field without a zero byte is not read past its
        // end.
        while (length < limit && bytes_[offset + length] != 0)
            ++length;
        std::memcpy(out, bytes_ + offset, static_cast<std::size_t>(length));
        // Clears the whole tail, not just one terminator, so bytes that followed the text in the
        // chunk do not reach the decoded block.
        std::memset(out + length, 0, static_cast<std::size_t>(outSize - length));
    }
    // A path field of kPathLength bytes. A field without a terminator holds no path that fits
    // (its first kPathLength - 1 characters may name another file): it reads as the empty
    // path, which no file answers, so its load fails as a missing file's does.
    void path(int offset, char* out) const
    {
        if (std::memchr(bytes_ + offset, 0, kPathLength) == nullptr) {
            std::memset(out, 0, kPathLength);
            return;
        }
        // A zero byte is known to exist here, so the one character text() holds back can only be
        // that terminator and no path is shortened.
        text(offset, kPathLength, out, kPathLength);
    }
    int size() const { return size_; }

private:
    std::uint32_t uint32(int offset) const
    {
        const std::uint8_t* p = bytes_ + offset;
        // Assembling the value byte by byte works for any alignment of the chunk and any byte
        // order of the machine: 04 00 00 00 reads as 4. Widening before the shift keeps p[3] << 24
        // in unsigned arithmetic.
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }

    const std::uint8_t* bytes_;
    int size_;
};

// The counterpart of Reader::text for text already held in a struct: it stops at the first zero or
// at `inSize`, cuts what does not fit, and zero-fills the rest of `out`. `outSize` must be at
// least 1.
void copyText(char* out, int outSize, const char* in, int inSize)
{
    const int limit = std::min(inSize, outSize - 1);
    const int length = static_cast<int>(strnlen(in, static_cast<std::size_t>(limit)));
    std::memcpy(out, in, static_cast<std::size_t>(length));
    std::memset(out + length, 0, static_cast<std::size_t>(outSize - length));
}

// The older formats as values, one struct per version; the display name of versions 1 to 3 is
// never used by a later step and is not kept.
struct Version1 {
    char name[kOldNameSize + 1];
    char path[kPathLength];
    float file, vol, tune, type, bank, prg, poly;
};

struct Version2 {
    char name[kOldNameSize + 1];
    char path[kPathLength];
    float file, vol, pan, tune, type, bank, prg, poly, bend;
    float cutoff, q, attack, decay, release, vibrate, vibdepth, vibdelay;
    float oscMode, ampMode, filMode;
};

struct Version3 {
    char name[kOldNameSize + 1];
    char path[kPathLength];
    float poly, file, ch, tune, vol, velocitySwitch, pan, bus, type, bank, bankL, prg, bend;
    float portaTime, portaSwitch, mono;
    float sound[kSoundValueCount];
    float oscMode, ampMode, filMode;
};

struct Version4 {
    char name[kOldNameSize + 1];
    char path[kPathLength];
    float poly, dropped, file, ch, tune, key, velDepth, velOffset, vol, pan, bus, type, bank;
    float bankL, prg, bend, portaTime, portaSwitch, mono;
    float sound[kSoundValueCount];
    float oscMode, ampMode, filMode;
};

// Where each value of an older format sits in its block.
template <class Version> struct FloatField {
    int offset;
    float Version::*member;
};

template <class Version, std::size_t N>
void readFloats(const Reader& r, const FloatField<Version> (&fields)[N], Version& v)
{
    for (const FloatField<Version>& f : fields)
        v.*f.member = r.real(f.offset);
}

// Versions 0 and 1 share their layout; version 0 ends before the poly field at 376.
constexpr FloatField<Version1> kVersion1Fields[] = {{28, &Version1::file},  {356, &Version1::vol},
                                                    {360, &Version1::tune}, {364, &Version1::type},
                                                    {368, &Version1::bank}, {372, &Version1::prg}};

// The floats from 356 on are contiguous, and the last one ends exactly at the block's size: 428 +
// 4 = 432.
constexpr FloatField<Version2> kVersion2Fields[] = {
    {28, &Version2::file},      {356, &Version2::vol},      {360, &Version2::pan},
    {364, &Version2::tune},     {368, &Version2::type},     {372, &Version2::bank},
    {376, &Version2::prg},      {380, &Version2::poly},     {384, &Version2::bend},
    {388, &Version2::cutoff},   {392, &Version2::q},        {396, &Version2::attack},
    {400, &Version2::decay},    {404, &Version2::release},  {408, &Version2::vibrate},
    {412, &Version2::vibdepth}, {416, &Version2::vibdelay}, {420, &Version2::oscMode},
    {424, &Version2::ampMode},  {428, &Version2::filMode}};

// Offsets 384 and 388 are passed over: tune at 380 is followed by vol at 392.
constexpr FloatField<Version3> kVersion3Fields[] = {
    {28, &Version3::poly},    {372, &Version3::file},      {376, &Version3::ch},
    {380, &Version3::tune},   {392, &Version3::vol},       {396, &Version3::velocitySwitch},
    {400, &Version3::pan},    {404, &Version3::bus},       {408, &Version3::type},
    {412, &Version3::bank},   {416, &Version3::bankL},     {420, &Version3::prg},
    {424, &Version3::bend},   {428, &Version3::portaTime}, {432, &Version3::portaSwitch},
    {436, &Version3::mono},   {492, &Version3::oscMode},   {496, &Version3::ampMode},
    {500, &Version3::filMode}};
// Thirteen floats take 52 bytes, so they end at 440 + 52 = 492, where oscMode begins.
constexpr int kVersion3Sound = 440;

// 336 is not read: version 4 left it unused.
constexpr FloatField<Version4> kVersion4Fields[] = {
    {28, &Version4::poly},      {32, &Version4::dropped},    {308, &Version4::file},
    {312, &Version4::ch},       {316, &Version4::tune},      {320, &Version4::key},
    {324, &Version4::velDepth}, {328, &Version4::velOffset}, {332, &Version4::vol},
    {340, &Version4::pan},      {344, &Version4::bus},       {348, &Version4::type},
    {352, &Version4::bank},     {356, &Version4::bankL},     {360, &Version4::prg},
    {364, &Version4::bend},     {368, &Version4::portaTime}, {372, &Version4::portaSwitch},
    {376, &Version4::mono},     {432, &Version4::oscMode},   {436, &Version4::ampMode},
    {440, &Version4::filMode}};
// Ends at 380 + 52 = 432, again directly before oscMode.
constexpr int kVersion4Sound = 380;

// Every field read lies inside its block: the smallest block of each layout is the bound.
template <class Version, std::size_t N>
constexpr bool fitsIn(const FloatField<Version> (&fields)[N], int size)
{
    // An offset below 4 would overlap the version word. The upper bound is inclusive of the last
    // byte: prg of version 1 at 372 passes for 376 bytes, while poly at 376 would need 380 and so
    // stays out of that table.
    for (const FloatField<Version>& f : fields)
        if (f.offset < 4 || f.offset + 4 > size) return false;
    return true;
}
// Checked against the smaller version 0 size, because both versions are read through this table.
static_assert(fitsIn(kVersion1Fields, 376) && 96 + kPathLength <= 376);
static_assert(fitsIn(kVersion2Fields, 432) && 96 + kPathLength <= 432);
static_assert(fitsIn(kVersion3Fields, 520) && 112 + kPathLength <= 520 &&
              kVersion3Sound + 4 * kSoundValueCount <= 520);
static_assert(fitsIn(kVersion4Fields, 460) && 48 + kPathLength <= 460 &&
              kVersion4Sound + 4 * kSoundValueCount <= 460);

Version1 readVersion1(const Reader& r)
{
    Version1 v{};
    r.text(4, kOldNameSize, v.name, sizeof v.name);
    r.path(96, v.path);
    readFloats(r, kVersion1Fields, v);
    // Reading at 376 needs 380 bytes. A version 0 block has only 376, so the size test is what
    // keeps this read inside the data.
    v.poly = r.size() >= 380 ? r.real(376) : 0.0f; // 0 to 1: poly = 0
    return v;
}

Version2 readVersion2(const Reader& r)
{
    Version2 v{};
    r.text(4, kOldNameSize, v.name, sizeof v.name);
    r.path(96, v.path);
    readFloats(r, kVersion2Fields, v);
    return v;
}

Version3 readVersion3(const Reader& r)
{
    Version3 v{};
    r.text(4, kOldNameSize, v.name, sizeof v.name);
    r.path(112, v.path);
    readFloats(r, kVersion3Fields, v);
    r.reals(kVersion3Sound, v.sound, kSoundValueCount);
    return v;
}

Version4 readVersion4(const Reader& r)
{
    Version4 v{};
    r.text(4, kOldNameSize, v.name, sizeof v.name);
    r.path(48, v.path);
    readFloats(r, kVersion4Fields, v);
    r.reals(kVersion4Sound, v.sound, kSoundValueCount);
    return v;
}

// The upgrade overloads are chosen by argument type, and each moves a struct exactly one version
// on. Fields the older format lacks get fixed values here, which the later steps then treat like
// loaded ones.
Version2 upgrade(const Version1& o)
{
    Version2 v{};
    std::memcpy(v.name, o.name, sizeof v.name);
    std::memcpy(v.path, o.path, sizeof v.path);
    v.file = o.file;
    v.vol = o.vol;
    v.tune = o.tune;
    v.type = o.type;
    v.bank = o.bank;
    v.prg = o.prg;
    v.pan = 0.5f;
    // The old 30-step voice count, kept as a count over 63.
    v.poly = static_cast<float>(scaled(o.poly, 30) + 1) * kOneOver63;
    // Version 1 has no bend field, so every block converted from it gets the same value, about
    // 0.083.
    v.bend = 2.0f / 24.0f;
    v.cutoff = v.q = v.attack = v.decay = v.release = 0.5f;
    v.vibrate = v.vibdepth = v.vibdelay = 0.5f;
    v.oscMode = v.ampMode = v.filMode = 1.0f;
    return v;
}

Version3 upgrade(const Version2& o)
{
    Version3 v{};
    std::memcpy(v.name, o.name, sizeof v.name);
    std::memcpy(v.path, o.path, sizeof v.path);
    v.file = o.file;
    v.vol = o.vol;
    v.pan = o.pan;
    v.tune = o.tune;
    v.type = o.type;
    v.bank = o.bank;
    v.prg = o.prg;
    v.bend = o.bend;
    // Puts poly on a grid of 1/63 steps: a scaled result of 16 is stored as 16 / 63, about 0.254.
    v.poly = static_cast<float>(scaled(o.poly, 63)) * kOneOver63;
    // The zero velocitySwitch matters in the next step, where anything below 1 selects kCentre127
    // for both velocity values.
    v.ch = v.bus = v.bankL = v.portaTime = v.mono = v.velocitySwitch = 0.0f;
    v.portaSwitch = 1.0f;
    // The order is fixed by the last upgrade, which writes entry i to parameter kParamCutoff + i.
    // Vibrate, for instance, is entry 10 and must land on kParamCutoff + 10. Version 2 has no
    // source for entries 5 to 9, so they take the centre value.
    const float sound[kSoundValueCount] = {
        o.cutoff,   o.q,        o.attack,   o.decay,   o.release,  kCentre127, kCentre127,
        kCentre127, kCentre127, kCentre127, o.vibrate, o.vibdepth, o.vibdelay};
    std::copy(std::begin(sound), std::end(sound), v.sound);
    v.oscMode = o.oscMode;
    v.ampMode = o.ampMode;
    v.filMode = o.filMode;
    return v;
}

Version4 upgrade(const Version3& o)
{
    Version4 v{};
    std::memcpy(v.name, o.name, sizeof v.name);
    std::memcpy(v.path, o.path, sizeof v.path);
    v.poly = o.poly;
    v.dropped = 0.0f;
    v.file = o.file;
    v.ch = o.ch;
    v.tune = o.tune;
    v.key = 0.5f;
    // One switch becomes two continuous values, both set alike: 1.0 gives 1.0 for each, and
    // anything lower, even 0.99, gives about 0.504.
    v.velDepth = v.velOffset = o.velocitySwitch >= 1.0f ? 1.0f : kCentre127;
    v.vol = o.vol;
    v.pan = o.pan;
    v.bus = o.bus;
    v.type = o.type;
    v.bank = o.bank;
    v.bankL = o.bankL;
    v.prg = o.prg;
    v.bend = o.bend;
    v.portaTime = o.portaTime;
    v.portaSwitch = o.portaSwitch;
    v.mono = o.mono;
    std::copy(std::begin(o.sound), std::end(o.sound), v.sound);
    v.oscMode = o.oscMode;
    v.ampMode = o.ampMode;
    v.filMode = o.filMode;
    return v;
}

// Maps a parameter index to its place in the part array and returns a reference, so callers can
// assign through it. The index must belong to a parameter that has a part slot, as the table entry
// is used without a check.
float& partValue(ProgramBlock& block, int index)
{
    return block.part[parameterInfo(index)->partSlot];
}

ProgramBlock upgrade(const Version4& o)
{
    ProgramBlock b{};
    // Has to come before the assignments, which overwrite the defaults with loaded values. Fields
    // they do not set, such as ignoreBank, keep what is left here.
    fillDefaults(b);
    copyText(b.name, sizeof b.name, o.name, kOldNameSize);
    copyText(b.path, sizeof b.path, o.path, kPathLength);
    b.poly = o.poly;
    partValue(b, kParamFile) = o.file;
    partValue(b, kParamChannel) = o.ch;
    partValue(b, kParamTune) = o.tune;
    partValue(b, kParamVelocityDepth) = o.velDepth;
    partValue(b, kParamVelocityOffset) = o.velOffset;
    partValue(b, kParamVolume) = o.vol;
    partValue(b, kParamPan) = o.pan;
    partValue(b, kParamBus) = o.bus;
    partValue(b, kParamType) = o.type;
    partValue(b, kParamBank) = o.bank;
    partValue(b, kParamBankLsb) = o.bankL;
    partValue(b, kParamProgram) = o.prg;
    partValue(b, kParamBendRange) = o.bend;
    partValue(b, kParamPortamentoTime) = o.portaTime;
    partValue(b, kParamPortamentoSwitch) = o.portaSwitch;
    partValue(b, kParamMono) = o.mono;
    // Relies on the thirteen sound parameters having consecutive indices from kParamCutoff, in the
    // order of the `sound` array.
    for (int i = 0; i < kSoundValueCount; ++i)
        partValue(b, kParamCutoff + i) = o.sound[i];
    partValue(b, kParamOscillatorMode) = o.oscMode;
    partValue(b, kParamAmpMode) = o.ampMode;
    partValue(b, kParamFilterMode) = o.filMode;
    return b;
}

// The current layout needs no upgrade, so it is read straight into the block. The literal offsets
// must agree with the member offsets encodeChunk writes to, or a saved chunk would not read back
// the same. The reserved values are read too, so they survive a restore followed by a save.
ProgramBlock readVersion5(const Reader& r)
{
    ProgramBlock b{};
    b.version = r.int32(0);
    r.text(4, kProgramStateNameSize, b.name, sizeof b.name);
    b.poly = r.real(132);
    b.ignoreBank = r.real(136);
    r.reals(140, b.reserved0, 3);
    r.path(152, b.path);
    r.reals(412, b.part, kPartValueCount);
    // The four floats end at 544 + 16 = 560, the full size of a version 5 block.
    r.reals(544, b.reserved1, 4);
    return b;
}

// The inverse of Reader::uint32: lowest byte first, each cast keeping only the low eight bits, so
// 5 is written as 05 00 00 00.
void putUint32(std::uint8_t* p, std::uint32_t x)
{
    p[0] = static_cast<std::uint8_t>(x);
    p[1] = static_cast<std::uint8_t>(x >> 8);
    p[2] = static_cast<std::uint8_t>(x >> 16);
    p[3] = static_cast<std::uint8_t>(x >> 24);
}

void putReals(std::uint8_t* p, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        putUint32(p + 4 * static_cast<std::ptrdiff_t>(i), std::bit_cast<std::uint32_t>(values[i]));
}

} // namespace

bool decodeChunk(const void* data, int size, ProgramBlock& out)
{
    if (!data) return false;
    int version = -1;
    // Sizes must match exactly and cannot be compared as thresholds, because they do not grow with
    // the version: version 3 has 520 bytes and version 4 only 460. No size occurs twice, so at
    // most one version matches.
    for (int v = 0; v < kChunkVersionCount; ++v)
        if (kChunkSizeOfVersion[v] == size) version = v;
    if (version < 0) return false;
    const Reader r(static_cast<const std::uint8_t*>(data), size);
    // The size alone is not enough: 460 bytes that begin with a 3 are refused. The first read is
    // in range because even the smallest accepted size is 376.
    if (r.int32(0) != version) return false;
    // From here on nothing is refused, which is why `out` is first written inside this switch.
    switch (version) {
    case 5:
        out = readVersion5(r);
        break;
    case 4:
        out = upgrade(readVersion4(r));
        break;
    case 3:
        out = upgrade(upgrade(readVersion3(r)));
        break;
    case 2:
        out = upgrade(upgrade(upgrade(readVersion2(r))));
        break;
    // The checks above leave only 0 and 1 for this branch; readVersion1 tells them apart by size.
    default: // 0 and 1
        out = upgrade(upgrade(upgrade(upgrade(readVersion1(r)))));
        break;
    }
    return true;
}

// Numbers go through putUint32 and putReals to fix their byte order, while the text arrays are
// copied whole, including whatever follows the terminator. The version word is written as the
// block holds it, so the bytes decode again only if it is 5.
void encodeChunk(const ProgramBlock& block, std::uint8_t* bytes)
{
    putUint32(bytes, static_cast<std::uint32_t>(block.version));
    std::memcpy(bytes + offsetof(ProgramBlock, name), block.name, sizeof block.name);
    putReals(bytes + offsetof(ProgramBlock, poly), &block.poly, 1);
    putReals(bytes + offsetof(ProgramBlock, ignoreBank), &block.ignoreBank, 1);
    putReals(bytes + offsetof(ProgramBlock, reserved0), block.reserved0, 3);
    std::memcpy(bytes + offsetof(ProgramBlock, path), block.path, sizeof block.path);
    putReals(bytes + offsetof(ProgramBlock, part), block.part, kPartValueCount);
    putReals(bytes + offsetof(ProgramBlock, reserved1), block.reserved1, 4);
}

int StateChunk::getChunk(const ProgramState& state, void** data)
{
    // A local copy is enough, because the other overload encodes it into bytes_ before returning
    // and the host is given that buffer, not the block.
    ProgramBlock block;
    state.snapshot(block);
    return getChunk(block, data);
}

int StateChunk::getChunk(const ProgramBlock& block, void** data)
{
    encodeChunk(block, bytes_);
    // With a null `data` the buffer is still refilled and the size returned; only the pointer is
    // not handed out.
    if (data) *data = bytes_;
    return static_cast<int>(sizeof bytes_);
}

// Static, so it leaves bytes_ alone and a pointer handed out by an earlier getChunk stays valid.
// Since every accepted size is above zero, a return of 0 can only mean refusal.
int StateChunk::setChunk(ProgramState& state, const void* data, int size)
{
    ProgramBlock block;
    if (!decodeChunk(data, size, block)) return 0;
    state.restore(block);
    return size;
}

} // namespace kv9
