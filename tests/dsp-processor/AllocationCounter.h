#pragma once

#include <cstddef>

namespace DspTest {

// Counts heap allocations made by the calling thread while an instance lives (global operator new is
// replaced in this test executable).
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;
};

}  // namespace DspTest
