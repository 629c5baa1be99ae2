// The Windows window backend: a WS_CHILD window inside the host's parent window (and WS_POPUP
// windows for the toolkit's own pop-ups) showing the frame's pictures with SetDIBitsToDevice,
// and the frame's input from the window's messages. GUI thread only: the thread that calls the
// editor's open, idle and close, which is the thread that owns the host's window.
//
// Messages reach the window procedure through the host's message loop; input is queued there
// and handed to the owner in processEvents (the editor's idle), so the frame hears of input at
// the same point of its work on every OS. Painting needs no owner: the window keeps a copy of
// what was presented and paints WM_PAINT from it.
//
// The window class is registered once per process under a name that holds this module's
// handle, so two builds of the plug-in loaded side by side (32-bit bridges, a second copy under
// another name) never share a class and its window procedure; it is unregistered when the last
// window of the module closes, so the module can be unloaded cleanly.
#include "gui/NativeWindow.h"
#include "gui/win32/ThisModule.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// After windows.h (ThisModule.h), whose types they use.
#include <shellapi.h>
#include <windowsx.h>

namespace kv9::gui {
namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The class, shared by every window of this module. GUI thread only.
struct WindowClass {
    char name[64] = {};
    int windows = 0;
    ATOM atom = 0;

    bool acquire()
    {
        if (windows == 0) {
            const HINSTANCE module = win32::thisModule();
            std::snprintf(name, sizeof name, "kv9-editor-%p", static_cast<void*>(module));
            WNDCLASSEXA c;
            std::memset(&c, 0, sizeof c);
            c.cbSize = sizeof c;
            c.style = CS_DBLCLKS;
            c.lpfnWndProc = windowProcedure;
            c.hInstance = module;
            c.hCursor = LoadCursor(nullptr, IDC_ARROW);
            c.lpszClassName = name;
            atom = RegisterClassExA(&c);
            if (atom == 0) return false;
        }
        ++windows;
        return true;
    }

    void release()
    {
        if (windows > 0 && --windows == 0) {
            UnregisterClassA(name, win32::thisModule());
            atom = 0;
        }
    }
};

WindowClass windowClass;

int modifierKeys()
{
    int m = 0;
    if (GetKeyState(VK_SHIFT) < 0) m |= MODIFIER_SHIFT;
    if (GetKeyState(VK_MENU) < 0) m |= MODIFIER_ALTERNATE;
    if (GetKeyState(VK_CONTROL) < 0) m |= MODIFIER_CONTROL;
    return m;
}

int heldButtons(WPARAM wParam)
{
    int b = 0;
    if (wParam & MK_LBUTTON) b |= kLButton;
    if (wParam & MK_MBUTTON) b |= kMButton;
    if (wParam & MK_RBUTTON) b |= kRButton;
    return b;
}

// Keys without a character, as the toolkit's VKEY_ codes; 0 for the others.
int virtualKeyOf(WPARAM key)
{
    switch (key) {
    case VK_BACK:
        return VKEY_BACK;
    case VK_TAB:
        return VKEY_TAB;
    case VK_CLEAR:
        return VKEY_CLEAR;
    case VK_RETURN:
        return VKEY_RETURN;
    case VK_PAUSE:
        return VKEY_PAUSE;
    case VK_ESCAPE:
        return VKEY_ESCAPE;
    case VK_NEXT:
        return VKEY_PAGEDOWN;
    case VK_PRIOR:
        return VKEY_PAGEUP;
    case VK_END:
        return VKEY_END;
    case VK_HOME:
        return VKEY_HOME;
    case VK_LEFT:
        return VKEY_LEFT;
    case VK_UP:
        return VKEY_UP;
    case VK_RIGHT:
        return VKEY_RIGHT;
    case VK_DOWN:
        return VKEY_DOWN;
    case VK_DELETE:
        return VKEY_DELETE;
    default:
        return 0;
    }
}

class Win32Window;

// One input event waiting for processEvents.
struct Queued {
    enum Kind { down, move, up, wheel, keyDown, keyUp, focusLost, filesDropped } kind;
    MouseEvent mouse;
    KeyEvent key;
    float distance = 0.0f;
    std::vector<std::string> files{};
};

class Win32Window final : public NativeWindow {
public:
    Win32Window(HWND parent, const CRect& area, bool popup, WindowEvents& events,
                Win32Window* owner)
        : events_(events), popup_(popup), owner_(owner), width_(area.width()),
          height_(area.height())
    {
        picture_.assign(std::size_t(std::max(width_, 0)) * std::size_t(std::max(height_, 0)),
                        0xff000000u);
        if (!windowClass.acquire()) return;
        registered_ = true;
        const DWORD style = popup ? WS_POPUP : WS_CHILD | WS_CLIPSIBLINGS;
        const DWORD extended = popup ? WS_EX_TOOLWINDOW | WS_EX_TOPMOST : 0;
        window_ = CreateWindowExA(extended, windowClass.name, "kv-9", style, area.left, area.top,
                                  width_, height_, parent, nullptr, win32::thisModule(), this);
        if (window_ == nullptr) return;
        ShowWindow(window_, popup ? SW_SHOWNOACTIVATE : SW_SHOW);
        if (popup) SetCapture(window_); // presses outside reach the pop-up as clicks outside
        if (!popup) DragAcceptFiles(window_, TRUE); // files dropped from the Explorer
        if (owner_) owner_->popups_.push_back(this);
    }

