#pragma once

#include <cstddef>
#include <cstdint>

namespace TestSupport {

// Counts heap allocations made by the calling thread while an instance lives. Linking this library
// replaces the global allocation functions of the executable.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;
};

// Every allocation of the process so far, on any thread.
std::uint64_t allocationCount();

}  // namespace TestSupport
