// A probe instrument for testing kv9-render's host side without the real plug-in. It shows the
// host the same face as kv-9 (unique ID, 112 parameters, the 560-byte version 5 state chunk
// with the bank path and file switch, the type, bank and program parameters), and instead of
// sound it writes one impulse per message at the exact sample the message arrived:
//   left  +key/128 for a note-on, -key/128 for a note-off (or a note-on of velocity 0);
//   right +(program + 1)/256 at each note-on, negated on a drum part (type parameter >= 0.25),
//         plus 1/1024 per connected output pin the host reported at the last block.
// A note-on of key 0 is a ringer instead: it holds a level of 1/4 on the left for velocity x 441
// samples, note-off or not, so that the host's tail handling can be seen.
// A bank "loads" when its file starts with a RIFF sfbk header whose length covers the file.
// Setting parameter 109, 110 or 111 to 1 throws (an int, std::bad_alloc, std::runtime_error):
// a misbehaving plug-in, for the host's last line of defence.
#include "vst/Vst2.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

using namespace vst;

constexpr int kParams = 112;
constexpr int kChunkBytes = 560;
constexpr int kPathOffset = 152;
constexpr int kFileOffset = 412;

struct Probe {
    AEffect effect{};
    audioMasterCallback host = nullptr;
    float values[kParams] = {};
    std::uint8_t chunk[kChunkBytes] = {};
    char path[260] = {};
    int program = 0;
    std::vector<VstMidiEvent> queue;
    bool resumed = false;
    int ringLeft = 0; // samples the ringer still sounds
    int ringFrom = 0; // where it starts in the current block
    double sampleRate = 0;
    intptr hostVersion = 0;
};

Probe* self(AEffect* e)
{
    return static_cast<Probe*>(e->object);
}

const char* nameOf(int index)
{
    switch (index) {
    case 0:
        return "poly";
    case 19:
        return "file #0";
    case 83:
        return "vol #0";
    case 86:
        return "type #0";
    case 87:
        return "bank #0";
    case 89:
        return "prg #0";
    case 101:
        return "sustain #0";
    case 105:
        return "sustain #0";
    default:
        return "";
    }
}

bool looksLikeBank(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    unsigned char header[12] = {};
    const bool whole = std::fread(header, 1, 12, f) == 12;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    // The RIFF length must cover the file exactly, as in a bank that is not cut short.
    const long riffLength =
        header[4] | (header[5] << 8) | (header[6] << 16) | (long{header[7]} << 24);
    return whole && std::memcmp(header, "RIFF", 4) == 0 &&
           std::memcmp(header + 8, "sfbk", 4) == 0 && riffLength + 8 == size;
}

