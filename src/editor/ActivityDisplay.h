// What an editor implements to show the part's MIDI activity. The plug-in hands its editor's
// display to the part's channel while that editor exists; an editor without one is not told.
#pragma once

namespace kv9 {

class ActivityDisplay {
public:
    // Audio thread: a message arrived for part `part`; the editor only records it, without
    // waiting, allocating or drawing.
    virtual void flashActivity(int part) = 0;

protected:
    ~ActivityDisplay() = default;
};

} // namespace kv9
