// Hostile state chunks: whatever bytes a host hands back, restoring them never reads outside the
// block, leaves names and paths terminated inside their fields, and no stored value can drive a
// translation outside its range. Each input is tried as it stands and as a block of every
// accepted size (padded or cut, with the version field set to match).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin/Parameters.h"
#include "plugin/ProgramState.h"
#include "plugin/StateChunk.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

void check(const kv9::ProgramState& state)
{
    require(strnlen(state.name(), kv9::kProgramStateNameSize) < kv9::kProgramStateNameSize);
    require(strnlen(state.path(0), kv9::kPathLength) < kv9::kPathLength);
    for (int index = 0; index < kv9::kParameterCount; ++index) {
        const float v = state.value(index);
        char text[kv9::kParameterTextSize];
        kv9::parameterName(index, text);
        kv9::parameterDisplay(index, v, text);
        require(strnlen(text, sizeof text) < sizeof text);
        kv9::ControllerMessage messages[kv9::kMaxParameterMessages];
        const int n = kv9::parameterMessages(index, v, messages);
        require(n >= 0 && n <= kv9::kMaxParameterMessages);
        for (int i = 0; i < n; ++i)
            require(messages[i].controller < 128 && messages[i].value < 128);
        const int voices = kv9::polyphonyOf(v);
        require(voices >= 8 && voices <= kv9::kMaxVoices);
        require(kv9::rhythmMapOf(v) >= 0 && kv9::rhythmMapOf(v) <= 2);
        require(kv9::fineTuneOf(v) >= 0 && kv9::fineTuneOf(v) <= 16383);
        require(kv9::midiDataOf(v) >= 0 && kv9::midiDataOf(v) <= 127);
        kv9::oscillatorModeOf(v);
        kv9::ampModeOf(v);
        kv9::filterModeOf(v);
    }
    // What is saved again is accepted again and changes nothing.
    kv9::StateChunk chunk;
    void* data = nullptr;
    const int size = chunk.getChunk(state, &data);
    std::vector<std::uint8_t> saved(static_cast<const std::uint8_t*>(data),
                                    static_cast<const std::uint8_t*>(data) + size);
    kv9::ProgramState again;
    require(kv9::StateChunk::setChunk(again, saved.data(), size) == size);
    void* data2 = nullptr;
    require(chunk.getChunk(again, &data2) == size);
    require(std::memcmp(saved.data(), data2, static_cast<size_t>(size)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        // Exactly the bytes given, in a block of exactly their size.
        std::vector<std::uint8_t> exact(data, data + size);
        kv9::ProgramState state;
        state.setDefaults();
        const int taken =
            kv9::StateChunk::setChunk(state, exact.data(), static_cast<int>(exact.size()));
        require(taken == 0 || taken == static_cast<int>(size));
        check(state);
    }
    for (int version = 0; version < kv9::kChunkVersionCount; ++version) {
        const int blockSize = kv9::kChunkSizeOfVersion[version];
        std::vector<std::uint8_t> block(static_cast<size_t>(blockSize), 0);
        std::memcpy(block.data(), data, std::min(size, block.size()));
        block[0] = static_cast<std::uint8_t>(version);
        block[1] = block[2] = block[3] = 0;
        kv9::ProgramState state;
        require(kv9::StateChunk::setChunk(state, block.data(), blockSize) == blockSize);
        check(state);
    }
    return 0;
}
