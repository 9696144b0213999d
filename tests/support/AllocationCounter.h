#pragma once

// Counts heap allocations while asked; the rest of the program allocates as usual. This header
// replaces every form of the global operator new and delete (plain, array, nothrow, aligned and the
// sized deletes), so that whatever form allocates, the matching form frees it with the same
// function; include it in exactly one source of a program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace ob::test {

inline std::atomic<bool> countingAllocations{false};
inline std::atomic<long> allocationCount{0};

// The number of heap allocations `work` made.
template <typename F> long CountAllocations(F&& work) {
    allocationCount = 0;
    countingAllocations = true;
    work();
    countingAllocations = false;
    return allocationCount.load();
}

namespace detail {

// Every replaced operator new allocates here and every replaced delete frees with std::free; null
// when the memory is not there.
inline void* CountedAllocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) noexcept {
    if (countingAllocations.load(std::memory_order_relaxed)) {
        allocationCount.fetch_add(1, std::memory_order_relaxed);
    }
    size = size == 0 ? 1 : size;
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size);
    }
    // aligned_alloc wants a size that is a whole number of alignments.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return rounded < size ? nullptr : std::aligned_alloc(alignment, rounded);
}

inline void* CountedAllocateOrThrow(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
    if (void* p = CountedAllocate(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace detail

} // namespace ob::test

// GCC cannot tell that these replacements pair malloc with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return ob::test::detail::CountedAllocateOrThrow(size); }
void* operator new[](std::size_t size) { return ob::test::detail::CountedAllocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return ob::test::detail::CountedAllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return ob::test::detail::CountedAllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return ob::test::detail::CountedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ob::test::detail::CountedAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return ob::test::detail::CountedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return ob::test::detail::CountedAllocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
