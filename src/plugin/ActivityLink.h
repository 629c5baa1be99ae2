// The part's way to the editor's activity display. The plug-in sets it once it has made its
// editor and clears it before that editor goes; the audio thread flashes through it without a
// lock and without waiting.
//
// The hand-over: a flash counts itself in `flashing` and then reads the display; clear stores
// null and then waits until `flashing` is 0. All four steps are sequentially consistent, so
// either the flash reads null, or clear sees it counted and waits for it to leave the display.
// After clear returns no flash is inside the old display and none can reach it: the display
// may be destroyed. Only the thread that clears waits (a handful of atomic operations).
#pragma once

#include <atomic>
#include <thread>

#include "editor/ActivityDisplay.h"

namespace kv9 {

class ActivityLink {
public:
    ActivityLink() = default;
    ActivityLink(const ActivityLink&) = delete;
    ActivityLink& operator=(const ActivityLink&) = delete;

    // Audio thread (any thread): part `part` received a message; the display, if any, is told.
    void flash(int part)
    {
        flashing.fetch_add(1, std::memory_order_seq_cst);
        if (ActivityDisplay* shown = display.load(std::memory_order_seq_cst))
            shown->flashActivity(part);
        flashing.fetch_sub(1, std::memory_order_release);
    }

    // Host thread, while no display is set: flashes reach `shown` from now on. It stays alive
    // until clear has returned.
    void set(ActivityDisplay* shown) { display.store(shown, std::memory_order_seq_cst); }

    // Host or GUI thread: no flash reaches the display any more, and none is inside it when
    // this returns.
    void clear()
    {
        display.store(nullptr, std::memory_order_seq_cst);
        waitForFlashes();
    }

private:
    void waitForFlashes() const
    {
        while (flashing.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }

    std::atomic<ActivityDisplay*> display{nullptr};
    std::atomic<int> flashing{0};
};

} // namespace kv9