    ~Win32Window() override
    {
        if (owner_) {
            auto& list = owner_->popups_;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        // Pop-ups still open lose their owner first.
        for (Win32Window* p : popups_)
            p->owner_ = nullptr;
        if (window_ != nullptr) {
            if (GetCapture() == window_) ReleaseCapture();
            SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
        if (registered_) windowClass.release();
    }

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    bool made() const { return window_ != nullptr; }

    void present(const FrameBuffer& image, const CRect& area) override
    {
        const CRect a = area.intersection(CRect(0, 0, width_, height_))
                            .intersection(CRect(0, 0, image.width(), image.height()));
        if (a.isEmpty() || window_ == nullptr) return;
        for (int y = a.top; y < a.bottom; ++y)
            std::memcpy(picture_.data() + std::size_t(y) * std::size_t(width_) + a.left,
                        image.row(y) + a.left, sizeof(std::uint32_t) * std::size_t(a.width()));
        if (HDC dc = GetDC(window_)) {
            paint(a, dc);
            ReleaseDC(window_, dc);
        }
    }

    void resize(int width, int height) override
    {
        width_ = std::max(width, 0);
        height_ = std::max(height, 0);
        picture_.assign(std::size_t(width_) * std::size_t(height_), 0xff000000u);
        if (window_ != nullptr)
            SetWindowPos(window_, nullptr, 0, 0, width_, height_,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    CPoint screenPosition() override
    {
        POINT p{0, 0};
        if (window_ != nullptr) ClientToScreen(window_, &p);
        return CPoint(p.x, p.y);
    }

    CRect screenBounds() override
    {
        if (window_ == nullptr) return CRect();
        MONITORINFO info;
        info.cbSize = sizeof info;
        // The monitor under the pointer (the user just clicked a field there), else the one
        // that holds the window.
        POINT pointer;
        HMONITOR monitor = GetCursorPos(&pointer)
                               ? MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST)
                               : MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
        if (monitor == nullptr || !GetMonitorInfoA(monitor, &info)) return CRect();
        return CRect(info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom);
    }

    void setMouseCapture(bool capture) override
    {
        if (window_ == nullptr) return;
        if (capture)
            SetCapture(window_);
        else if (GetCapture() == window_)
            ReleaseCapture();
    }

    void processEvents() override
    {
        // Messages the host's loop has not reached yet, for this window and its pop-ups.
        MSG message;
        for (int guard = 0;
             guard < 256 && window_ != nullptr && PeekMessageA(&message, window_, 0, 0, PM_REMOVE);
             ++guard) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Delivery may close pop-ups or this window's owner may drop it: take the queue first.
        std::vector<Queued> pending;
        pending.swap(queue_);
        for (const Queued& event : pending)
            deliver(event);
        for (std::size_t i = 0; i < popups_.size(); ++i)
            popups_[i]->processEvents();
    }

    void* nativeHandle() const override { return window_; }

    std::unique_ptr<NativeWindow> createPopup(const CRect& screenArea,
                                              WindowEvents& events) override
    {
        if (window_ == nullptr) return nullptr;
        auto popup = std::unique_ptr<Win32Window>(
            new (std::nothrow) Win32Window(window_, screenArea, true, events, this));
        if (!popup || !popup->made()) return nullptr;
        return popup;
    }

    int popupMenu(const PopupMenuModel& model, CPoint at) override
    {
        if (window_ == nullptr) return -1;
        HMENU menu = CreatePopupMenu();
        if (menu == nullptr) return -1;
        for (std::size_t i = 0; i < model.items.size(); ++i) {
            const PopupMenuModel::Item& item = model.items[i];
            UINT flags = item.separator ? MF_SEPARATOR : MF_STRING;
            if (item.checked) flags |= MF_CHECKED;
            if (item.columnBreak) flags |= MF_MENUBARBREAK;
            // Identifiers count from 1: TrackPopupMenu answers 0 for "no choice".
            AppendMenuA(menu, flags, UINT_PTR(i + 1), item.separator ? nullptr : item.text.c_str());
        }
        if (model.current >= 0 && std::size_t(model.current) < model.items.size())
            SetMenuDefaultItem(menu, UINT(model.current), TRUE);
        // A capture of ours would keep the menu from its own mouse tracking; and a menu whose
        // window is not in the foreground does not close on a click elsewhere.
        if (GetCapture() == window_) ReleaseCapture();
        SetForegroundWindow(GetAncestor(window_, GA_ROOT));
        const int chosen = static_cast<int>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON,
            at.x, at.y, 0, window_, nullptr));
        PostMessageA(window_, WM_NULL, 0, 0); // lets the menu's loop end cleanly
        DestroyMenu(menu);
        return chosen > 0 ? chosen - 1 : -1;
    }

    // The window procedure's part; false for messages left to DefWindowProc.
    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
    {
        result = 0;
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window_, &ps);
            if (dc != nullptr)
                paint(CRect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom),
                      dc);
            EndPaint(window_, &ps);
            return true;
        }
        case WM_ERASEBKGND:
            result = 1; // the picture covers the whole window
            return true;
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: {
            if (!popup_) SetFocus(window_); // keys follow the click
            Queued q{Queued::down, mouseAt(lParam), {}, 0.0f};
            q.mouse.buttons = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK   ? kLButton
                              : message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK ? kMButton
                                                                                         : kRButton;
            q.mouse.clickCount = message == WM_LBUTTONDBLCLK || message == WM_MBUTTONDBLCLK ||
                                         message == WM_RBUTTONDBLCLK
                                     ? 2
                                     : 1;
            queue_.push_back(q);
            return true;
        }
        case WM_LBUTTONUP:
        case WM_MBUTTONUP:
        case WM_RBUTTONUP: {
            Queued q{Queued::up, mouseAt(lParam), {}, 0.0f};
            q.mouse.buttons = message == WM_LBUTTONUP   ? kLButton
                              : message == WM_MBUTTONUP ? kMButton
                                                        : kRButton;
            queue_.push_back(q);
            return true;
        }
        case WM_MOUSEMOVE: {
            if (!popup_ && !leaveTracked_) {
                // Told when the pointer leaves, so a hover ends with it.
                TRACKMOUSEEVENT track{};
                track.cbSize = sizeof track;
                track.dwFlags = TME_LEAVE;
                track.hwndTrack = window_;
                leaveTracked_ = TrackMouseEvent(&track) != FALSE;
            }
            Queued q{Queued::move, mouseAt(lParam), {}, 0.0f};
            q.mouse.buttons = heldButtons(wParam);
            queue_.push_back(q);
            return true;
        }
        case WM_MOUSELEAVE: {
            // The pointer left the editor: a move to outside the window ends any hover. A pop-up
            // taking the mouse is no leave (its highlight stays).
            leaveTracked_ = false;
            if (popups_.empty()) {
                Queued q{Queued::move, {}, {}, 0.0f};
                q.mouse.x = -1;
                q.mouse.y = -1;
                queue_.push_back(q);
            }
            return true;
        }
        case WM_MOUSEWHEEL: {
            // The wheel's position comes in screen pixels.
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(window_, &p);
            Queued q{Queued::wheel, {}, {}, 0.0f};
            q.mouse.x = p.x;
            q.mouse.y = p.y;
            q.mouse.buttons = 0;
            q.mouse.modifiers = modifierKeys();
            q.distance = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
            queue_.push_back(q);
            return true;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            const int virtualKey = virtualKeyOf(wParam);
            if (virtualKey == 0) return false; // characters arrive as WM_CHAR
            Queued q{message == WM_KEYDOWN || message == WM_SYSKEYDOWN ? Queued::keyDown
                                                                       : Queued::keyUp,
                     {},
                     {},
                     0.0f};
            q.key.virtualKey = virtualKey;
            q.key.modifiers = modifierKeys();
            queue_.push_back(q);
            return true;
        }
        case WM_CHAR: {
            // Control characters come with their keys above.
            if (wParam < 32 || wParam == 127) return true;
            Queued q{Queued::keyDown, {}, {}, 0.0f};
            q.key.character = static_cast<int>(static_cast<unsigned char>(wParam));
            q.key.modifiers = modifierKeys();
            queue_.push_back(q);
            return true;
        }
        case WM_DROPFILES: {
            auto* drop = reinterpret_cast<HDROP>(wParam);
            Queued q{Queued::filesDropped, {}, {}, 0.0f};
            const UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                const UINT length = DragQueryFileA(drop, i, nullptr, 0);
                std::string path(length, '\0');
                if (length > 0 && DragQueryFileA(drop, i, path.data(), length + 1) == length)
                    q.files.push_back(std::move(path));
            }
            DragFinish(drop);
            if (!q.files.empty()) queue_.push_back(std::move(q));
            return true;
        }
        case WM_CAPTURECHANGED:
        case WM_ACTIVATEAPP:
            if (popup_ && (message == WM_ACTIVATEAPP ? wParam == FALSE
                                                     : reinterpret_cast<HWND>(lParam) != window_))
                queue_.push_back(Queued{Queued::focusLost, {}, {}, 0.0f});
            return false;
        case WM_MOUSEACTIVATE:
            if (popup_) {
                result = MA_NOACTIVATE;
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    MouseEvent mouseAt(LPARAM lParam) const
    {
        MouseEvent e;
        // Signed: while captured the mouse may be left of or above the window.
        e.x = GET_X_LPARAM(lParam);
        e.y = GET_Y_LPARAM(lParam);
        e.modifiers = modifierKeys();
        return e;
    }

    void paint(const CRect& area, HDC dc)
    {
        const CRect a = area.intersection(CRect(0, 0, width_, height_));
        if (a.isEmpty()) return;
        // 0xAARRGGBB words are B, G, R, A bytes in memory: a top-down 32-bit DIB as it stands.
        BITMAPINFO info;
        std::memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // With a top-down DIB the scan lines count from the picture's top.
        SetDIBitsToDevice(dc, a.left, a.top, DWORD(a.width()), DWORD(a.height()), a.left,
                          height_ - a.bottom, 0, UINT(height_), picture_.data(), &info,
                          DIB_RGB_COLORS);
    }

    void deliver(const Queued& q)
    {
        switch (q.kind) {
        case Queued::down:
            events_.onMouseDown(q.mouse);
            break;
        case Queued::move:
            events_.onMouseMove(q.mouse);
            break;
        case Queued::up:
            events_.onMouseUp(q.mouse);
            break;
        case Queued::wheel:
            events_.onWheel(q.mouse, q.distance);
            break;
        case Queued::keyDown:
            events_.onKeyDown(q.key);
            break;
        case Queued::keyUp:
            events_.onKeyUp(q.key);
            break;
        case Queued::focusLost:
            events_.onFocusLost();
            break;
        case Queued::filesDropped:
            events_.onFilesDropped(q.files);
            break;
        }
    }

    WindowEvents& events_;
    bool popup_ = false;
    Win32Window* owner_ = nullptr; // a pop-up's window of origin
    int width_ = 0;
    int height_ = 0;
    bool registered_ = false;
    bool leaveTracked_ = false; // WM_MOUSELEAVE asked for
    HWND window_ = nullptr;
    std::vector<std::uint32_t> picture_; // what was presented, 0xAARRGGBB, width_ x height_
    std::vector<Queued> queue_;
    std::vector<Win32Window*> popups_; // pop-ups made from this window, still open
};

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (self != nullptr && self->nativeHandle() == window &&
        self->handle(message, wParam, lParam, result))
        return result;
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

std::unique_ptr<NativeWindow> createNativeWindow(void* parent, int width, int height,
                                                 WindowEvents& events)
{
    if (parent == nullptr || !IsWindow(static_cast<HWND>(parent))) return nullptr;
    auto window = std::unique_ptr<Win32Window>(new (std::nothrow) Win32Window(
        static_cast<HWND>(parent), CRect(0, 0, width, height), false, events, nullptr));
    if (!window || !window->made()) return nullptr;
    return window;
}

} // namespace kv9::gui
