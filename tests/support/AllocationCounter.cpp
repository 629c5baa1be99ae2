/*
 * Keeps three running totals per thread, which the allocation and release paths only add to. A
 * counter object copies the totals when it is made and later reports the differences, so it has to
 * be read on the thread that made it. A macro chosen at compile time decides what feeds the
 * totals: AddressSanitizer's hooks, or global operator new and delete replaced on top of the C
 * allocator. Plain and aligned blocks have separate release paths, so each form of new must stay
 * paired with its delete.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KV9_COUNT_WITH_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined with &&, because a preprocessor without __has_feature can't parse the
// call.
#define KV9_COUNT_WITH_SANITIZER_HOOKS 1
#endif
#endif

#ifdef KV9_COUNT_WITH_SANITIZER_HOOKS
// The sanitizer runtime's hook registration (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void*, std::size_t), void (*onFree)(const volatile void*));
#endif

namespace {

// Plain thread-locals with constant initialisers: touching them never allocates.
thread_local int64_t tAllocations = 0;
thread_local int64_t tDeallocations = 0;
// Not reduced by a release: a new of 16 bytes and its delete leave 16 here.
thread_local int64_t tBytes = 0;

#ifdef KV9_COUNT_WITH_SANITIZER_HOOKS
// Under AddressSanitizer the sanitizer keeps its own operator new (and its checks of matching
// new and delete); its allocator hooks count every heap allocation instead, malloc included.
void onAllocate(const volatile void*, std::size_t size)
{
    // Nothing in this hook may use the heap, or it would trigger itself.
    ++tAllocations;
    tBytes += static_cast<int64_t>(size);
}

void onFree(const volatile void* p)
{
    if (p) ++tDeallocations;
}

// The initialiser registers the hooks during static initialisation; allocations made earlier
// aren't counted.
[[maybe_unused]] const int installed =
    __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);

#else
void* allocate(std::size_t size)
{
    ++tAllocations;
    tBytes += static_cast<int64_t>(size);
    // malloc(0) may return null, which orThrow would take for a failure, so 1 byte is asked for
    // while the total gets the requested 0. Using new here would recurse.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    ++tAllocations;
    tBytes += static_cast<int64_t>(size);
    std::size_t a = static_cast<std::size_t>(alignment);
    // posix_memalign rejects an alignment below the size of a pointer: with 8-byte pointers, a
    // request for 4 becomes 8.
    if (a < sizeof(void*)) a = sizeof(void*);
#if defined(_WIN32)
    return _aligned_malloc(size == 0 ? 1 : size, a);
#else
    void* p = nullptr;
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0) return nullptr;
    return p;
#endif
}

// Windows keeps aligned blocks apart: they go back through _aligned_free.
void releaseAligned(void* p) noexcept
{
    if (!p) return;
    ++tDeallocations;
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void release(void* p) noexcept
{
    if (!p) return;
    ++tDeallocations;
    std::free(p);
}

void* orThrow(void* p)
{
    if (!p) throw std::bad_alloc();
    return p;
}

#endif

} // namespace

namespace kv9::test {

AllocationCounter::AllocationCounter()
    : allocations_(tAllocations), deallocations_(tDeallocations), bytes_(tBytes)
{
}

int64_t AllocationCounter::allocations() const
{
    // With a total of 12 at construction and 15 now this gives 3; a nested counter made at 14
    // gives 1.
    return tAllocations - allocations_;
}
int64_t AllocationCounter::deallocations() const
{
    return tDeallocations - deallocations_;
}
int64_t AllocationCounter::bytes() const
{
    return tBytes - bytes_;
}

} // namespace kv9::test

#ifndef KV9_COUNT_WITH_SANITIZER_HOOKS
// The replaced global allocation functions.
void* operator new(std::size_t size)
{
    return orThrow(allocate(size));
}
void* operator new[](std::size_t size)
{
    return orThrow(allocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms hand a null to the caller; they are noexcept, so throwing from here would
    // end the program.
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return orThrow(allocateAligned(size, a));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return orThrow(allocateAligned(size, a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, a);
}

void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
// The compiler calls this form when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    releaseAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    releaseAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    releaseAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    releaseAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    releaseAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    releaseAligned(p);
}
#endif
