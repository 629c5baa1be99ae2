#include "gui/x11/X11Connection.h"

#include "gui/x11/X11ErrorTrap.h"
#include "gui/x11/X11Window.h"

#include <algorithm>
#include <new>

namespace kv9::gui::x11 {

std::shared_ptr<Connection> Connection::open()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    std::shared_ptr<Connection> connection(new (std::nothrow) Connection(display));
    if (!connection) XCloseDisplay(display);
    return connection;
}

Connection::~Connection()
{
    // Closing waits for the server's last answers; an error among them meets the trap.
    ErrorTrap trap(connection);
    XCloseDisplay(connection);
}

void Connection::add(Window id, X11Window* window)
{
    windows.push_back({id, window});
}

void Connection::remove(Window id)
{
    windows.erase(
        std::remove_if(windows.begin(), windows.end(), [id](const Entry& e) { return e.id == id; }),
        windows.end());
}

X11Window* Connection::find(Window id) const
{
    for (const Entry& e : windows)
        if (e.id == id) return e.window;
    return nullptr;
}

void Connection::dispatchPending()
{
    ErrorTrap trap(connection);
    while (XPending(connection) > 0) {
        XEvent event;
        XNextEvent(connection, &event);
        // A drag sends far more motion than a frame can show: only the last of a run of
        // motion events for one window is handed on.
        if (event.type == MotionNotify) {
            XEvent next;
            while (XEventsQueued(connection, QueuedAlready) > 0) {
                XPeekEvent(connection, &next);
                if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window) break;
                XNextEvent(connection, &event);
            }
        }
        if (event.type == MappingNotify) {
            // The keyboard's layout changed: XLookupString must see the new one.
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (X11Window* window = find(event.xany.window)) window->handle(event);
    }
}

} // namespace kv9::gui::x11
