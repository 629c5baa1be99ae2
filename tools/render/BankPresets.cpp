#include "BankPresets.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kv9::render {

namespace {

constexpr std::uint32_t kPresetHeaderBytes = 38;

std::uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

unsigned le16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

class File {
public:
    explicit File(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {}
    ~File()
    {
        if (f_ != nullptr) std::fclose(f_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool read(long at, void* to, std::size_t bytes)
    {
        return f_ != nullptr && std::fseek(f_, at, SEEK_SET) == 0 &&
               std::fread(to, 1, bytes, f_) == bytes;
    }

private:
    std::FILE* f_;
};

// Finds the chunk `id` among the chunks from `at` to `end`; its data's place and size.
bool findChunk(File& file, long at, long end, const char* id, const char* listType, long& data,
               std::uint32_t& size)
{
    while (at + 8 <= end) {
        unsigned char header[12];
        if (!file.read(at, header, 8)) return false;
        const std::uint32_t bytes = le32(header + 4);
        if (static_cast<long long>(at) + 8 + bytes > end) return false;
        if (std::memcmp(header, id, 4) == 0) {
            if (listType == nullptr) {
                data = at + 8;
                size = bytes;
                return true;
            }
            if (bytes >= 4 && file.read(at + 8, header + 8, 4) &&
                std::memcmp(header + 8, listType, 4) == 0) {
                data = at + 12;
                size = bytes - 4;
                return true;
            }
        }
        at += 8 + static_cast<long>(bytes) + (bytes & 1);
    }
    return false;
}

} // namespace

bool readBankPresets(const std::string& path, std::vector<PresetNumber>& presets)
{
    presets.clear();
    File file(path);
    unsigned char riff[12];
    if (!file.read(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "sfbk", 4) != 0)
        return false;
    const long end = 8 + static_cast<long>(le32(riff + 4));
    long pdta = 0, phdr = 0;
    std::uint32_t pdtaSize = 0, phdrSize = 0;
    if (!findChunk(file, 12, end, "LIST", "pdta", pdta, pdtaSize)) return false;
    if (!findChunk(file, pdta, pdta + static_cast<long>(pdtaSize), "phdr", nullptr, phdr, phdrSize))
        return false;
    // The last record only ends the list.
    const std::uint32_t records = phdrSize / kPresetHeaderBytes;
    for (std::uint32_t i = 0; i + 1 < records; ++i) {
        unsigned char record[kPresetHeaderBytes];
        if (!file.read(phdr + static_cast<long>(i * kPresetHeaderBytes), record, sizeof record))
            return false;
        presets.push_back(
            PresetNumber{static_cast<int>(le16(record + 22)), static_cast<int>(le16(record + 20))});
    }
    return !presets.empty();
}

std::vector<PresetNumber> presetsPlayed(const MidiSong& song, int channel, int bank, int program,
                                        bool drum)
{
    // A part starts on program 0 of its first bank. A bank chosen by number waits for the next
    // program to be chosen, as a MIDI bank select does; choosing the program a part already
    // has through the parameter changes nothing, while a program change message always
    // selects.
    constexpr int kDrumBank = 128;
    PresetNumber now{drum ? kDrumBank : 0, 0};
    int nextBank = drum ? kDrumBank : std::max(bank, 0);
    if (program >= 0 && program != now.program) now = {nextBank, program};
    std::vector<PresetNumber> played;
    for (const MidiEvent& e : song.events) {
        if (e.channel() != channel) continue;
        if (e.kind() == 0xB0 && e.data1 == 0 && !drum) nextBank = e.data2;
        if (e.kind() == 0xC0) now = {nextBank, e.data1};
        if (e.isNoteOn() && std::find(played.begin(), played.end(), now) == played.end())
            played.push_back(now);
    }
    return played;
}

} // namespace kv9::render
