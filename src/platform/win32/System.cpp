// The Windows clock, pause and browser: GetTickCount, Sleep, and ShellExecuteA with the "open"
// verb, which hands the address to the user's default browser without a command line in
// between (the address has been checked to be a plain http or https address).
#include "platform/System.h"
#include "platform/SystemDialogs.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

namespace kv9::platform {

std::uint32_t tickCount()
{
    return static_cast<std::uint32_t>(GetTickCount());
}

void sleepMilliseconds(int milliseconds)
{
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

bool systemOpenWebPage(const char* url)
{
    // ShellExecuteA answers an instance handle whose value above 32 means success.
    const HINSTANCE result = ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace kv9::platform
