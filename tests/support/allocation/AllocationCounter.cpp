/*
 * Replaces global operator new and delete with versions over malloc, aligned_alloc and free that
 * count allocations but not releases. Two counts run side by side: an atomic for the whole process
 * that is not reset, and a thread-local one that moves only while its thread's flag is raised by a
 * living AllocationCounter.
 */
#include "support/allocation/AllocationCounter.h"

#include <atomic>

#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> s_allocations{0};
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;

void* allocate(std::size_t size) {
    // Counted before the attempt, so a failed allocation counts too. Relaxed order is enough
    // because no other data is published through this number.
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (t_counting) {
        ++t_allocations;
    }
    // malloc(0) may return null, which would look like exhaustion here, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (t_counting) {
        ++t_allocations;
    }
    const auto a = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment for aligned_alloc: size 20 at alignment 16 becomes
    // 32. Size 0 stays 0 and is replaced by one alignment unit below.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The nothrow forms share the counting path and turn its bad_alloc into null.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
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
// Memory from aligned_alloc is released with plain free, so the alignment is not needed here.
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace TestSupport {

// Instances on one thread share the count and the flag, so their lifetimes must not overlap: a
// second one restarts the count, and its end stops the counting.
AllocationCounter::AllocationCounter() {
    t_allocations = 0;
    t_counting = true;
}

AllocationCounter::~AllocationCounter() {
    t_counting = false;
}

// Reads the calling thread's count, so call it on the thread that made the instance.
std::size_t AllocationCounter::count() const {
    return t_allocations;
}

std::uint64_t allocationCount() {
    return s_allocations.load(std::memory_order_relaxed);
}

}  // namespace TestSupport
