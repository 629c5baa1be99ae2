// Keeps X protocol errors of our own connection from reaching Xlib's default error handler,
// which prints a message and ends the process: inside a host that would take the whole host down
// for a bad parent window id, or for a parent the host destroyed before it closed the editor.
//
// A trap is a scope on one connection: while it lives, errors of that connection are caught
// (errors of any other connection, the host's own, go on to the handler that was installed
// before). The backend makes every Xlib call on its connection inside a trap, so an error that
// arrives late, after the scope of the request that caused it, still meets a trap: it is
// ignored there, because it belongs to an earlier scope. A scope that must know whether its own
// requests succeeded asks failed(), which waits for their answers.
//
// Xlib's error handler is one per process: the trap installs its handler for its lifetime and
// puts the previous one back. GUI thread only. Private to the X11 backend.
#pragma once

#include <X11/Xlib.h>

namespace kv9::gui::x11 {

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the answers of every request sent so far and tells whether any request made
    // inside this scope failed.
    bool failed();
    // The X error code of the first failure (BadWindow, BadMatch, ...), 0 when none.
    int firstError() const { return errorCode; }

private:
    static int handle(Display* display, XErrorEvent* error);

    Display* display;
    unsigned long firstRequest; // serial of the first request of this scope
    int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
    ErrorTrap* outer = nullptr;
    int errorCode = 0;
};

} // namespace kv9::gui::x11
