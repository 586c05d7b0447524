// Throughput of the core API's parameter operations and their heap allocations: reading, writing
// and stepping a number must not allocate, since every knob detent and every kernel translation
// goes through them.
#include "core/Tavrel.h"
#include "support/graph/TestDependencies.h"

#include "support/allocation/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
using Core::Address;
using Core::ParameterValue;
using Core::StepParameterId;
using Core::TileParameterId;

// `core` refers into the graph that `deps` owns, so `deps` must stay declared first: members are
// initialised in that order.
struct Setup {
    TestSupport::TestDependencies deps;
    Core::Tavrel& core = *deps.getCore();
};

// Runs `op` with the core and a running index, then reports the heap allocations per call. The
// index lets an operation vary its address and value without keeping state of its own.
template <typename F>
void measureOn(Setup& setup, benchmark::State& state, F&& op) {
    // Read after the setup is built, so the object graph's own allocations don't count.
    long before = TestSupport::allocationCount();
    long iterations = 0;
    for (auto _ : state) {
        op(setup.core, iterations);
        ++iterations;
    }
    // An average over the run: three allocations in every call show as 3, while two in a million
    // calls show as 0.000002. Only a plain 0 means that none happened.
    state.counters["allocs/op"] = benchmark::Counter(
        static_cast<double>(TestSupport::allocationCount() - before) / static_cast<double>(iterations));
}

template <typename F>
void measure(benchmark::State& state, F&& op) {
    // A new model for each run of the benchmark, built outside the timed loop.
    Setup setup;
    measureOn(setup, state, op);
}

void GetTileFloat(benchmark::State& state) {
    measure(state, [](Core::Tavrel& core, long i) {
        // The index walks addresses 0 to 35 and starts over, so i = 40 reads address 4.
        // DoNotOptimize keeps the compiler from dropping a read whose result is unused.
        benchmark::DoNotOptimize(
            core.getParameter(Address(static_cast<uint32_t>(i % 36)), TileParameterId::FilterLowpassCutoff));
    });
}
BENCHMARK(GetTileFloat);

void GetStepFloat(benchmark::State& state) {
    measure(state, [](Core::Tavrel& core, long i) {
        // Address and step advance together: i = 100 reads step 36 of address 28. The pairs repeat
        // after 576 calls, the least common multiple of 36 and 64.
        benchmark::DoNotOptimize(core.getParameter(Address(static_cast<uint32_t>(i % 36)),
                                                   static_cast<unsigned char>(i % 64),
                                                   StepParameterId::Velocity));
    });
}
BENCHMARK(GetStepFloat);

void SetTileFloat(benchmark::State& state) {
    measure(state, [](Core::Tavrel& core, long i) {
        // An address comes round every 36 calls, which shifts i & 7 by 4: address 0 gets 0, 4, 0,
        // 4, so each visit changes its value.
        core.setParameter(Address(static_cast<uint32_t>(i % 36)), TileParameterId::Volume,
                          ParameterValue{static_cast<float>(i & 7)});
    });
}
BENCHMARK(SetTileFloat);

void SetStepBool(benchmark::State& state) {
    // Also recomputes the tile's selected steps.
    measure(state, [](Core::Tavrel& core, long i) {
        core.setParameter(Address(static_cast<uint32_t>(i % 36)), static_cast<unsigned char>(i % 64),
                          StepParameterId::IsSet, ParameterValue{(i & 1) != 0});
    });
}
BENCHMARK(SetStepBool);

void IncTileFloat(benchmark::State& state) {
    measure(state, [](Core::Tavrel& core, long i) {
        // The last flag changes every two calls (false for i = 0 and 1, true for 2 and 3), so the
        // figure averages both variants.
        core.incParameter(Address(static_cast<uint32_t>(i % 36)), TileParameterId::Gain, (i & 1) ? 1 : -1,
                          false, (i & 2) != 0);
    });
}
BENCHMARK(IncTileFloat);

void IncTileInt(benchmark::State& state) {
    measure(state, [](Core::Tavrel& core, long i) {
        core.incParameter(Address(static_cast<uint32_t>(i % 36)), TileParameterId::Downsample,
                          (i & 1) ? 1 : -1, true, false);
    });
}
BENCHMARK(IncTileInt);

void IncTempoRatio(benchmark::State& state) {
    measure(state, [](Core::Tavrel& core, long i) {
        // The same call pattern as IncTileInt with another parameter, so a difference between the
        // two comes from the parameter.
        core.incParameter(Address(static_cast<uint32_t>(i % 36)), TileParameterId::TempoRatio,
                          (i & 1) ? 1 : -1, true, false);
    });
}
BENCHMARK(IncTempoRatio);

void IncStepFloat(benchmark::State& state) {
    measure(state, [](Core::Tavrel& core, long i) {
        core.incParameter(Address(static_cast<uint32_t>(i % 36)), static_cast<unsigned char>(i % 64),
                          StepParameterId::Pitch, (i & 1) ? 1 : -1, true, true);
    });
}
BENCHMARK(IncStepFloat);

void LoadTileFloat(benchmark::State& state) {
    measure(state, [](Core::Tavrel& core, long i) {
        core.loadParameter(Address(static_cast<uint32_t>(i % 36)), TileParameterId::Drive,
                           ParameterValue{static_cast<float>(i & 3)});
    });
}
BENCHMARK(LoadTileFloat);

void GetTileSamplePath(benchmark::State& state) {
    // For comparison: a value that owns a path allocates when copied out.
    Setup setup;
    // Longer than the buffer a string keeps inside itself, so copying it has to go to the heap.
    const std::filesystem::path path = "/media/samples/a folder with a long name/kick drum 01.wav";
    // Fills all 36 addresses the loop will read. This is why the setup is made here and passed to
    // measureOn: the preparation must come before the count starts.
    for (uint32_t t = 0; t < 36; ++t)
        setup.core.loadParameter(Address(t), TileParameterId::Sample,
                                 ParameterValue{Core::SampleSource{path}});
    measureOn(setup, state, [](Core::Tavrel& core, long i) {
        benchmark::DoNotOptimize(
            core.getParameter(Address(static_cast<uint32_t>(i % 36)), TileParameterId::Sample));
    });
}
BENCHMARK(GetTileSamplePath);

void InitWholeModel(benchmark::State& state) {
    measure(state, [](Core::Tavrel& core, long) {
        // Closes at the end of each call, so the deferred work is part of the measured time.
        Reactive::Deferrer scope;
        core.init(Address());
    });
}
BENCHMARK(InitWholeModel)->Unit(benchmark::kMillisecond);
}  // namespace
