// g++ has no -fsanitize=fuzzer, but it can call a hook at every basic block
// (-fsanitize-coverage=trace-pc) and at every comparison (trace-cmp). libFuzzer's engine takes the
// comparisons as they are; the blocks are counted here, in a table of 8-bit counters that the
// engine reads as it reads clang's inline counters. A block's slot is a hash of its address, so two
// blocks can share one slot: coverage is a little coarser than clang's, never wrong.
#include <cstddef>
#include <cstdint>

namespace {
constexpr std::size_t kSlotBits = 18;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

struct PcEntry {
    std::uintptr_t pc;
    std::uintptr_t flags;
};

alignas(64) std::uint8_t counters[kSlots];
// The first block seen in each slot, so that libFuzzer's reports name real code.
PcEntry pcs[kSlots];
}  // namespace

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

__attribute__((no_sanitize_address, no_sanitize_undefined)) void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::size_t slot = (pc ^ (pc >> kSlotBits)) & (kSlots - 1);
    if (counters[slot] == 0)
        pcs[slot].pc = pc;
    ++counters[slot];
}

// g++ also reports floating-point comparisons, which libFuzzer has no use for.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}

namespace {
__attribute__((constructor)) void registerCounters() {
    __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
    __sanitizer_cov_pcs_init(reinterpret_cast<const std::uintptr_t*>(pcs),
                             reinterpret_cast<const std::uintptr_t*>(pcs + kSlots));
}
}  // namespace
