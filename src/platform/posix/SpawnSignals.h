// What every program kv-9 starts (the desktop's dialog programs, the browser) inherits of the
// host's signals: nothing. A host may block or catch signals in the thread that starts the
// program; the program starts with an empty mask and the default action for the signals a
// desktop program relies on.
#pragma once

#include <initializer_list>

#include <signal.h>
#include <spawn.h>

namespace kv9::platform {

// Sets the mask and defaults on `attributes` (already initialised). Thread: the caller's.
inline void startWithCleanSignals(posix_spawnattr_t& attributes)
{
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

} // namespace kv9::platform
