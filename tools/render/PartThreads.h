// The threads kv9-render renders its instances on. Each block, every instance renders into its
// own buffers on whichever thread takes it; the caller then mixes them in a fixed order, so the
// output never depends on how many threads there were or which one rendered what.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kv9::render {

class PartThreads {
public:
    // `threads` counts the calling thread: 1 starts no thread and runs everything in run().
    explicit PartThreads(int threads);
    ~PartThreads();
    PartThreads(const PartThreads&) = delete;
    PartThreads& operator=(const PartThreads&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls work(i) once for every i in [0, count), spread over the threads, and returns when
    // every call has returned. The caller's thread takes its share too.
    void run(int count, const std::function<void(int)>& work);
    // The same in two steps, so the caller can do other work meanwhile: start() hands the jobs
    // to the other threads and returns at once (`work` must live until finish() returns);
    // finish() takes the jobs still left on the caller's thread and waits for the rest.
    void start(int count, const std::function<void(int)>& work);
    void finish();

private:
    void workerLoop();
    // Takes and does jobs of the current round until none is left; `hold` is locked on entry
    // and on return.
    void takeJobs(std::unique_lock<std::mutex>& hold);

    std::mutex mutex_;
    std::condition_variable wake_; // a new round, or quitting
    std::condition_variable done_; // the round's last job finished
    std::uint64_t round_ = 0;
    int count_ = 0;
    int next_ = 0;
    int unfinished_ = 0;
    const std::function<void(int)>* work_ = nullptr;
    bool quit_ = false;
    std::vector<std::thread> workers_;
};

// The threads a render uses when the user names none: one per core, at most one per instance.
int defaultRenderThreads(int instances);

} // namespace kv9::render
