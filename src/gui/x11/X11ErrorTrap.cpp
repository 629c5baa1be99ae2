#include "gui/x11/X11ErrorTrap.h"

#include <atomic>

namespace kv9::gui::x11 {
namespace {

using Handler = int (*)(Display*, XErrorEvent*);

// The handler that was installed before our outermost trap: where errors of other connections
// go, whichever thread meets them.
std::atomic<Handler> hostHandler{nullptr};

// The innermost trap of this thread. Traps nest when event handling opens another scope (a
// pop-up made from inside a click).
thread_local ErrorTrap* innermost = nullptr;

} // namespace

ErrorTrap::ErrorTrap(Display* d) : display(d), firstRequest(NextRequest(d))
{
    outer = innermost;
    innermost = this;
    previousHandler = XSetErrorHandler(&ErrorTrap::handle);
    if (!outer) hostHandler.store(previousHandler, std::memory_order_release);
}

ErrorTrap::~ErrorTrap()
{
    XSetErrorHandler(previousHandler);
    innermost = outer;
}

bool ErrorTrap::failed()
{
    // Requests the server has already answered need no round trip.
    if (NextRequest(display) - 1 > LastKnownRequestProcessed(display)) XSync(display, False);
    return errorCode != 0;
}

int ErrorTrap::handle(Display* d, XErrorEvent* error)
{
    for (ErrorTrap* trap = innermost; trap; trap = trap->outer) {
        if (trap->display != d) continue;
        // The innermost scope on this connection whose requests include the failed one.
        if (error->serial >= trap->firstRequest) {
            if (trap->errorCode == 0) trap->errorCode = error->error_code;
            return 0;
        }
    }
    for (ErrorTrap* trap = innermost; trap; trap = trap->outer)
        if (trap->display == d) return 0; // a late error of a finished scope: already handled
    // Not one of ours: the host's connection, used from this thread or another while a trap
    // was set. Its own handler (or Xlib's default) decides, as it would have without us.
    const Handler host = hostHandler.load(std::memory_order_acquire);
    if (host && host != &ErrorTrap::handle) return host(d, error);
    return 0;
}

} // namespace kv9::gui::x11
