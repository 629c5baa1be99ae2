// One editor's own connection to the X server, shared by the editor's window and the pop-ups
// made from it. Opened when the editor opens (XOpenDisplay with the DISPLAY the host runs on)
// and closed when the last of its windows is gone, so two editors never share a connection or
// an event queue, and the host's connection is never touched.
//
// The connection keeps the list of its windows and hands each event to the window it is for.
// GUI thread only. Private to the X11 backend.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <vector>

namespace kv9::gui::x11 {

class X11Window;

class Connection {
public:
    // A new connection, or null when no X server can be reached.
    static std::shared_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return connection; }
    int screen() const { return DefaultScreen(connection); }
    Window root() const { return RootWindow(connection, screen()); }

    void add(Window id, X11Window* window);
    void remove(Window id);

    // Reads every event that has arrived and hands it to its window; returns at once when none
    // is pending. A window may be destroyed by its own event handling (a menu closing); the
    // loop looks each window up again for every event.
    void dispatchPending();

private:
    explicit Connection(Display* display) : connection(display) {}
    X11Window* find(Window id) const;

    struct Entry {
        Window id;
        X11Window* window;
    };
    Display* connection;
    std::vector<Entry> windows;
};

} // namespace kv9::gui::x11
