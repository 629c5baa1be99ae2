// Wraps the input as the Ogg stream of one compressed sample of a SoundFont 3 bank (looped over
// its whole length) and a stereo pair sharing it, then loads the bank. Whatever the bytes, the
// load returns a code; a bank that loads keeps every region inside its decoded points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SoundFontBuilder.h"
#include "soundfont/Region.h"
#include "soundfont/SoundFontFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    using namespace kv9::test;
    SoundFontBuilder b;
    const std::vector<std::uint8_t> stream(data, data + size);
    const int m =
        b.addSample({.name = "M", .data = std::vector<std::int16_t>(300), .stream = stream});
    const int l = b.addSample(
        {.name = "L", .data = std::vector<std::int16_t>(300), .link = 2, .type = 4, .streamOf = 0});
    const int r = b.addSample(
        {.name = "R", .data = std::vector<std::int16_t>(300), .link = 1, .type = 2, .streamOf = 0});
    const int inst =
        b.addInstrument({.zones = {{.generators = {{kv9::gen::sampleModes, 1}}, .sample = m},
                                   {.sample = l},
                                   {.sample = r}}});
    b.addPreset({.zones = {{.instrument = inst}}});
    const std::vector<std::uint8_t> bank = b.build();

    kv9::SoundFontFile file;
    if (file.attach(bank.data(), static_cast<std::int32_t>(bank.size())) != 0) {
        if (file.isLoaded() || file.findPreset(0, 0, 0, 0, nullptr) != -1) std::abort();
        return 0;
    }
    const kv9::ChunkRef& smpl = file.parser()->chunk(kv9::ChunkKind::smpl);
    static kv9::Region regions[8];
    int count = 0;
    if (file.buildRegions(0, 0, 0, 0, 44100.0f, regions, &count, 8, nullptr) != 0) std::abort();
    const auto* first = reinterpret_cast<const std::int16_t*>(smpl.data);
    const std::int16_t* end = first + smpl.size / 2;
    for (int i = 0; i < count; ++i) {
        const kv9::Region& g = regions[i];
        if (!(first <= g.sampleStart && g.sampleStart <= g.loopStart && g.loopStart <= g.loopEnd &&
              g.loopEnd <= g.sampleEnd && g.sampleEnd < end))
            std::abort();
        volatile std::int16_t a = *g.sampleStart, z = *g.sampleEnd;
        (void)a;
        (void)z;
    }
    return 0;
}
