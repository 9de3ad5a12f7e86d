// The counting replacement of the global operator new and delete: see counting_new.h.
#include "bench/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Relaxed order is enough because the value is only a count and orders no other data.
std::atomic<std::uint64_t> heapAllocations{0};

// The count goes up before malloc, so a failed allocation is counted too. Size 0 becomes 1 so that
// malloc does not hand back null for an empty request, which would throw.
void* CountedAllocation(std::size_t size) {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

namespace drive {

std::uint64_t HeapAllocations() {
    return heapAllocations.load(std::memory_order_relaxed);
}

} // namespace drive

void* operator new(std::size_t size) {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocation(size);
}
// Every form calls free because every new above came from malloc. The sized forms ignore the size.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
