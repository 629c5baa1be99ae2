// The state chunk the host saves and restores: the version 5 program block, and the four older
// block formats, which are converted step by step to version 5 when restored.
//
// A restored chunk is outside input. Its size picks the only version it may carry; every field
// is read at its fixed offset inside the given bytes, names and paths without a terminator are
// read to the end of their field and no further, and a refused chunk leaves the state untouched.
#pragma once

#include <cstdint>

#include "plugin/ProgramState.h"

namespace kv9 {

// Sizes of the accepted block formats, by version.
constexpr int kChunkSizeOfVersion[] = {376, 380, 432, 520, 460, 560};
constexpr int kChunkVersionCount = 6;

// Decodes `size` bytes at `data` into a version 5 block, converting an older format. Returns
// false, leaving `out` untouched, for null data, a size that is not one of the accepted ones,
// or a version field that does not match the size. Any thread; no allocation.
bool decodeChunk(const void* data, int size, ProgramBlock& out);

// Writes the version 5 block of `block` in its saved byte order (little-endian) into `bytes`,
// which must hold sizeof(ProgramBlock) bytes.
void encodeChunk(const ProgramBlock& block, std::uint8_t* bytes);

class StateChunk {
public:
    // Host thread (effGetChunk). Takes a consistent snapshot of the program state and hands its
    // bytes out through `data`; returns the byte count (560). The bytes stay valid and owned by
    // this object until the next getChunk or its destruction.
    int getChunk(const ProgramState& state, void** data);
    // Host thread. The same for a block the caller took (and adjusted) itself.
    int getChunk(const ProgramBlock& block, void** data);

    // Host thread (effSetChunk). Restores `size` bytes at `data` into `state`: returns `size`
    // when taken, 0 when refused (then nothing changed). The caller re-applies the program
    // (setProgram(0)) after a chunk was taken.
    static int setChunk(ProgramState& state, const void* data, int size);

private:
    alignas(8) std::uint8_t bytes_[sizeof(ProgramBlock)] = {};
};

} // namespace kv9
