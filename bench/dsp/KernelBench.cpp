/*
 * Measures what an edit of the core model costs until the audio thread's kernel reflects it:
 * translating the changed sections, copying the result into a kernel, and converting ticks to
 * frames. Apart from the tick conversion, each benchmark builds its own object graph and fills
 * every pattern first, so the compiler works on a full model. Edits go in through the core's
 * setParameter, and the compiler's change count, read before and after the loop, tells how many
 * sections they re-ran. Baselines are taken after the setup, so that its work is not counted.
 */
#include "core/Tavrel.h"
#include "dsp/CoreToDspCompiler.h"
#include "dsp/Recorder.h"
#include "dsp/Timing.h"
#include "samples/SampleLibrary.h"
#include "support/graph/TestDependencies.h"

#include "support/allocation/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

using Core::Address;
using Core::StepParameterId;
using Core::TileParameterId;

// The test object graph: the real core model, sample library and recorder the compiler reads.
using Graph = TestSupport::TestDependencies;

// Sets 64 steps of two hits on each of 36 tiles, which gives the 128 triggers per tile. The
// Deferrer lives until the function returns and so spans all 4,608 writes.
void fillAllPatterns(Graph& graph) {
    auto* core = graph.getCore();
    Reactive::Deferrer scope;
    for (std::uint32_t t = 0; t < 36; ++t) {
        for (unsigned step = 0; step < 64; ++step) {
            core->setParameter(Address(t), static_cast<unsigned char>(step), StepParameterId::IsSet, true);
            core->setParameter(Address(t), static_cast<unsigned char>(step), StepParameterId::NumHits, 2);
        }
    }
}

// Call it after the loop, when the iteration count is final, with `before` read just ahead of the
// loop: 3,000 allocations over 1,000 iterations give 3.
void reportAllocations(benchmark::State& state, std::uint64_t before) {
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(TestSupport::allocationCount() - before) /
                           static_cast<double>(state.iterations()));
}

// One kernel copy for the audio thread: 36 tiles with 128 triggers each.
void BM_BuildDspKernel(benchmark::State& state) {
    Graph graph;
    fillAllPatterns(graph);
    auto* compiler = graph.getCoreToDspCompiler();
    const auto before = TestSupport::allocationCount();
    for (auto _ : state) {
        // The pointer owns the returned kernel and frees it at the end of each pass, so the time
        // includes the release as well as the copy.
        std::unique_ptr<Dsp::AudioKernel> kernel(compiler->buildDspKernel());
        benchmark::DoNotOptimize(kernel.get());
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_BuildDspKernel)->Unit(benchmark::kMicrosecond);

// Every section of every tile, as when the compiler is created.
void BM_TranslateEverything(benchmark::State& state) {
    Graph graph;
    fillAllPatterns(graph);
    // Fetched for their effect alone: should the graph create them on demand, the first timed pass
    // does not pay for it.
    graph.getSampleLibrary();
    graph.getRecorder();
    for (auto _ : state) {
        // A fresh compiler per pass, separate from the graph's own; its destruction is timed too.
        Core::CoreToDspCompiler compiler(graph);
        benchmark::DoNotOptimize(&compiler);
    }
}
BENCHMARK(BM_TranslateEverything)->Unit(benchmark::kMillisecond);

// One knob: the low-pass cutoff of one tile re-runs that tile's low-pass section only.
void BM_LowpassCutoffChange(benchmark::State& state) {
    Graph graph;
    fillAllPatterns(graph);
    auto* compiler = graph.getCoreToDspCompiler();
    auto* core = graph.getCore();
    float cutoff = 0.5f;
    const auto before = TestSupport::allocationCount();
    const int runs = compiler->getKernelChangeCount();
    for (auto _ : state) {
        // Alternates 0.6, 0.5, 0.6, so each write differs from the one before and there is
        // something to translate. The exact comparison holds because only these two literals are
        // ever assigned.
        cutoff = cutoff == 0.5f ? 0.6f : 0.5f;
        core->setParameter(Address(17), TileParameterId::FilterLowpassCutoff, cutoff);
    }
    state.counters["sections/op"] =
        benchmark::Counter(static_cast<double>(compiler->getKernelChangeCount() - runs) /
                           static_cast<double>(state.iterations()));
    reportAllocations(state, before);
}
BENCHMARK(BM_LowpassCutoffChange)->Unit(benchmark::kMicrosecond);

// One step value: re-translates one tile's whole full pattern.
void BM_StepVelocityChange(benchmark::State& state) {
    Graph graph;
    fillAllPatterns(graph);
    auto* compiler = graph.getCoreToDspCompiler();
    auto* core = graph.getCore();
    float velocity = 0.5f;
    const int runs = compiler->getKernelChangeCount();
    for (auto _ : state) {
        velocity = velocity == 0.5f ? 0.6f : 0.5f;
        // Step 30 was set by fillAllPatterns, so the velocity belongs to a step that sounds.
        core->setParameter(Address(17), 30, StepParameterId::Velocity, velocity);
    }
    state.counters["sections/op"] =
        benchmark::Counter(static_cast<double>(compiler->getKernelChangeCount() - runs) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StepVelocityChange)->Unit(benchmark::kMicrosecond);

// A tempo change re-runs every tile's sequencer plus delay and clock, then one copy is made.
void BM_TempoChangeAndCopy(benchmark::State& state) {
    Graph graph;
    fillAllPatterns(graph);
    auto* compiler = graph.getCoreToDspCompiler();
    auto* core = graph.getCore();
    float tempo = 120.0f;
    for (auto _ : state) {
        tempo = tempo == 120.0f ? 121.0f : 120.0f;
        core->setParameter(Core::GlobalParameterId::Tempo, tempo);
        // Built after the tempo write in the same pass, so the time covers both the translation
        // and the copy.
        std::unique_ptr<Dsp::AudioKernel> kernel(compiler->buildDspKernel());
        benchmark::DoNotOptimize(kernel.get());
    }
}
BENCHMARK(BM_TempoChangeAndCopy)->Unit(benchmark::kMillisecond);

void BM_TicksToFrames(benchmark::State& state) {
    long ticks = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Dsp::Timing::ticksToFrames(ticks, 121.0f, 1.0f, 13));
        // A changing input keeps the conversion from being computed once and reused. The mask
        // holds ticks within 0 to 65,535: 65,520 + 24 wraps to 8.
        ticks = (ticks + 24) & 0xffff;
    }
}
BENCHMARK(BM_TicksToFrames);

}  // namespace
