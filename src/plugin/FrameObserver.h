// What a test build of the plug-in module may watch of the frame's work: each render slice, each
// message handed to the engine and each application of the parameters, in the order they happen.
// The plug-in a host loads installs none; the frame then skips each point on one test of a null
// pointer. The observer is installed once, while its module loads and before any frame exists,
// and stays for the life of the process: the frame reads it on the audio thread without a lock.
#pragma once

#include "midi/MidiMessage.h"

namespace kv9 {

class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    // Audio thread: the frame is about to render `frames` samples from `position` of the block,
    // replacing or adding; `outputs` holds `count` pointers, null for an output without a buffer.
    virtual void rendering(bool replacing, int position, int frames, float* const* outputs,
                           int count) = 0;
    // Audio thread: `message` is handed to the engine at `position` of the block.
    virtual void handingOn(int position, const MidiMessage& message) = 0;
    // The thread that applies (audio at a block's end, host while stopped): the parameters are
    // applied at `position` of the block, -1 outside one, with the frame's applying flag as given.
    virtual void applying(int position, int applyingFlag) = 0;
};

// Module load only (a static initialiser): the observer of every frame of this process.
void installFrameObserver(FrameObserver* observer);

} // namespace kv9
