/*
 * Carries a file drag from its first message to the list of dropped paths. The constructor
 * advertises the window; after that handle() takes the events one by one and keeps the drag's
 * state in source, offersUris and version between them. The drop message only requests the data:
 * the paths come with a later SelectionNotify event, so source must stay set until that answer has
 * been acknowledged. The text then goes through pathsOfUriList() and pathOfUri(), which filter and
 * decode it.
 */
#include "gui/x11/X11Drop.h"

#include <X11/Xatom.h>

#include <cstring>

namespace kv9::gui::x11 {

namespace {
constexpr long kVersion = 5;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "file:///a%20b" or "file://localhost/a%20b" to "/a b"; empty for any other URI.
std::string pathOfUri(const std::string& uri)
{
    static constexpr const char* kScheme = "file://";
    if (uri.compare(0, 7, kScheme) != 0) return {};
    std::string rest = uri.substr(7);
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return {}; // another machine's file
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // "%20" gives 2 * 16 + 0 = 32, a space; the loop's own step and i += 2 pass its three
        // characters. A '%' without two hex digits after it is kept as an ordinary character.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            const int high = hexValue(rest[i + 1]);
            const int low = hexValue(rest[i + 2]);
            if (high >= 0 && low >= 0) {
                const char c = char(high * 16 + low);
                if (c == 0) return {}; // a path cannot hold a zero byte
                path += c;
                i += 2;
                continue;
            }
        }
        path += rest[i];
    }
    return path;
}
} // namespace

DropTarget::DropTarget(Display* d, Window w) : display(d), window(w)
{
    aware = atom("XdndAware");
    enter = atom("XdndEnter");
    position = atom("XdndPosition");
    status = atom("XdndStatus");
    leave = atom("XdndLeave");
    drop = atom("XdndDrop");
    finished = atom("XdndFinished");
    selection = atom("XdndSelection");
    actionCopy = atom("XdndActionCopy");
    uriList = atom("text/uri-list");
    property = atom("KV9_DROPPED_FILES");
    // Xlib reads format 32 data as an array of long, even where long has 64 bits, so the value
    // must not be a 32-bit int.
    const long v = kVersion;
    XChangeProperty(display, window, aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&v), 1);
}

Atom DropTarget::atom(const char* name) const
{
    // False makes the server create a name it does not know yet instead of answering None.
    return XInternAtom(display, name, False);
}

std::vector<std::string> DropTarget::pathsOfUriList(const std::string& list)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string path = pathOfUri(line);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

void DropTarget::sendStatus(bool accept)
{
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = display;
    reply.xclient.window = source;
    reply.xclient.message_type = status;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = long(window);
    reply.xclient.data.l[1] = accept ? 1 : 0;
    reply.xclient.data.l[2] = 0; // no rectangle: send every position
    reply.xclient.data.l[3] = 0;
    reply.xclient.data.l[4] = accept ? long(actionCopy) : 0;
    // With an empty event mask the server delivers the message to the client that created the
    // source window.
    XSendEvent(display, source, False, NoEventMask, &reply);
    XFlush(display);
}

void DropTarget::sendFinished(bool accepted)
{
    // A leave message may have cleared the source before the selection's answer came; there is
    // nobody to tell then.
    if (source == 0) return;
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = display;
    reply.xclient.window = source;
    reply.xclient.message_type = finished;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = long(window);
    reply.xclient.data.l[1] = accepted ? 1 : 0;
    reply.xclient.data.l[2] = accepted ? long(actionCopy) : 0;
    XSendEvent(display, source, False, NoEventMask, &reply);
    XFlush(display);
}

bool DropTarget::handle(const XEvent& event, std::vector<std::string>& dropped)
{
    if (event.type == SelectionNotify) {
        const XSelectionEvent& e = event.xselection;
        if (e.requestor != window || e.selection != selection) return false;
        bool ok = false;
        // None means the selection's owner could not deliver the list. ok stays false, and the
        // source is still told that the drop is over.
        if (e.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so up to 4 MiB are read. True deletes the property
            // once it has been read to its end.
            if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType,
                                   &type, &format, &count, &after, &data) == Success &&
                data != nullptr && format == 8) {
                dropped = pathsOfUriList(
                    std::string(reinterpret_cast<const char*>(data), std::size_t(count)));
                ok = !dropped.empty();
            }
            if (data) XFree(data);
        }
        sendFinished(ok);
        // Cleared only after sendFinished(), which addresses its message to source.
        source = 0;
        return true;
    }
    if (event.type != ClientMessage || event.xclient.window != window) return false;
    const XClientMessageEvent& m = event.xclient;
    const Atom type = m.message_type;
    if (type == enter) {
        source = Window(m.data.l[0]);
        // The top byte holds the source's protocol version and bit 0 the "more than three types"
        // flag: 0x05000001 means version 5 with a type list to fetch.
        version = int((unsigned long)(m.data.l[1]) >> 24);
        offersUris = false;
        if (m.data.l[1] & 1) {
            // More than three types: the full list is on the source's XdndTypeList.
            Atom actual = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, source, atom("XdndTypeList"), 0, 1024, False, XA_ATOM,
                                   &actual, &format, &count, &after, &data) == Success &&
                data != nullptr && format == 32) {
                // Format 32 items arrive as longs, the size of an Atom, so the buffer can be read
                // as atoms directly.
                const auto* types = reinterpret_cast<const Atom*>(data);
                for (unsigned long i = 0; i < count; ++i)
                    if (types[i] == uriList) offersUris = true;
            }
            if (data) XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                if (Atom(m.data.l[i]) == uriList) offersUris = true;
        }
        return true;
    }
    if (type == position) {
        if (source == 0) source = Window(m.data.l[0]);
        sendStatus(offersUris);
        return true;
    }
    if (type == leave) {
        source = 0;
        offersUris = false;
        return true;
    }
    if (type == drop) {
        if (source == 0) source = Window(m.data.l[0]);
        // A refused drop is still answered, so the source need not wait, and still returns true:
        // the result says that the event was consumed, not that paths arrived.
        if (!offersUris) {
            sendFinished(false);
            source = 0;
            return true;
        }
        const Time time = version >= 1 ? Time(m.data.l[2]) : CurrentTime;
        // The owner writes the list into our property and answers with SelectionNotify, which a
        // later call of handle() picks up.
        XConvertSelection(display, selection, uriList, property, window, time);
        XFlush(display);
        return true;
    }
    return false;
}

} // namespace kv9::gui::x11
