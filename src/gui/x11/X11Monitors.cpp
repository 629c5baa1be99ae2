/*
 * Lists the monitors' rectangles and picks the one that belongs to a point. The RandR and Xinerama
 * functions are looked up at run time and called through pointers, so a system without these
 * libraries yields an empty list instead of a failure. screenMonitors() asks RandR first and
 * Xinerama only when that gives nothing; monitorAt() works on the resulting list and falls back to
 * the caller's rectangle when it is empty.
 */
#include "gui/x11/X11Monitors.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <dlfcn.h>

#include <climits>

namespace kv9::gui::x11 {
namespace {

// A library opened once for the process and kept: its functions may be called at any later time.
void* openLibrary(const char* name)
{
    // RTLD_NOW resolves the library's symbols at once, so a library that cannot be completed fails
    // here and not at a later call.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

// A missing library gives null just as a missing function does, so usable() covers both cases with
// one test.
template <typename F> F symbol(void* library, const char* name)
{
    return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

struct RandR {
    using QueryExtension = Bool (*)(Display*, int*, int*);
    using QueryVersion = Status (*)(Display*, int*, int*);
    using GetMonitors = XRRMonitorInfo* (*)(Display*, Window, Bool, int*);
    using FreeMonitors = void (*)(XRRMonitorInfo*);
    RandR()
    {
        void* library = openLibrary("libXrandr.so.2");
        queryExtension = symbol<QueryExtension>(library, "XRRQueryExtension");
        queryVersion = symbol<QueryVersion>(library, "XRRQueryVersion");
        getMonitors = symbol<GetMonitors>(library, "XRRGetMonitors");
        freeMonitors = symbol<FreeMonitors>(library, "XRRFreeMonitors");
    }
    bool usable() const { return queryExtension && queryVersion && getMonitors && freeMonitors; }
    QueryExtension queryExtension = nullptr;
    QueryVersion queryVersion = nullptr;
    GetMonitors getMonitors = nullptr;
    FreeMonitors freeMonitors = nullptr;
};

struct Xinerama {
    using IsActive = Bool (*)(Display*);
    using QueryScreens = XineramaScreenInfo* (*)(Display*, int*);
    Xinerama()
    {
        void* library = openLibrary("libXinerama.so.1");
        isActive = symbol<IsActive>(library, "XineramaIsActive");
        queryScreens = symbol<QueryScreens>(library, "XineramaQueryScreens");
    }
    bool usable() const { return isActive && queryScreens; }
    IsActive isActive = nullptr;
    QueryScreens queryScreens = nullptr;
};

std::vector<CRect> randrMonitors(Display* display, Window root)
{
    // Built on the first call only, so the library is looked up once, even when that fails.
    static const RandR randr;
    std::vector<CRect> monitors;
    int event = 0, error = 0, major = 0, minor = 0;
    // The order matters: the pointers are tested before they are called, and the extension's
    // presence before its version. XRRGetMonitors needs RandR 1.5, so 1.4 is turned away while 1.5
    // and 2.0 pass.
    if (!randr.usable() || !randr.queryExtension(display, &event, &error) ||
        !randr.queryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5))
        return monitors;
    int count = 0;
    XRRMonitorInfo* info = randr.getMonitors(display, root, True, &count);
    if (!info) return monitors;
    // CRect takes edges, not sizes: a monitor at x 1920 with width 1280 gets the right edge 3200.
    // Entries without an area are skipped.
    for (int i = 0; i < count; ++i)
        if (info[i].width > 0 && info[i].height > 0)
            monitors.emplace_back(info[i].x, info[i].y, info[i].x + info[i].width,
                                  info[i].y + info[i].height);
    randr.freeMonitors(info);
    return monitors;
}

std::vector<CRect> xineramaMonitors(Display* display)
{
    static const Xinerama xinerama;
    std::vector<CRect> monitors;
    if (!xinerama.usable() || !xinerama.isActive(display)) return monitors;
    int count = 0;
    XineramaScreenInfo* info = xinerama.queryScreens(display, &count);
    if (!info) return monitors;
    for (int i = 0; i < count; ++i)
        if (info[i].width > 0 && info[i].height > 0)
            monitors.emplace_back(info[i].x_org, info[i].y_org, info[i].x_org + info[i].width,
                                  info[i].y_org + info[i].height);
    XFree(info);
    return monitors;
}

} // namespace

std::vector<CRect> screenMonitors(Display* display, Window root)
{
    std::vector<CRect> monitors = randrMonitors(display, root);
    if (monitors.empty()) monitors = xineramaMonitors(display);
    return monitors;
}

CRect monitorAt(const std::vector<CRect>& monitors, CPoint point, const CRect& whole)
{
    // Monitors may overlap (a screen split into virtual monitors over its output's): the
    // smallest that holds the point is the one the user sees there.
    const CRect* holder = nullptr;
    // The strict comparison keeps the earlier entry when two holders have the same area.
    for (const CRect& m : monitors)
        if (m.pointInside(point) &&
            (!holder || long(m.width()) * m.height() < long(holder->width()) * holder->height()))
            holder = &m;
    if (holder) return *holder;
    CRect nearest = whole;
    long best = LONG_MAX;
    for (const CRect& m : monitors) {
        // The right and bottom edges lie just outside a monitor, hence the + 1: with left 0 and
        // right 1920, x = 1920 is 1 away and x = 1919 is 0 away.
        const long dx = point.x < m.left     ? m.left - point.x
                        : point.x >= m.right ? point.x - m.right + 1
                                             : 0;
        const long dy = point.y < m.top       ? m.top - point.y
                        : point.y >= m.bottom ? point.y - m.bottom + 1
                                              : 0;
        // Squared distances order the monitors as real ones would, without a root: offsets of 3
        // and 4 compare as 25. A tie keeps the earlier monitor, and with an empty list nearest
        // remains whole.
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = m;
        }
    }
    return nearest;
}

} // namespace kv9::gui::x11
