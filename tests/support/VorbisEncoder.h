// Ogg Vorbis streams for SoundFont 3 fixtures, encoded with Debian's libvorbisenc (a test
// dependency only; the plug-in decodes with its own decoder). Where the library is missing (the
// Windows cross builds) haveVorbisEncoder() is false and encodeVorbis gives nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace kv9::test {

bool haveVorbisEncoder();

// One Ogg Vorbis stream of the channels given (all of one length), at rate Hz and the encoder's
// quality -0.1..1. The stream's serial number is fixed, so the same input gives the same bytes.
std::vector<std::uint8_t> encodeVorbis(const std::vector<std::vector<std::int16_t>>& channels,
                                       std::uint32_t rate, float quality = 0.6f);

} // namespace kv9::test
