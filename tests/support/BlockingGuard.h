// Runs a call that must not block on a thread of its own, so that a regression fails the test
// instead of hanging it: when the call has not returned in time, `unblock` is run (it must make
// the call return, for example by opening the other end of a FIFO) and the thread is joined.
//
//     const bool returned = kv9::test::returnsWithin(std::chrono::seconds(5),
//         [&] { result = openFileForReading(fifo.c_str()); },
//         [&] { openFifoForWriting(fifo); });
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace kv9::test {

inline bool returnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call,
                          const std::function<void()>& unblock)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        call();
        done.set_value();
    });
    const bool returned = finished.wait_for(limit) == std::future_status::ready;
    if (!returned)
        while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            unblock();
    worker.join();
    return returned;
}

// A FIFO at `path` (replacing what was there); false when none can be made.
inline bool makeFifo(const std::string& path)
{
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0600) == 0;
}

// Releases a reader blocked in open() on the FIFO at `path`: a writer comes and goes, so the
// reader's open returns and its reads see the end of the file.
inline void releaseFifoReader(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
    }
}

} // namespace kv9::test
