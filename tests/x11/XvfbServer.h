// A private X server for the window tests: each test process starts its own Xvfb, which picks a
// free display number itself (-displayfd), listens on no TCP port, and is ended with the test.
// DISPLAY is set for this process only, so the code under test (which opens its own connection
// with XOpenDisplay(nullptr), as it does in a host) finds the private server.
#pragma once

#include <string>

#include <sys/types.h>

namespace kv9test {

class XvfbServer {
public:
    // Starts the server with one screen of `width` x `height` at `depth` bits and waits until
    // it answers. Check running() (error() says why not).
    XvfbServer(int width = 1024, int height = 768, int depth = 24);
    // Ends the server and restores DISPLAY as it was.
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // True when an Xvfb program is on PATH (the tests skip without one).
    static bool installed();

    bool running() const { return pid > 0 && !name.empty(); }
    const std::string& error() const { return reason; }
    // ":<n>", the value DISPLAY now has.
    const std::string& display() const { return name; }

private:
    void stop();

    pid_t pid = -1;
    std::string name;
    std::string reason;
    std::string savedDisplay;
    bool hadDisplay = false;
};

} // namespace kv9test
