// The test build of the plug-in module (kv9_testhooks.so): the plug-in of kv9.so with a frame
// observer (plugin/FrameObserver.h) that records each render slice, each message the frame hands
// on and each parameter application into one log, and an allocation counter for the whole
// module that can be told to fail one allocation. The shipped kv9.so installs no observer.
//
// The test host finds the log through the exported kv9TestHookLog and reads it directly.
#pragma once

#include "midi/MidiMessage.h"
#include "vst/Vst2.h"

#include <cstdint>

namespace kv9 {
class MidiEngine;
}

namespace kv9::testhooks {

enum Kind : std::int32_t {
    kRenderAccumulate = 1,
    kRenderReplacing = 2,
    kMessage = 3,
    kApply = 4,
};

struct Entry {
    std::int32_t kind;
    std::int32_t position; // sample position in the block; -1 for an application outside one
    std::int32_t frames;   // render slices: samples rendered
    std::int32_t outputs;  // render slices: bit i set when output i received a buffer
    std::int32_t status;   // messages: status byte as handed on
    std::int32_t length;   // messages: data length
    std::int32_t data0;
    std::int32_t data1;
    std::int32_t applying; // applications: the frame's applying flag while it ran
    std::uint32_t fpuMode; // render slices: the floating-point control word while rendering
};

constexpr int kLogCapacity = 16384;

struct Log {
    std::int32_t count; // entries recorded
    std::int32_t lost;  // entries that found the log full
    Entry entries[kLogCapacity];
    // Allocations made through operator new inside the module.
    std::int64_t allocations; // every call so far
    std::int64_t live;        // not deleted yet
    std::int64_t failAt;      // the allocation number (counted from 1) that fails; 0 = none
};

} // namespace kv9::testhooks

extern "C" {
// The module's log.
kv9::testhooks::Log* kv9TestHookLog();
// The engine behind an effect record made by this module, or null.
kv9::MidiEngine* kv9TestHookEngine(vst::AEffect* record);
// The picture the editor's frame holds (what its window shows after an idle): pixels
// 0xAARRGGBB, rows top to bottom, *width x *height of them; null while the editor's window is
// closed. GUI thread.
const std::uint32_t* kv9TestHookEditorPixels(vst::AEffect* record, int* width, int* height);
}
