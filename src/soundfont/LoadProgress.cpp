/*
 * Keeps a per-thread pointer to the running load, which nested scopes set and restore, and turns
 * each stage's counts into thousandths of the whole.
 */
#include "soundfont/LoadProgress.h"

#include <algorithm>

namespace kv9 {

namespace {
thread_local LoadProgress* currentLoad = nullptr;
std::atomic<LoadProgress::Observer> observer{nullptr};
} // namespace

void LoadProgress::report(int from, int to, std::uint64_t done, std::uint64_t total)
{
    // A zero total counts as a finished stage and gives `to`; 1 of 4 over 0 to 500 gives 125.
    const std::uint64_t part = total == 0 ? 1 : std::min(done, total);
    const std::uint64_t whole = total == 0 ? 1 : total;
    const int at = from + static_cast<int>(static_cast<std::uint64_t>(to - from) * part / whole);
    const int clamped = std::clamp(at, 0, kWhole);
    // Separate load and store suffice because only the loading thread writes here.
    if (clamped > permille_.load(std::memory_order_relaxed))
        permille_.store(clamped, std::memory_order_relaxed);
    if (const Observer o = observer.load(std::memory_order_acquire)) o(*this);
}

LoadProgress* LoadProgress::current()
{
    return currentLoad;
}

LoadProgress::Scope::Scope(LoadProgress* progress) : outer_(currentLoad)
{
    currentLoad = progress;
}

LoadProgress::Scope::~Scope()
{
    // Nested scopes must end in reverse order, on the thread that opened them.
    currentLoad = outer_;
}

void LoadProgress::setObserver(Observer o)
{
    observer.store(o, std::memory_order_release);
}

} // namespace kv9
