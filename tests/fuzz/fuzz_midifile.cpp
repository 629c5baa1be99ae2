// Fuzz target for the Standard MIDI File reader of kv9-render: any byte block must either be
// refused with a message or give a song whose events are in time order, carry valid channel
// messages and map onto non-decreasing sample positions.
#include "../../tools/render/MidiFile.cpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kv9::render::MidiSong song;
    std::string message;
    const kv9::render::MidiResult r = kv9::render::readMidi(data, size, song, message);
    if (r != kv9::render::MidiResult::ok) {
        if (message.empty() || !song.events.empty()) std::abort();
        return 0;
    }
    std::int64_t lastTime = 0;
    std::int64_t lastSample = 0;
    for (const kv9::render::MidiEvent& e : song.events) {
        if (e.status < 0x80 || e.status > 0xEF || e.data1 > 127 || e.data2 > 127) std::abort();
        if (e.time < lastTime || e.time > song.endTime) std::abort();
        const std::int64_t sample = song.sampleAt(e.time, 192000);
        if (sample < lastSample) std::abort();
        lastTime = e.time;
        lastSample = sample;
    }
    if (song.secondsAt(song.endTime) > static_cast<double>(kv9::render::kMaxSongSeconds) + 1.0)
        std::abort();
    return 0;
}
