// The Windows clock, pause and browser. The clock counts milliseconds as GetTickCount does
// (wrapping round after 2^32) but from the performance counter: GetTickCount moves in steps of
// 10 to 16 ms, too coarse to time a 30 ms pause. Sleep pauses; ShellExecuteA with the "open"
// verb hands the address to the user's default browser without a command line in between (the
// address has been checked to be a plain http or https address).
#include "platform/System.h"
#include "platform/SystemDialogs.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

namespace kv9::platform {

std::uint32_t tickCount()
{
    // The counter's rate is fixed at boot; reading it takes no lock and makes no allocation.
    LARGE_INTEGER now, rate;
    if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&rate) || rate.QuadPart <= 0)
        return static_cast<std::uint32_t>(GetTickCount());
    const long long whole = now.QuadPart / rate.QuadPart;
    const long long part = now.QuadPart % rate.QuadPart;
    return static_cast<std::uint32_t>(static_cast<unsigned long long>(whole) * 1000u +
                                      static_cast<unsigned long long>(part * 1000 / rate.QuadPart));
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
