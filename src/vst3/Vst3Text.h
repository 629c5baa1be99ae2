// Texts across the VST 3 boundary: the plug-in's 8-bit texts into UTF-16 strings.
#pragma once

#include "vst3/Vst3.h"

namespace kv9 {

// Copies `source` into `target` (room for `capacity` units, terminator included), each byte a
// unit of its own: the plug-in's texts are ASCII, and a byte above 127 is taken as Latin-1.
inline void copyText(vst3::char16* target, const char* source, int capacity)
{
    if (target == nullptr || capacity <= 0) return;
    int i = 0;
    if (source != nullptr)
        for (; i < capacity - 1 && source[i] != 0; ++i)
            target[i] = static_cast<vst3::char16>(static_cast<unsigned char>(source[i]));
    target[i] = 0;
}

// Copies a terminated 8-bit text into a fixed field of `capacity` bytes, cut to fit.
inline void copyText(char* target, const char* source, int capacity)
{
    if (target == nullptr || capacity <= 0) return;
    int i = 0;
    if (source != nullptr)
        for (; i < capacity - 1 && source[i] != 0; ++i)
            target[i] = source[i];
    target[i] = 0;
}

} // namespace kv9
