// Files dropped on the editor's window from a file manager, by the XDND protocol (version 5):
// the window announces itself with XdndAware, answers XdndPosition with XdndStatus (a copy of
// "text/uri-list" accepted), asks for the list on XdndDrop, reads it from the selection and
// ends with XdndFinished. Only local files ("file:" URIs) become paths; the rest are dropped
// with the drop. Private to the X11 backend; GUI thread.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace kv9::gui::x11 {

class DropTarget {
public:
    DropTarget(Display* display, Window window);

    // Handles `event` when it belongs to a drop (client messages, the selection's answer);
    // false for any other event. A finished drop leaves its paths in `dropped`.
    bool handle(const XEvent& event, std::vector<std::string>& dropped);

    // The paths of a "text/uri-list" (CR LF separated, comments start with '#'): the local
    // files' paths, percent-decoded; other URIs are left out.
    static std::vector<std::string> pathsOfUriList(const std::string& list);

private:
    void sendStatus(bool accept);
    void sendFinished(bool accepted);
    Atom atom(const char* name) const;

    Display* display;
    Window window;
    Atom aware, enter, position, status, leave, drop, finished, selection, actionCopy, uriList,
        property;
    Window source = 0; // the drag's source while one is over the window
    bool offersUris = false;
    int version = 0;
};

} // namespace kv9::gui::x11
