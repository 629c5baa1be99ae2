// A small thread of the plug-in's own that carries out the bank loads the audio thread asks
// for. Hosts automate the file parameter by calling setParameter on their audio thread, where
// a bank may never be opened, parsed or freed; the plug-in records the wish there (one atomic
// store) and this thread loads the bank and hands it over through the bank exchange, as a load
// on any host thread does.
//
// The audio thread cannot wake a sleeping thread without a system call, so while processing
// runs the loader looks for a request every kBankLoaderPollMilliseconds; while processing is
// stopped it sleeps until woken (the host thread wakes it at resume). It is started by a host
// thread, and only by an instance that has a bank path to load (a scanner never starts it), and
// it is stopped and joined before the plug-in it serves is taken apart.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kv9 {

class BankLoader {
public:
    // Construction thread. `work` runs on the loader thread for each request; `polling` tells
    // whether requests may come from the audio thread now (processing runs).
    BankLoader(std::function<void()> work, const std::atomic<int>& polling);
    // Destruction thread: as stop().
    ~BankLoader();

    BankLoader(const BankLoader&) = delete;
    BankLoader& operator=(const BankLoader&) = delete;

    // Host thread. Starts the thread unless it runs; false when it cannot be started (the
    // caller then carries out requests itself, see takeRequest).
    bool start();
    // Host thread, before what `work` uses is destroyed: the thread finishes the work it is
    // doing, then ends and is joined. A request still waiting is dropped.
    void stop();
    // Any thread.
    bool running() const { return running_.load(std::memory_order_acquire); }
    // Any thread: the caller is the loader thread.
    bool onLoaderThread() const
    {
        return loaderThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

    // Any thread, the audio thread included: asks for `work` to run soon. One atomic store;
    // requests made before the work runs are carried out by one run.
    void request() { requested_.store(true, std::memory_order_release); }
    // Any thread, for tests: no request waits and none is being carried out.
    bool idle() const
    {
        return !busy_.load(std::memory_order_acquire) &&
               !requested_.load(std::memory_order_acquire);
    }
    // Host thread: the thread looks for requests at once (after a resume).
    void wake();
    // Host thread, when the loader does not run: takes a waiting request; true when there was
    // one, which the caller then carries out itself.
    bool takeRequest() { return requested_.exchange(false, std::memory_order_acq_rel); }

private:
    void run();

    std::function<void()> work_;
    const std::atomic<int>& polling_;
    std::atomic<bool> requested_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> busy_{false}; // set before a request is taken, cleared after its work
    std::mutex mutex_;              // guards stopping_ and the thread's start and end
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
    std::atomic<std::thread::id> loaderThread_{};
};

} // namespace kv9
