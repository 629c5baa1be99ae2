// The handle of the loaded plug-in module (on Windows the HMODULE that the loader hands the
// library's entry point), for the toolkit: it loads the artwork from the module's resources and
// registers the window class under it. Null where the module has no such handle (Linux, test
// programs that link the code directly).
#pragma once

namespace kv9::platform {

// Any thread. Set once, when the module is loaded, before any host call reaches the plug-in.
void* moduleHandle();

// The library's entry point (Windows: DllMain on process attach). Loader thread.
void setModuleHandle(void* handle);

} // namespace kv9::platform
