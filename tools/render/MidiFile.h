// Standard MIDI File reader for kv9-render: formats 0 and 1, every track merged into one list
// of channel messages in time order, with the time of each message taken from the tempo map
// (set-tempo events on any track) or from a SMPTE division. Meta and system-exclusive events
// are read past and dropped. The reader works on a byte block and never trusts a length field:
// a file that is cut short or malformed is refused with a message that says what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv9::render {

// Result of reading a file. Each failure has its own code so that tests and callers can tell
// them apart; the message says the same thing for a person.
enum class MidiResult {
    ok = 0,
    openFailed,        // the file could not be opened or read
    notMidi,           // no "MThd" header
    badHeader,         // header chunk too short or with impossible fields
    unsupportedFormat, // format 2 (independent sequences) or a format number above 2
    badDivision,       // zero ticks per quarter note, or a SMPTE rate other than 24/25/29/30
    truncated,         // a chunk or an event runs past the end of the file
    missingTracks,     // fewer track chunks than the header announces
    badEvent,          // a data byte with no running status, a status byte a file cannot hold
    tooLong,           // the song would play for more than the longest time we accept
};

// One channel message at its place in the song.
struct MidiEvent {
    std::int64_t tick = 0;   // absolute position in file ticks
    std::int64_t time = 0;   // absolute time in the song's time units (MidiSong::unitsPerSecond)
    std::uint8_t status = 0; // 0x80..0xEF: kind in the high nibble, channel in the low nibble
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0; // 0 for the one-data-byte kinds (program, channel pressure)
    std::uint8_t track = 0; // index of the track chunk it came from (0-based, capped at 255)

    int channel() const { return status & 0x0F; }
    int kind() const { return status & 0xF0; }
    bool isNoteOn() const { return kind() == 0x90 && data2 > 0; }
    // Number of data bytes the message carries on the wire.
    int dataLength() const { return (kind() == 0xC0 || kind() == 0xD0) ? 1 : 2; }
};

struct MidiSong {
    int format = 0;
    int trackCount = 0;           // track chunks read
    int ticksPerQuarter = 0;      // 0 for SMPTE divisions
    int smpteFramesPerSecond = 0; // 24, 25, 29 (29.97 drop frame) or 30; 0 for metrical time
    int ticksPerFrame = 0;        // SMPTE only
    // Time is kept as an exact integer count of units; one second is unitsPerSecond units.
    // Metrical time: microseconds times ticksPerQuarter. SMPTE: a multiple of the tick rate.
    std::int64_t unitsPerSecond = 1;
    std::int64_t endTick = 0;      // the latest end-of-track (or last event) over all tracks
    std::int64_t endTime = 0;      // endTick in time units
    int tempoChanges = 0;          // set-tempo events seen (any track)
    std::vector<MidiEvent> events; // channel messages, ordered by time, then track, then file order

    // Sample index at which a time falls at the given sample rate (rounded to nearest).
    std::int64_t sampleAt(std::int64_t time, std::int64_t sampleRate) const;
    double secondsAt(std::int64_t time) const
    {
        return static_cast<double>(time) / static_cast<double>(unitsPerSecond);
    }
    // Bit n set when MIDI channel n (0-based) has at least one note-on.
    std::uint16_t channelsWithNotes() const;
    // Bit n set when MIDI channel n carries any channel message.
    std::uint16_t channelsUsed() const;
};

// Longest song accepted: anything longer is almost certainly a damaged file.
constexpr std::int64_t kMaxSongSeconds = std::int64_t{24} * 60 * 60;

// Reads a whole file image. On failure `song` is left empty and `message` says why.
MidiResult readMidi(const std::uint8_t* data, std::size_t size, MidiSong& song,
                    std::string& message);

// Reads the file at `path` (whole) and parses it as above. The message names the file.
MidiResult loadMidiFile(const std::string& path, MidiSong& song, std::string& message);

} // namespace kv9::render
