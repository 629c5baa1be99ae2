/*
 * Turns the bytes of a Standard MIDI File into one time-ordered list of events with exact integer
 * times. loadMidiFile reads the file for readMidi, which checks the header, runs a TrackReader
 * over each MTrk chunk through a bounds-checked Cursor and merges the results. Tempo changes are
 * gathered from all tracks first, because a change in one track governs the others; ticks become
 * times only after that. A time counts units of 1/unitsPerSecond second, a rate chosen from the
 * file's division, and sampleAt rounds it to a sample. On failure the song is left reset and
 * message says why.
 */
#include "MidiFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace kv9::render {

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr std::int64_t kDefaultTempo = 500000; // 120 beats per minute until a set-tempo says else

// Builds a message from up to three integers. As they all arrive as long long, fmt must use %lld
// or %llX for them, even when the caller passes an int. A text beyond 199 characters is cut off.
std::string format(const char* fmt, long long a = 0, long long b = 0, long long c = 0)
{
    char text[200];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// The tempo that holds from an absolute tick until the next change.
struct TempoChange {
    std::int64_t tick;
    std::int64_t microsecondsPerQuarter;
};

// Walks one byte block with bounds checks; every read reports whether it stayed inside.
class Cursor {
public:
    // base is the block's position in the whole file, so that offset() can name file positions in
    // messages. The bytes are borrowed and must outlive the cursor.
    Cursor(const std::uint8_t* data, std::size_t size, std::size_t base)
        : data_(data), size_(size), base_(base)
    {
    }
    bool atEnd() const { return pos_ >= size_; }
    std::size_t offset() const { return base_ + pos_; }
    bool byte(std::uint8_t& out)
    {
        if (pos_ >= size_) return false;
        out = data_[pos_++];
        return true;
    }
    bool skip(std::uint64_t count)
    {
        // Compared with what is left rather than by adding to pos_, which could overflow. pos_
        // never exceeds size_, so the subtraction cannot wrap.
        if (count > size_ - pos_) return false;
        pos_ += static_cast<std::size_t>(count);
        return true;
    }
    // Gives a bare pointer without any check; the caller must confirm with skip() that the bytes
    // it wants are there.
    const std::uint8_t* here() const { return data_ + pos_; }
    // Variable-length quantity: at most four bytes, seven bits each.
    // Returns 1 on success, 0 when the block ended inside it, -1 when it has more than 4 bytes.
    int vlq(std::uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b;
            if (!byte(b)) return 0;
            // The high bit marks that another byte follows, the lower seven carry the value. 81 48
            // gives 1, then 1 * 128 + 72 = 200.
            out = (out << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) return 1;
        }
        return -1;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t base_;
    std::size_t pos_ = 0;
};

// Does no bounds check, so the caller must have made sure of the bytes; up to four fit the result.
// The three bytes 07 A1 20 give 500000.
std::uint32_t readBigEndian(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Ticks beyond this cannot be a real song at any division; checking it keeps every later
// product inside 64 bits.
constexpr std::int64_t kMaxTicks = std::int64_t{1} << 40;

// Reads one track into lists shared by all tracks. The references point to readMidi's own song,
// tempo list and message, so a failed track may leave events behind, which readMidi then clears.
// track counts from 0, while messages count from 1.
struct TrackReader {
    std::vector<MidiEvent>& events;
    std::vector<TempoChange>& tempos;
    std::string& message;
    int track;

    MidiResult fail(MidiResult code, std::string text)
    {
        message = std::move(text);
        return code;
    }

    // Each pass handles one event: a delta time, then a meta event, a system-exclusive event or a
    // channel message. endTick is set only on success.
    MidiResult read(Cursor& c, std::int64_t& endTick)
    {
        std::int64_t tick = 0;
        std::uint8_t running = 0;
        const long long trackNo = track + 1;
        while (!c.atEnd()) {
            const long long eventOffset = static_cast<long long>(c.offset());
            std::uint32_t delta;
            int got = c.vlq(delta);
            if (got == 0)
                return fail(MidiResult::truncated,
                            format("track %lld is cut short inside a delta time at byte %lld",
                                   trackNo, eventOffset));
            if (got < 0)
                return fail(MidiResult::badEvent,
                            format("track %lld has a delta time longer than four bytes at byte "
                                   "%lld",
                                   trackNo, eventOffset));
            // A delta has at most 28 bits and tick was within kMaxTicks before, so the sum cannot
            // overflow ahead of the check.
            tick += delta;
            if (tick > kMaxTicks)
                return fail(MidiResult::tooLong,
                            format("track %lld runs past %lld ticks", trackNo, kMaxTicks));
            const long long statusOffset = static_cast<long long>(c.offset());
            std::uint8_t first;
            if (!c.byte(first))
                return fail(MidiResult::truncated,
                            format("track %lld ends after a delta time at byte %lld", trackNo,
                                   statusOffset));
            if (first == 0xFF) {
                // Meta event: type, length, data. Only set-tempo and end-of-track matter here.
                std::uint8_t type;
                std::uint32_t length;
                if (!c.byte(type) || c.vlq(length) <= 0)
                    return fail(MidiResult::truncated,
                                format("track %lld is cut short inside a meta event at byte %lld",
                                       trackNo, statusOffset));
                // Remembered before skip moves the cursor, and read only after skip has shown that
                // the whole body lies inside the track.
                const std::uint8_t* body = c.here();
                if (!c.skip(length))
                    return fail(MidiResult::truncated,
                                format("track %lld: a meta event at byte %lld runs past the end "
                                       "of its track",
                                       trackNo, statusOffset));
                running = 0; // meta events cancel running status
                if (type == 0x51) {
                    // Extra bytes are tolerated; only the first three are used.
                    if (length < 3)
                        return fail(MidiResult::badEvent,
                                    format("track %lld: set-tempo event at byte %lld is shorter "
                                           "than three bytes",
                                           trackNo, statusOffset));
                    const std::int64_t tempo = readBigEndian(body, 3);
                    // A tempo of zero would later be a divisor in readMidi's range checks.
                    if (tempo == 0)
                        return fail(MidiResult::badEvent,
                                    format("track %lld: set-tempo event at byte %lld has a tempo "
                                           "of 0",
                                           trackNo, statusOffset));
                    // Kept apart from the events, so meta events do not appear in the song's list.
                    tempos.push_back({tick, tempo});
                } else if (type == 0x2F) {
                    // The delta before this event is already in tick, so silence written ahead of
                    // the end of the track counts towards its length.
                    break; // end of track: anything after it in the chunk is padding
                }
                continue;
            }
            if (first == 0xF0 || first == 0xF7) {
                // System exclusive (or an escaped packet): length, data; skipped.
                std::uint32_t length;
                if (c.vlq(length) <= 0 || !c.skip(length))
                    return fail(MidiResult::truncated,
                                format("track %lld: a system-exclusive event at byte %lld runs "
                                       "past the end of its track",
                                       trackNo, statusOffset));
                // System-exclusive events cancel running status as well, so the next channel
                // message must bring its own status byte.
                running = 0;
                continue;
            }
            std::uint8_t status;
            std::uint8_t data1;
            if (first & 0x80) {
                // F0, F7 and FF were dealt with above; what remains from F1 to FE has no place in
                // a file.
                if (first >= 0xF0)
                    return fail(MidiResult::badEvent,
                                format("track %lld has status byte 0x%llX at byte %lld, which a "
                                       "MIDI file cannot hold",
                                       trackNo, first, statusOffset));
                status = first;
                // Later events may leave out an equal status byte. After 90 3C 40, the bytes 00 3E
                // 40 are a delta of 0 and another 0x90 event with data 3E 40.
                running = first;
                if (!c.byte(data1))
                    return fail(MidiResult::truncated,
                                format("track %lld is cut short inside an event at byte %lld",
                                       trackNo, statusOffset));
            } else {
                if (running == 0)
                    return fail(MidiResult::badEvent,
                                format("track %lld has a data byte with no status before it at "
                                       "byte %lld",
                                       trackNo, statusOffset));
                status = running;
                // With running status the byte just read is already the first data byte, so no
                // other is fetched for it.
                data1 = first;
            }
            MidiEvent e;
            e.tick = tick;
            e.status = status;
            e.data1 = data1;
            // The header can announce up to 65535 tracks but the value is stored in one byte, so
            // track index 255 and those above it share the number 255.
            e.track = static_cast<std::uint8_t>(std::min(track, 255));
            // Some messages have a single data byte; the second is read only if the status calls
            // for it.
            if (e.dataLength() == 2 && !c.byte(e.data2))
                return fail(MidiResult::truncated,
                            format("track %lld is cut short inside an event at byte %lld", trackNo,
                                   statusOffset));
            // Data bytes have seven bits. Joining both with OR lets one test find a set high bit
            // in either.
            if ((e.data1 | e.data2) & 0x80)
                return fail(MidiResult::badEvent,
                            format("track %lld: the event at byte %lld has a data byte above 127",
                                   trackNo, statusOffset));
            events.push_back(e);
        }
        // Either the tick of the end-of-track event or, without one, that of the last event in the
        // chunk.
        endTick = tick;
        return MidiResult::ok;
    }
};

} // namespace

std::int64_t MidiSong::sampleAt(std::int64_t time, std::int64_t sampleRate) const
{
    // Split so that neither product leaves 64 bits: whole seconds, then the remainder.
    const std::int64_t whole = time / unitsPerSecond;
    // Adding half a unit count before the division rounds to the nearest sample. With 480 ticks
    // per quarter a second has 480000000 units; a time of 240000000 at 44100 Hz has whole 0 and
    // gives sample 22050.
    const std::int64_t rest = time % unitsPerSecond;
    return whole * sampleRate + (rest * sampleRate + unitsPerSecond / 2) / unitsPerSecond;
}

std::uint16_t MidiSong::channelsWithNotes() const
{
    // Bit n stands for channel n, counted from 0; channels 0 and 9 give 0x0201.
    std::uint16_t mask = 0;
    for (const MidiEvent& e : events)
        if (e.isNoteOn()) mask |= static_cast<std::uint16_t>(1u << e.channel());
    return mask;
}

std::uint16_t MidiSong::channelsUsed() const
{
    std::uint16_t mask = 0;
    for (const MidiEvent& e : events)
        mask |= static_cast<std::uint16_t>(1u << e.channel());
    return mask;
}

MidiResult readMidi(const std::uint8_t* data, std::size_t size, MidiSong& song,
                    std::string& message)
{
    // Starts from an empty song, so nothing from an earlier use of the same object survives.
    song = MidiSong{};
    message.clear();
    auto fail = [&](MidiResult code, std::string text) {
        // Clears the song again, so a caller never sees the tracks that were read before the
        // failure.
        song = MidiSong{};
        message = std::move(text);
        return code;
    };
    // The size test comes first, as the identifier and the length field behind it take eight
    // bytes.
    if (data == nullptr || size < 8 ||
        std::string_view(reinterpret_cast<const char*>(data), 4) != "MThd")
        return fail(MidiResult::notMidi, "not a Standard MIDI File (no MThd header)");
    const std::uint32_t headerLength = readBigEndian(data + 4, 4);
    if (headerLength < 6)
        return fail(
            MidiResult::badHeader,
            format("the MThd header is %lld bytes long; it needs at least 6", headerLength));
    // Together with the minimum of 6 this guarantees the fields at bytes 8 to 13 that are read
    // next.
    if (headerLength > size - 8)
        return fail(MidiResult::truncated, "the file is cut short inside its MThd header");
    const int formatNumber = static_cast<int>(readBigEndian(data + 8, 2));
    const int announcedTracks = static_cast<int>(readBigEndian(data + 10, 2));
    const std::uint32_t division = readBigEndian(data + 12, 2);
    if (formatNumber == 2)
        return fail(MidiResult::unsupportedFormat,
                    "MIDI file format 2 (independent sequences) is not supported; only formats "
                    "0 and 1 can be rendered");
    if (formatNumber > 2)
        return fail(MidiResult::unsupportedFormat,
                    format("unknown MIDI file format %lld; only formats 0 and 1 can be rendered",
                           formatNumber));
    if (announcedTracks == 0)
        return fail(MidiResult::badHeader, "the MIDI file header announces no tracks");

    if (division & 0x8000) {
        // The upper byte holds the frame rate as a negative signed number: 0xE7 is -25 and means
        // 25 frames per second.
        const int fps = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const int perFrame = static_cast<int>(division & 0xFF);
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
            return fail(MidiResult::badDivision,
                        format("SMPTE division with %lld frames per second; only 24, 25, 29 and "
                               "30 exist",
                               fps));
        if (perFrame == 0)
            return fail(MidiResult::badDivision, "SMPTE division with 0 ticks per frame");
        song.smpteFramesPerSecond = fps;
        // At 25 frames of 40 ticks a second has 1000 units and a tick is one of them. At 29 frames
        // of 40 ticks it has 1200000 units and a tick takes 1001, about 1198.8 ticks a second, so
        // no fraction is lost.
        song.ticksPerFrame = perFrame;
        // 29 stands for 29.97 frames per second (30000/1001): a tick is 1001 units of
        // 1/(30000 * ticksPerFrame) second.
        song.unitsPerSecond = (fps == 29) ? std::int64_t{30000} * perFrame
                                          : static_cast<std::int64_t>(fps) * perFrame;
    } else {
        if (division == 0)
            return fail(MidiResult::badDivision, "the MIDI file has 0 ticks per quarter note");
        song.ticksPerQuarter = static_cast<int>(division);
        // One unit is a microsecond divided by the ticks per quarter, so a tick lasts exactly as
        // many units as the tempo has microseconds per quarter. No division is needed and no
        // rounding error builds up.
        song.unitsPerSecond = kMicrosecondsPerSecond * song.ticksPerQuarter;
    }
    song.format = formatNumber;

    std::vector<TempoChange> tempos;
    // Uses the announced length, so a header longer than six bytes is stepped over whole.
    std::size_t pos = 8 + headerLength;
    int tracksRead = 0;
    // Only MTrk chunks count. Reading stops at the announced number, and bytes after the last of
    // them are not looked at.
    while (tracksRead < announcedTracks) {
        // pos never passes size, because each chunk's length is checked before it is added; the
        // subtraction therefore cannot wrap.
        if (size - pos < 8) {
            // Ending exactly between two chunks means that tracks are missing; a few stray bytes
            // mean a chunk header was cut.
            if (pos == size)
                return fail(MidiResult::missingTracks,
                            format("the header announces %lld tracks but the file holds %lld",
                                   announcedTracks, tracksRead));
            return fail(MidiResult::truncated,
                        format("the file is cut short inside a chunk header at byte %lld",
                               static_cast<long long>(pos)));
        }
        const std::string_view id(reinterpret_cast<const char*>(data + pos), 4);
        const std::uint32_t length = readBigEndian(data + pos + 4, 4);
        const std::size_t body = pos + 8;
        if (length > size - body) {
            if (id == "MTrk")
                return fail(
                    MidiResult::truncated,
                    format("track %lld is cut short: its chunk announces %lld bytes",
                           tracksRead + 1, length) +
                        format(" but only %lld remain", static_cast<long long>(size - body)));
            return fail(MidiResult::truncated,
                        format("a chunk at byte %lld runs past the end of the file",
                               static_cast<long long>(pos)));
        }
        if (id == "MTrk") {
            // The cursor covers this chunk's body alone, so a damaged event cannot read on into
            // the next chunk.
            Cursor cursor(data + body, length, body);
            TrackReader reader{song.events, tempos, message, tracksRead};
            std::int64_t endTick = 0;
            const MidiResult r = reader.read(cursor, endTick);
            if (r != MidiResult::ok) {
                // The reader has put its text into message, which fail overwrites, so the text is
                // taken out first.
                std::string text = std::move(message);
                return fail(r, std::move(text));
            }
            // The song lasts as long as its longest track.
            song.endTick = std::max(song.endTick, endTick);
            ++tracksRead;
        }
        // Chunks of other types are skipped, as readers of this format must.
        pos = body + length;
    }
    song.trackCount = tracksRead;

    // Every track merged in time order; a stable sort keeps track order, then file order, at
    // equal ticks.
    std::stable_sort(song.events.begin(), song.events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    // Stable here too: of two changes at the same tick, the one read later comes later and so
    // takes effect.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    song.tempoChanges = static_cast<int>(tempos.size());

    // The longest permitted song in units. Tick counts are compared with it by division, before
    // they are multiplied.
    const std::int64_t maxUnits = kMaxSongSeconds * song.unitsPerSecond;
    const std::int64_t unitsPerTick = (song.smpteFramesPerSecond == 29) ? 1001 : 1;
    if (song.ticksPerQuarter == 0) {
        // SMPTE: time is a fixed rate of ticks; set-tempo events do not apply.
        if (song.endTick > maxUnits / unitsPerTick)
            return fail(MidiResult::tooLong,
                        format("the song is longer than %lld hours", kMaxSongSeconds / 3600));
        for (MidiEvent& e : song.events)
            e.time = e.tick * unitsPerTick;
        song.endTime = song.endTick * unitsPerTick;
        return MidiResult::ok;
    }

    // Metrical time: walk events and tempo changes together, adding up microseconds-per-quarter
    // times ticks (the unit already carries the division).
    std::int64_t tempo = kDefaultTempo;
    // The tick and time at which the current tempo began. timeAt moves them forward and never
    // back, so it has to be called with ticks in ascending order.
    std::int64_t segmentTick = 0;
    std::int64_t segmentTime = 0;
    std::size_t nextTempo = 0;
    auto timeAt = [&](std::int64_t tick, std::int64_t& out) {
        // Closes each tempo segment that ends at or before tick. With 480 ticks per quarter and a
        // change to 250000 at tick 480, tick 960 lies at 480 * 500000 + 480 * 250000 = 360000000
        // units, or 0.75 seconds.
        while (nextTempo < tempos.size() && tempos[nextTempo].tick <= tick) {
            const std::int64_t ticks = tempos[nextTempo].tick - segmentTick;
            // Divides the room left by the tempo, so the product below is known to fit before it
            // is formed. segmentTime stays within maxUnits, which keeps that room from going
            // negative.
            if (ticks > (maxUnits - segmentTime) / tempo) return false;
            segmentTime += ticks * tempo;
            segmentTick = tempos[nextTempo].tick;
            tempo = tempos[nextTempo].microsecondsPerQuarter;
            ++nextTempo;
        }
        const std::int64_t ticks = tick - segmentTick;
        if (ticks > (maxUnits - segmentTime) / tempo) return false;
        out = segmentTime + ticks * tempo;
        return true;
    };
    // The events are sorted by tick, which gives timeAt the ascending order it needs.
    for (MidiEvent& e : song.events)
        if (!timeAt(e.tick, e.time))
            return fail(MidiResult::tooLong,
                        format("the song is longer than %lld hours", kMaxSongSeconds / 3600));
    // Comes last because endTick is at least as large as the tick of every event.
    if (!timeAt(song.endTick, song.endTime))
        return fail(MidiResult::tooLong,
                    format("the song is longer than %lld hours", kMaxSongSeconds / 3600));
    return MidiResult::ok;
}

MidiResult loadMidiFile(const std::string& path, MidiSong& song, std::string& message)
{
    song = MidiSong{};
    std::error_code ec;
    // Tested first because some systems let a stream open a directory. With the error code
    // argument a failed lookup does not throw; it counts as no directory, and opening the file
    // then decides.
    if (std::filesystem::is_directory(path, ec)) {
        message = "cannot read MIDI file " + path + ": it is a directory";
        return MidiResult::openFailed;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message = "cannot open MIDI file " + path;
        return MidiResult::openFailed;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) {
        message = "cannot read MIDI file " + path;
        return MidiResult::openFailed;
    }
    // An empty file gives a size of 0, which readMidi refuses as not being MIDI.
    const MidiResult r = readMidi(bytes.data(), bytes.size(), song, message);
    // readMidi knows only bytes, so the path is added here. On success message stays empty.
    if (r != MidiResult::ok) message = path + ": " + message;
    return r;
}

} // namespace kv9::render
