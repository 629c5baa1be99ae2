/*
 * Spreads numbered jobs over worker threads and the calling thread. start() publishes a round
 * under the mutex, workers and finish() both draw job numbers through takeJobs(), and finish()
 * sleeps until the last job has returned. The round's counters are shared, so one round must be
 * finished before the next starts.
 */
#include "PartThreads.h"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kv9::render {

PartThreads::PartThreads(int threads)
{
    for (int i = 1; i < threads; ++i)
        workers_.emplace_back([this] { workerLoop(); });
}

PartThreads::~PartThreads()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void PartThreads::takeJobs(std::unique_lock<std::mutex>& hold)
{
    while (next_ < count_) {
        const int job = next_++;
        const std::function<void(int)>& work = *work_;
        // Jobs run unlocked so that other threads can draw theirs. `work` stays valid meanwhile:
        // unfinished_ still counts this job, so finish() cannot return.
        hold.unlock();
        work(job);
        hold.lock();
        if (--unfinished_ == 0) done_.notify_one();
    }
}

void PartThreads::run(int count, const std::function<void(int)>& work)
{
    start(count, work);
    finish();
}

void PartThreads::start(int count, const std::function<void(int)>& work)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        work_ = &work;
        count_ = std::max(count, 0);
        next_ = 0;
        unfinished_ = count_;
        ++round_;
    }
    if (!workers_.empty() && count > 0) wake_.notify_all();
}

void PartThreads::finish()
{
    std::unique_lock<std::mutex> hold(mutex_);
    takeJobs(hold);
    done_.wait(hold, [this] { return unfinished_ == 0; });
    work_ = nullptr;
    count_ = 0;
}

void PartThreads::workerLoop()
{
    std::unique_lock<std::mutex> hold(mutex_);
    // A worker that gets here after start() has raised round_ sleeps through that round; its jobs
    // still get done, at the latest by finish().
    std::uint64_t seen = round_;
    for (;;) {
        wake_.wait(hold, [&] { return quit_ || round_ != seen; });
        if (quit_) return;
        seen = round_;
        takeJobs(hold);
    }
}

int defaultRenderThreads(int instances)
{
    // The cores this process may run on (a `taskset` or a container may allow fewer than the
    // machine has).
    int cores = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
#endif
    // hardware_concurrency() may report 0, hence the floor of 1.
    return std::max(1, std::min(instances, cores));
}

} // namespace kv9::render
