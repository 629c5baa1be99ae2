// The whole plug-in restoring hostile chunks through effSetChunk: random bytes in blocks of
// every accepted size (and of any other size), then a saved chunk and a block of sound. Nothing
// may crash, read outside a block or a table, or produce a sample that is not finite.
//
// Input: byte 0 chooses the block size (0 to 5: the sizes of versions 0 to 5, anything else:
// the rest of the input as it is), byte 1 bit 0 writes the matching version field; the rest
// fills the block, repeated as needed. A stored path always points into a folder that does not
// exist, so a restore never opens a file of the machine; the locate dialog answers cancel.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Dialogs.h"
#include "plugin/SoundFontPlugin.h"
#include "plugin/StateChunk.h"
#include "vst/Vst2.h"

namespace {

using namespace kv9;

class CancelDialogs : public platform::DialogHandler {
public:
    int openFile(const platform::OpenFileRequest&, char*, std::size_t) override { return -1; }
    platform::MessageAnswer message(const platform::MessageRequest&) override
    {
        return platform::MessageAnswer::ok;
    }
};

vst::intptr hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float)
{
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Where each version keeps the SoundFont path.
constexpr int kPathOffsetOfVersion[kChunkVersionCount] = {96, 96, 96, 112, 48, 152};
constexpr char kMissingFolder[] = "kv9-fuzz-missing-folder/";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CancelDialogs dialogs;
    static bool installed = (platform::setDialogHandler(&dialogs), true);
    (void)installed;
    if (size < 2) return 0;

    const int choice = data[0];
    const bool matchVersion = (data[1] & 1) != 0;
    const std::uint8_t* body = data + 2;
    const std::size_t bodySize = size - 2;
    std::vector<std::uint8_t> block;
    if (choice < kChunkVersionCount) {
        block.resize(static_cast<std::size_t>(kChunkSizeOfVersion[choice]));
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = bodySize > 0 ? body[i % bodySize] : 0;
    } else {
        block.assign(body, body + bodySize);
    }
    for (int version = 0; version < kChunkVersionCount; ++version) {
        if (block.size() != static_cast<std::size_t>(kChunkSizeOfVersion[version])) continue;
        if (matchVersion) {
            const std::int32_t v = version;
            std::memcpy(block.data(), &v, 4);
        }
        std::memcpy(block.data() + kPathOffsetOfVersion[version], kMissingFolder,
                    sizeof kMissingFolder - 1);
    }

    auto plugin = std::make_unique<SoundFontPlugin>(hostCallback, EngineSettings{});
    if (plugin->constructionFailed) __builtin_trap();
    vst::AEffect* effect = plugin->getAeffect();
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, vst::effSetBlockSize, 0, 64, nullptr, 0.0f);
    // Restored once while suspended and once while processing.
    const vst::intptr taken = effect->dispatcher(
        effect, vst::effSetChunk, 0, static_cast<vst::intptr>(block.size()), block.data(), 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effSetChunk, 0, static_cast<vst::intptr>(block.size()),
                       block.data(), 0.0f);

    void* saved = nullptr;
    const vst::intptr savedSize = effect->dispatcher(effect, vst::effGetChunk, 0, 0, &saved, 0.0f);
    if (savedSize != 560 || saved == nullptr) __builtin_trap();
    // A chunk the plug-in saved is always taken back.
    std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(saved),
                                   static_cast<std::uint8_t*>(saved) + savedSize);
    if (effect->dispatcher(effect, vst::effSetChunk, 0, savedSize, copy.data(), 0.0f) != 560)
        __builtin_trap();
    if (taken != 0 && taken != static_cast<vst::intptr>(block.size())) __builtin_trap();

    char text[kParameterTextSize + 8];
    for (int i = 0; i < kParameterCount; ++i) {
        effect->dispatcher(effect, vst::effGetParamDisplay, i, 0, text, 0.0f);
        if (std::strlen(text) >= kParameterTextSize) __builtin_trap();
    }

    vst::VstMidiEvent note{};
    note.type = vst::kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    vst::VstEvents events{1, 0, {reinterpret_cast<vst::VstEvent*>(&note), nullptr}};
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, &events, 0.0f);
    float left[64], right[64];
    float* outputs[2] = {left, right};
    effect->processReplacing(effect, nullptr, outputs, 64);
    for (int i = 0; i < 64; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) __builtin_trap();
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    return 0;
}
