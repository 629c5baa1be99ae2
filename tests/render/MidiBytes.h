// Builds Standard MIDI File images byte by byte for the render tests: a header, track chunks
// and the variable-length numbers inside them, so each case shows its whole file inline.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kv9::test {

using Bytes = std::vector<std::uint8_t>;

inline void appendVlq(Bytes& out, std::uint32_t value)
{
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1)
        out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

inline void appendBigEndian(Bytes& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Track body under construction: each call appends one event with its delta time.
class TrackBytes {
public:
    TrackBytes& event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes)
    {
        appendVlq(body_, delta);
        body_.insert(body_.end(), bytes);
        return *this;
    }
    TrackBytes& tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter)
    {
        appendVlq(body_, delta);
        body_.insert(body_.end(), {0xFF, 0x51, 0x03});
        appendBigEndian(body_, microsecondsPerQuarter, 3);
        return *this;
    }
    TrackBytes& end(std::uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }
    TrackBytes& raw(std::initializer_list<std::uint8_t> bytes)
    {
        body_.insert(body_.end(), bytes);
        return *this;
    }
    const Bytes& body() const { return body_; }

private:
    Bytes body_;
};

inline Bytes chunk(const char* id, const Bytes& body)
{
    Bytes out(id, id + 4);
    appendBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A whole file: the header (format, track count as given, division word) and the tracks.
inline Bytes midiFile(int format, std::uint16_t division, const std::vector<TrackBytes>& tracks,
                      int announcedTracks = -1)
{
    Bytes header;
    appendBigEndian(header, static_cast<std::uint32_t>(format), 2);
    appendBigEndian(header,
                    static_cast<std::uint32_t>(announcedTracks < 0 ? static_cast<int>(tracks.size())
                                                                   : announcedTracks),
                    2);
    appendBigEndian(header, division, 2);
    Bytes out = chunk("MThd", header);
    for (const TrackBytes& t : tracks) {
        Bytes c = chunk("MTrk", t.body());
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// SMPTE division word: negative frame rate in the high byte, ticks per frame in the low byte.
inline std::uint16_t smpteDivision(int framesPerSecond, int ticksPerFrame)
{
    return static_cast<std::uint16_t>(((256 - framesPerSecond) << 8) | ticksPerFrame);
}

} // namespace kv9::test
