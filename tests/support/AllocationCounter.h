#pragma once

// Counts heap allocations while asked; the rest of the program allocates as usual. This header
// replaces the global operator new and delete, so include it in exactly one source of a program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace ob::test {

inline std::atomic<bool> countingAllocations{false};
inline std::atomic<long> allocationCount{0};

// The number of heap allocations `work` made.
template <typename F>
long CountAllocations(F&& work) {
    allocationCount = 0;
    countingAllocations = true;
    work();
    countingAllocations = false;
    return allocationCount.load();
}

} // namespace ob::test

// GCC cannot tell that these replacements pair malloc with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (ob::test::countingAllocations.load(std::memory_order_relaxed)) {
        ob::test::allocationCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
