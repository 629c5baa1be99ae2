/*
 * Keeps one opaque pointer, null until set; the release store pairs with the acquire load.
 */
#include "platform/Module.h"

#include <atomic>

namespace kv9::platform {
namespace {

std::atomic<void*> loadedModule{nullptr};

} // namespace

void* moduleHandle()
{
    return loadedModule.load(std::memory_order_acquire);
}

void setModuleHandle(void* handle)
{
    loadedModule.store(handle, std::memory_order_release);
}

} // namespace kv9::platform