void writeFloat(std::uint8_t* p, float v)
{
    std::memcpy(p, &v, 4);
}
float readFloat(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

void buildChunk(Probe* p)
{
    std::memset(p->chunk, 0, sizeof p->chunk);
    const std::int32_t version = 5;
    std::memcpy(p->chunk, &version, 4);
    std::memcpy(p->chunk + kPathOffset, p->path, sizeof p->path);
    writeFloat(p->chunk + kFileOffset, p->values[19]);
    // The rest of the parameters in a private order, enough for a round trip.
    for (int i = 80; i < kParams; ++i)
        writeFloat(p->chunk + 416 + (i - 80) * 4, p->values[i]);
    writeFloat(p->chunk + 132, p->values[0]);
}

void setParameter(AEffect* e, int32 index, float value)
{
    Probe* p = self(e);
    if (value >= 1.0f) {
        if (index == 109) throw 109;
        if (index == 110) throw std::bad_alloc();
        if (index == 111) throw std::runtime_error("the probe throws on purpose");
    }
    if (index < 0 || index >= kParams || nameOf(index)[0] == '\0') return;
    p->values[index] = value;
    if (index == 89) p->program = static_cast<int>(value * 127.0f + 0.5f);
    if (index == 19 && value >= 1.0f && !looksLikeBank(p->path)) p->values[19] = 0.0f;
}

float getParameter(AEffect* e, int32 index)
{
    return (index >= 0 && index < kParams) ? self(e)->values[index] : 0.0f;
}

void render(AEffect* e, float** outputs, int32 frames, bool replace)
{
    Probe* p = self(e);
    float* out[2] = {outputs[0], outputs[1]};
    float pins = 0.0f;
    for (int i = 0; i < 2; ++i)
        if (p->host(e, audioMasterPinConnected, i, 1, nullptr, 0.0f) == 0) pins += 1.0f;
    if (replace)
        for (int c = 0; c < 2; ++c)
            std::memset(out[c], 0, sizeof(float) * frames);
    for (const VstMidiEvent& m : p->queue) {
        int at = m.deltaFrames;
        if (at < 0 || at >= frames) at = 0; // such an event would be the host's fault
        const int kind = static_cast<unsigned char>(m.midiData[0]) & 0xF0;
        const int key = static_cast<unsigned char>(m.midiData[1]);
        const int velocity = static_cast<unsigned char>(m.midiData[2]);
        if (kind == 0xC0) p->program = key;
        if (kind == 0x90 && key == 0) {
            if (velocity > 0) {
                p->ringLeft = velocity * 441;
                p->ringFrom = at;
            }
        } else if (kind == 0x90 && velocity > 0) {
            out[0][at] += key / 128.0f;
            const float programMark = (p->program + 1) / 256.0f;
            out[1][at] += (p->values[86] >= 0.25f ? -programMark : programMark) + pins / 1024.0f;
        } else if ((kind == 0x80 || kind == 0x90) && key != 0) {
            out[0][at] -= key / 128.0f;
        }
    }
    p->queue.clear();
    for (int i = p->ringFrom; i < frames && p->ringLeft > 0; ++i, --p->ringLeft)
        out[0][i] += 0.25f;
    p->ringFrom = 0;
}

void processReplacing(AEffect* e, float**, float** outputs, int32 frames)
{
    render(e, outputs, frames, true);
}

void processAccumulating(AEffect* e, float**, float** outputs, int32 frames)
{
    render(e, outputs, frames, false);
}

void copy(void* ptr, const char* text)
{
    std::strcpy(static_cast<char*>(ptr), text);
}

intptr dispatcher(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    Probe* p = self(e);
    switch (opcode) {
    case effClose:
        delete p;
        return 0;
    case effSetSampleRate:
        p->sampleRate = opt;
        return 0;
    case effMainsChanged:
        p->resumed = value != 0;
        if (p->resumed) p->host(e, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
        return 0;
    case effGetParamName:
        copy(ptr, (index >= 0 && index < kParams) ? nameOf(index) : "");
        return 0;
    case effGetParamDisplay: {
        char text[32] = "";
        if (index >= 0 && index < kParams && nameOf(index)[0] != '\0')
            std::snprintf(text, sizeof text, "%d",
                          static_cast<int>(p->values[index] * 127.0f + 0.5f));
        copy(ptr, text);
        return 0;
    }
    case effGetParamLabel:
        copy(ptr, "");
        return 0;
    case effGetEffectName:
    case effGetProductString:
        copy(ptr, "kv-9 probe");
        return 1;
    case effGetVendorString:
        copy(ptr, "velumra");
        return 1;
    case effGetVendorVersion:
        return 1;
    case effGetVstVersion:
        return 2400;
    case effGetChunk:
        buildChunk(p);
        *static_cast<void**>(ptr) = p->chunk;
        return kChunkBytes;
    case effSetChunk: {
        if (value != kChunkBytes) return 0;
        const auto* c = static_cast<const std::uint8_t*>(ptr);
        std::int32_t version;
        std::memcpy(&version, c, 4);
        if (version != 5) return 0;
        std::memcpy(p->path, c + kPathOffset, sizeof p->path);
        p->path[sizeof p->path - 1] = '\0';
        for (int i = 80; i < kParams; ++i)
            if (nameOf(i)[0] != '\0') setParameter(e, i, readFloat(c + 416 + (i - 80) * 4));
        setParameter(e, 0, readFloat(c + 132));
        setParameter(e, 19, readFloat(c + kFileOffset));
        return value;
    }
    case effProcessEvents: {
        const auto* list = static_cast<const VstEvents*>(ptr);
        for (int32 i = 0; i < list->numEvents; ++i)
            if (list->events[i]->type == kVstMidiType)
                p->queue.push_back(*reinterpret_cast<const VstMidiEvent*>(list->events[i]));
        return 1;
    }
    case effCanDo:
        return -1;
    default:
        return 0;
    }
}

AEffect* createProbe(audioMasterCallback host)
{
    if (host == nullptr) return nullptr;
    const intptr version = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    if (version == 0) return nullptr;
    Probe* p = new (std::nothrow) Probe;
    if (p == nullptr) return nullptr;
    p->host = host;
    p->hostVersion = version;
    p->queue.reserve(8192);
    AEffect& e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.process = processAccumulating;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = 1;
    e.numParams = kParams;
    e.numInputs = 0;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
    e.ioRatio = 1.0f;
    e.object = p;
    e.uniqueID = fourCC('k', 'v', '0', '9');
    e.version = 1;
    e.processReplacing = processReplacing;
    host(&e, audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
    // Defaults as kv-9 has them, where the probe shows them.
    p->values[83] = 100.0f / 127.0f;
    return &e;
}

} // namespace

// KV9_PROBE_ENTRY picks what the library exports: 1 VSTPluginMain, 2 only the old name main,
// 0 neither (a library that is no plug-in).
#if KV9_PROBE_ENTRY == 1
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    return createProbe(host);
}
#elif KV9_PROBE_ENTRY == 2
// A C++ function cannot be called main with this signature; the assembler name can.
extern "C" __attribute__((visibility("default"))) AEffect*
probeMain(audioMasterCallback host) __asm__("main");
extern "C" AEffect* probeMain(audioMasterCallback host)
{
    return createProbe(host);
}
#else
extern "C" __attribute__((visibility("default"))) int probeNothing()
{
    return 0;
}
#endif
