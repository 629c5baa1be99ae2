// Opens a bank from memory and resolves every preset at two output rates. Whatever the bytes,
// loading returns a code, and every region stays inside the bank's sample data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "soundfont/Region.h"
#include "soundfont/RegionSet.h"
#include "soundfont/SoundFontFile.h"

namespace {

void checkInside(const kv9::Region& r, const kv9::ChunkRef& smpl)
{
    const auto* first = reinterpret_cast<const std::int16_t*>(smpl.data);
    const std::int16_t* end = first + smpl.size / 2;
    if (!(first <= r.sampleStart && r.sampleStart <= r.loopStart && r.loopStart <= r.loopEnd &&
          r.loopEnd <= r.sampleEnd && r.sampleEnd < end))
        std::abort();
    // Touch both ends so the sanitizer sees any stray address.
    volatile std::int16_t a = *r.sampleStart, b = *r.sampleEnd;
    (void)a;
    (void)b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Length 0 would mean a block of unstated length, which only a trusted caller may pass.
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    static kv9::RegionSet* set = [] {
        auto* s = new kv9::RegionSet;
        if (s->allocateRegions() != 0) std::abort();
        return s;
    }();
    kv9::SoundFontFile file;
    if (file.attach(data, static_cast<std::int32_t>(size)) != 0) {
        if (file.isLoaded() || file.findPreset(0, 0, 0, 0, nullptr) != -1) std::abort();
        return 0;
    }
    const kv9::SoundFontParser* parser = file.parser();
    const kv9::ChunkRef& phdr = parser->chunk(kv9::ChunkKind::phdr);
    const kv9::ChunkRef& smpl = parser->chunk(kv9::ChunkKind::smpl);
    for (int p = 0; p < file.presetCount(); ++p) {
        const std::uint8_t* h = phdr.data + 38 * p;
        const int program = h[20] | h[21] << 8;
        const int bank = h[22] | h[23] << 8;
        for (float rate : {44100.0f, 96000.0f}) {
            set->setOutputRate(rate);
            const int drum = bank == 128 ? 1 : 0;
            if (set->load(&file, drum ? 0 : bank, 0, program, drum) != 0) continue;
            for (int i = 0; i < set->count(); ++i)
                checkInside(*set->region(i), smpl);
        }
    }
    set->clear();
    return 0;
}
