// The presets a SoundFont bank holds, read from its preset headers, so that kv9-render can say
// why a render came out silent (a bank and program the bank does not have).
#pragma once

#include "MidiFile.h"

#include <string>
#include <vector>

namespace kv9::render {

struct PresetNumber {
    int bank = 0;
    int program = 0;
    bool operator==(const PresetNumber&) const = default;
};

// The bank and program of every preset in the file, in the file's order. False when the file
// cannot be read or holds no readable preset headers (the plug-in says more about such a bank).
bool readBankPresets(const std::string& path, std::vector<PresetNumber>& presets);

// The presets a part on `channel` plays notes with, given the starting `bank` and `program`
// of the command line (-1: not given): it follows the song's bank selects (controller 0) and
// program changes. A drum part plays the kits of bank 128 and ignores bank selects.
std::vector<PresetNumber> presetsPlayed(const MidiSong& song, int channel, int bank, int program,
                                        bool drum);

} // namespace kv9::render
