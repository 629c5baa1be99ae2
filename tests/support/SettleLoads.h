// Waits for a plug-in's loader thread to settle: every restore and file change asked for so far
// has been carried out (its bank loaded and handed over, the values after it applied). A host
// gets that without waiting only when it renders offline; a test that restores and then renders
// in real time calls this in between, as a host's user waits for the bank to come in.
#pragma once

#include <chrono>
#include <thread>

namespace kv9::test {

// `settled()` tells whether the loader has settled. True once it has; false after half a
// minute, so a fault fails the test instead of hanging it.
template <class Settled> bool settleLoadsWhen(Settled&& settled)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
    while (!settled()) {
        if (Clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An object of this process that answers loadSettled() (the plug-in).
template <class Instrument> bool settleLoads(const Instrument& instrument)
{
    return settleLoadsWhen([&] { return instrument.loadSettled(); });
}

} // namespace kv9::test
