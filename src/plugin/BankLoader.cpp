#include "plugin/BankLoader.h"

#include <chrono>
#include <new>
#include <system_error>
#include <utility>

#include "Capacities.h"

namespace kv9 {

BankLoader::BankLoader(std::function<void()> work, const std::atomic<int>& polling)
    : work_(std::move(work)), polling_(polling)
{
}

BankLoader::~BankLoader()
{
    stop();
}

bool BankLoader::start()
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (thread_.joinable()) return true;
    if (stopping_) return false;
    try {
        thread_ = std::thread(&BankLoader::run, this);
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    running_.store(true, std::memory_order_release);
    return true;
}

void BankLoader::stop()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    running_.store(false, std::memory_order_release);
}

void BankLoader::wake()
{
    // Taken and released first, so the thread is either waiting (and is woken) or has not yet
    // looked at the request and the polling switch (and sees them).
    {
        std::lock_guard<std::mutex> hold(mutex_);
    }
    wake_.notify_all();
}

void BankLoader::run()
{
    loaderThread_.store(std::this_thread::get_id(), std::memory_order_release);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        busy_.store(true, std::memory_order_release);
        if (requested_.exchange(false, std::memory_order_acq_rel)) {
            lock.unlock();
            try {
                work_();
            } catch (...) {
                // A failure stays inside the load (it reports its own result codes); nothing
                // may end the host's process from this thread.
            }
            busy_.store(false, std::memory_order_release);
            lock.lock();
            continue;
        }
        busy_.store(false, std::memory_order_release);
        if (polling_.load(std::memory_order_acquire) != 0)
            wake_.wait_for(lock, std::chrono::milliseconds(kBankLoaderPollMilliseconds));
        else
            wake_.wait(lock);
    }
}

} // namespace kv9
