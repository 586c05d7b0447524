// Propagation cost of the reactive library. Each benchmark reports "allocs" per operation: the heap
// allocations made inside the timed loop, counted by the shared allocation counter.

#include "reactive/Reactive.h"

#include "support/allocation/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

using Reactive::Computations;
using Reactive::Deferrer;
using Reactive::Latch;
using Reactive::Var;

// Reports allocations per iteration of the loop it brackets.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state)
        : m_state(state), m_start(TestSupport::allocationCount()) {}
    ~AllocationCounter() {
        m_state.counters["allocs"] =
            benchmark::Counter(static_cast<double>(TestSupport::allocationCount() - m_start),
                               benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& m_state;
    std::uint64_t m_start;
};

void BM_VarGetOutsideComputation(benchmark::State& state) {
    Var<int> v{1};
    AllocationCounter count(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(v.get());
}
BENCHMARK(BM_VarGetOutsideComputation);

// Var::set with N dependents (one computation each, in one set), the value changing every time.
void BM_VarSetChanged(benchmark::State& state) {
    const auto dependents = static_cast<int>(state.range(0));
    Var<int> v{0};
    Computations set;
    std::int64_t sink = 0;
    for (int i = 0; i < dependents; ++i)
        set.add([&] { sink += v.get(); });
    int value = 0;
    AllocationCounter count(state);
    for (auto _ : state)
        v.set(++value);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_VarSetChanged)->Arg(0)->Arg(1)->Arg(100);

// Var::set with an equal value: no walk, whatever the number of dependents.
void BM_VarSetUnchanged(benchmark::State& state) {
    const auto dependents = static_cast<int>(state.range(0));
    Var<int> v{0};
    Computations set;
    for (int i = 0; i < dependents; ++i)
        set.add([&] { benchmark::DoNotOptimize(v.get()); });
    AllocationCounter count(state);
    for (auto _ : state)
        v.set(0);
}
BENCHMARK(BM_VarSetUnchanged)->Arg(0)->Arg(100);

// One write fanning out to 1,000 computations, each owned by an object of its own.
void BM_FanOutSeparateOwners(benchmark::State& state) {
    Var<int> v{0};
    std::vector<std::unique_ptr<Computations>> owners;
    std::int64_t sink = 0;
    for (int i = 0; i < 1000; ++i) {
        owners.push_back(std::make_unique<Computations>());
        owners.back()->add([&] { sink += v.get(); });
    }
    int value = 0;
    AllocationCounter count(state);
    for (auto _ : state)
        v.set(++value);
    state.SetItemsProcessed(state.iterations() * 1000);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_FanOutSeparateOwners)->Unit(benchmark::kMicrosecond);

// A deferrer closing with 1,000 dirty computations at depths 1 to 10, across 10 owners, each
// computation reading a value of its own and one shared value.
void BM_DeferrerClose1000Mixed(benchmark::State& state) {
    constexpr int count = 1000;
    std::vector<std::unique_ptr<Var<int>>> inputs;
    for (int i = 0; i < count; ++i)
        inputs.push_back(std::make_unique<Var<int>>(0));
    Var<int> shared{0};
    std::vector<std::unique_ptr<Computations>> owners;
    for (int i = 0; i < 10; ++i)
        owners.push_back(std::make_unique<Computations>());
    std::int64_t sink = 0;
    for (int i = 0; i < count; ++i) {
        owners[static_cast<std::size_t>(i % 10)]->add(
            [&, i] { sink += inputs[static_cast<std::size_t>(i)]->get() + shared.get(); },
            static_cast<std::uint32_t>(1 + (i * 7) % 10));
    }
    int value = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        Deferrer scope;
        ++value;
        for (auto& input : inputs)
            input->set(value);
    }
    state.SetItemsProcessed(state.iterations() * count);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_DeferrerClose1000Mixed)->Unit(benchmark::kMicrosecond);

// A chain of 100 computations, each writing the value the next one reads.
void BM_Chain100(benchmark::State& state) {
    constexpr int length = 100;
    std::vector<std::unique_ptr<Var<int>>> links;
    for (int i = 0; i <= length; ++i)
        links.push_back(std::make_unique<Var<int>>(0));
    Computations set;
    for (int i = 0; i < length; ++i)
        set.add([&, i] {
            links[static_cast<std::size_t>(i) + 1]->set(links[static_cast<std::size_t>(i)]->get() + 1);
        });
    int value = 0;
    AllocationCounter allocations(state);
    for (auto _ : state)
        links[0]->set(++value);
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_Chain100)->Unit(benchmark::kMicrosecond);

// Reading a clean latch inside a computation (the common case in views).
void BM_LatchReadClean(benchmark::State& state) {
    Var<int> a{1}, b{2};
    Latch<int> sum;
    auto read = [&] { return sum.doLatch([&] { return a.get() + b.get(); }); };
    read();
    AllocationCounter allocations(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(read());
}
BENCHMARK(BM_LatchReadClean);

// An input change inside a scope followed by a read: one recomputation per iteration.
void BM_LatchReadAfterChange(benchmark::State& state) {
    Var<int> a{1}, b{2};
    Latch<int> sum;
    auto read = [&] { return sum.doLatch([&] { return a.get() + b.get(); }); };
    read();
    int value = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        Deferrer scope;
        a.set(++value);
        benchmark::DoNotOptimize(read());
    }
}
BENCHMARK(BM_LatchReadAfterChange);

}  // namespace
