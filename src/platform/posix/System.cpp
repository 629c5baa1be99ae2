// The POSIX clock, pause and browser. The browser is started through xdg-open with an argument
// vector (posix_spawnp, never a shell), so the address reaches it as one argument whatever it
// holds. The child is not waited for; finished openers are reaped the next time a page is
// opened, so a long session leaves at most a few of them behind.
#include "platform/System.h"
#include "platform/SystemDialogs.h"
#include "platform/posix/SpawnSignals.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kv9::platform {
namespace {

// Openers started and not yet reaped. GUI thread only (openWebPage's thread).
constexpr int kTrackedOpeners = 8;
pid_t openers[kTrackedOpeners] = {};

void reapFinishedOpeners()
{
    for (pid_t& pid : openers) {
        if (pid <= 0) continue;
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        // Reaped now, or already reaped by a host that collects every child.
        if (done == pid || (done < 0 && errno == ECHILD)) pid = 0;
    }
}

void track(pid_t child)
{
    for (pid_t& pid : openers)
        if (pid <= 0) {
            pid = child;
            return;
        }
    // Every place taken by a running opener: this one is left for the host to collect.
}

} // namespace

std::uint32_t tickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms =
        std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void sleepMilliseconds(int milliseconds)
{
    if (milliseconds <= 0) return;
    timespec left{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    // A signal for the host interrupts the sleep; the rest is slept after it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool systemOpenWebPage(const char* url)
{
    reapFinishedOpeners();

    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    startWithCleanSignals(attributes);

    pid_t child = -1;
    const int spawned = posix_spawnp(&child, program, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;
    track(child);
    return true;
}

} // namespace kv9::platform
