// Builds without a window system (no X11 development files, or an OS without a backend): the
// editor can still be driven headless, but a host's parent window gets no window.
#include "gui/NativeWindow.h"

namespace kv9::gui {

std::unique_ptr<NativeWindow> createNativeWindow(void*, int, int, WindowEvents&)
{
    return nullptr;
}

} // namespace kv9::gui
