// The DLL's loader entry point. It runs under the loader lock, so it only records the module
// handle for the toolkit (artwork resources, window class) and answers success for every
// reason; everything else waits for the host's first call.
#include "platform/Module.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) kv9::platform::setModuleHandle(instance);
    return TRUE;
}
