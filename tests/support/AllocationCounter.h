// Counts the heap allocations the calling thread makes while a counter object lives.
//
//     kv9::test::AllocationCounter counter;
//     pool.render(nullptr, outputs, 256);
//     EXPECT_EQ(counter.allocations(), 0);
//
// Outside AddressSanitizer builds, linking this file replaces the global operator new and delete
// of the program (every form: plain, array, nothrow, aligned); they count per thread and
// otherwise behave as the standard ones. Under AddressSanitizer the sanitizer's allocator hooks
// count every heap allocation instead (malloc too). Counters nest: each reports what happened
// since it was made.
#pragma once

#include <cstdint>

namespace kv9::test {

class AllocationCounter {
public:
    AllocationCounter();

    // Allocations (calls of any operator new) by this thread since construction.
    int64_t allocations() const;
    // Deallocations of a non-null pointer by this thread since construction.
    int64_t deallocations() const;
    // Bytes requested by those allocations.
    int64_t bytes() const;

private:
    int64_t allocations_;
    int64_t deallocations_;
    int64_t bytes_;
};

} // namespace kv9::test
