/*
 * Starts a private Xvfb child process, points DISPLAY at it and undoes both on destruction. The
 * constructor finds the program on PATH, forks it with a pipe on which the server reports its
 * display number, then retries XOpenDisplay until a connection succeeds. Only after that does it
 * change DISPLAY and fill in name, so a non-empty name tells the destructor that DISPLAY needs
 * restoring. A failure at an earlier step leaves name empty, pid at -1 and a text in reason.
 */
#include "XvfbServer.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv9test {
namespace {

bool findOnPath(const char* program, std::string& found)
{
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The last folder has no colon after it, so its end is the string's size and the next start
    // lies one past that, which ends the loop. With "/usr/bin:/bin" start goes 0, 9, 14, and 14 >
    // 13 stops.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            found = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Reads the display number Xvfb writes on its -displayfd descriptor, within `timeout`.
bool readDisplayNumber(int fd, std::chrono::milliseconds timeout, std::string& number)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The remaining time is worked out afresh on each pass, so all digits together share one
        // timeout, and an interrupted poll does not restart it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means that no write end is open any more: the child ended before it reported
        // a number.
        if (n <= 0) return false;
        if (c == '\n') return !number.empty();
        if (c < '0' || c > '9') return false;
        number += c;
    }
}

} // namespace

bool XvfbServer::installed()
{
    std::string found;
    return findOnPath("Xvfb", found);
}

XvfbServer::XvfbServer(int width, int height, int depth)
{
    std::string program;
    if (!findOnPath("Xvfb", program)) {
        reason = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        reason = "pipe failed";
        return;
    }
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    // The child sees the write end as descriptor 3 (dup2 clears close-on-exec there).
    std::vector<std::string> arguments = {"Xvfb",     "-displayfd", "3", "-nolisten",
                                          "tcp",      "-screen",    "0", screen,
                                          "-noreset", "-nocursor"};
    // These pointers lead into the strings of arguments, which must stay unchanged until execv.
    // The array is built before the fork because allocating memory is not async-signal-safe.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // fork and exec rather than posix_spawn: the server is told to end with this process
    // (PR_SET_PDEATHSIG), so a crashed or killed test leaves no server behind. Between fork
    // and exec the child calls only async-signal-safe functions.
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // id reveals that case.
        if (getppid() != parent) _exit(127);
        // dup2 onto the same descriptor does nothing and would leave close-on-exec set, so the
        // flag is cleared by hand.
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(fds[1], 3);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held its own write end, a dead child would never show as end of file and
    // the read would last its full 20 seconds.
    close(fds[1]);
    if (pid < 0) {
        pid = -1;
        close(fds[0]);
        reason = "could not start Xvfb";
        return;
    }

    std::string number;
    const bool told = readDisplayNumber(fds[0], std::chrono::seconds(20), number);
    close(fds[0]);
    if (!told) {
        reason = "Xvfb did not report a display number";
        stop();
        return;
    }
    const std::string candidate = ":" + number;

    // The server answers once its socket accepts connections; -displayfd is written when it is
    // ready, but a connection proves it.
    Display* probe = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(probe = XOpenDisplay(candidate.c_str())) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!probe) {
        reason = "Xvfb on " + candidate + " does not answer";
        stop();
        return;
    }
    XCloseDisplay(probe);

    // The value is copied because setenv may invalidate the pointer from getenv. hadDisplay keeps
    // an unset variable apart from an empty one.
    if (const char* old = std::getenv("DISPLAY")) {
        hadDisplay = true;
        savedDisplay = old;
    }
    setenv("DISPLAY", candidate.c_str(), 1);
    name = candidate;
}

XvfbServer::~XvfbServer()
{
    if (!name.empty()) {
        if (hadDisplay)
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    stop();
}

void XvfbServer::stop()
{
    // Besides skipping a server that never started, this keeps kill from getting 0 or -1, which
    // address whole groups of processes.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // An error other than an interruption, such as no such child, also ends the wait, as there
        // is nothing left to reap.
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught or ignored, so the wait without WNOHANG is acceptable here.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

} // namespace kv9test
