// How far a bank load has come, and the switch that stops it. The thread that loads a bank puts
// its LoadProgress in place for the duration (Scope); the streams and the parser below report to
// it and look at its cancel switch between pieces of the file read, between chunks and between
// the samples of a compressed bank, so a load told to stop ends within one piece of work. Any
// thread may read the progress or cancel; only the loading thread reports.
#pragma once

#include <atomic>
#include <cstdint>

namespace kv9 {

class LoadProgress {
public:
    static constexpr int kWhole = 1000; // progress counts in thousandths of the load
    // The file's read takes the first half; parsing and decoding compressed samples the rest.
    static constexpr int kReadShare = 500;
    static constexpr int kDecodeEnd = 990;

    // Loading thread, before the load: no progress, not cancelled.
    void reset()
    {
        cancelled_.store(false, std::memory_order_seq_cst);
        permille_.store(0, std::memory_order_relaxed);
    }
    // Any thread: the load stops at its next check and fails with Result::cancelled.
    void cancel() { cancelled_.store(true, std::memory_order_seq_cst); }
    bool cancelled() const { return cancelled_.load(std::memory_order_seq_cst); }
    // Any thread: 0 to kWhole.
    int permille() const { return permille_.load(std::memory_order_relaxed); }

    // Loading thread: `done` of `total` of the stage that runs from `from` to `to` thousandths.
    // Progress never moves back.
    void report(int from, int to, std::uint64_t done, std::uint64_t total);

    // Loading thread: the load running on this thread, or null when none reports.
    static LoadProgress* current();
    // True when the load running on this thread was told to stop.
    static bool stopRequested()
    {
        const LoadProgress* p = current();
        return p != nullptr && p->cancelled();
    }
    // The stage's progress of the load running on this thread, if any.
    static void reportCurrent(int from, int to, std::uint64_t done, std::uint64_t total)
    {
        if (LoadProgress* p = current()) p->report(from, to, done, total);
    }

    // Puts `progress` in place for the loading thread until the scope ends.
    class Scope {
    public:
        explicit Scope(LoadProgress* progress);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        LoadProgress* outer_;
    };

    // Tests: called on the loading thread after every report, with the progress reported.
    using Observer = void (*)(LoadProgress& progress);
    static void setObserver(Observer observer);

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<int> permille_{0};
};

} // namespace kv9
