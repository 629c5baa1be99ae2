// The module the toolkit's code runs in: the handle the loader gave DllMain, else (a program
// that links the code directly) the module that holds this function. Its resources and its
// window class belong to it. Any thread.
#pragma once

#include "platform/Module.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kv9::gui::win32 {

inline HMODULE thisModule()
{
    if (void* handle = platform::moduleHandle()) return static_cast<HMODULE>(handle);
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&thisModule), &module);
    return module;
}

} // namespace kv9::gui::win32
