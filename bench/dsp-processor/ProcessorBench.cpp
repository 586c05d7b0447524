// Per-frame cost of the audio engine. Items are frames, so items per second are frames per second;
// divide by 48,000 for the multiple of real time on one core.

#include "../../tests/dsp-processor/KernelFixture.h"

#include "core/Tavrel.h"
#include "dsp/CoreToDspCompiler.h"
#include "dsp/processor/Delay.h"
#include "dsp/processor/Processor.h"
#include "dsp/processor/Reverb.h"
#include "support/graph/TestDependencies.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int kPeriod = 192;  // frames per ALSA period on the device

// This machine changes speed between runs by about half; every processor scene is repeated and
// reported as its median and its best run: the minimum of the time (one iteration is one 192-frame
// period) and the maximum of the rates.
double minimum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

double maximum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// One period, out of line so a profiler can count the timed frames apart from the warm-up
// (valgrind --tool=callgrind --toggle-collect='*playPeriod*').
[[gnu::noinline]] void playPeriod(Dsp::Processor& processor, const Dsp::InFrame& in) {
    for (int i = 0; i < kPeriod; ++i) {
        benchmark::DoNotOptimize(processor.doAudio(in, 576, std::nullopt));
    }
}

// Renders periods of the kernel. `between`, when given, runs every `every` periods outside the timing,
// as the main thread would between periods (to hand over new kernels).
void renderPeriods(benchmark::State& state, std::unique_ptr<Dsp::AudioKernel> kernel,
                   const std::function<void(Dsp::Processor&, int)>& between = {}, int every = 5) {
    DspTest::FakeDependencies dependencies;
    auto processor = std::make_unique<Dsp::Processor>(dependencies);
    processor->set(kernel.release());
    const Dsp::InFrame in{0.01f, -0.01f, 0.02f, 0.03f};
    // Let smoothing and the effects reach their working state first.
    for (int i = 0; i < 48000; ++i) {
        benchmark::DoNotOptimize(processor->doAudio(in, 576, std::nullopt));
    }
    int periods = 0;
    for (auto _ : state) {
        if (between && periods % every == 0) {
            state.PauseTiming();
            between(*processor, periods / every);
            state.ResumeTiming();
        }
        ++periods;
        playPeriod(*processor, in);
    }
    state.SetItemsProcessed(state.iterations() * kPeriod);
    state.counters["xRealTime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPeriod / 48000.0, benchmark::Counter::kIsRate);
}

#define PROCESSOR_SCENE(name)               \
    BENCHMARK(name)                         \
        ->Unit(benchmark::kMicrosecond)     \
        ->Repetitions(7)                    \
        ->ComputeStatistics("min", minimum) \
        ->ComputeStatistics("max", maximum) \
        ->ReportAggregatesOnly(true)

void BM_ProcessorIdleKernel(benchmark::State& state) {
    renderPeriods(state, DspTest::silentKernel());
}
PROCESSOR_SCENE(BM_ProcessorIdleKernel);

// What a fresh start plays: the kernel compiled from the initial model, no sample anywhere. Its
// tiles' filters, distortion and crusher are on.
void BM_ProcessorInitialModel(benchmark::State& state) {
    TestSupport::TestDependencies graph;
    std::unique_ptr<Dsp::AudioKernel> kernel(graph.getCoreToDspCompiler()->buildDspKernel());
    renderPeriods(state, std::move(kernel));
}
PROCESSOR_SCENE(BM_ProcessorInitialModel);

// The idle kernel with one tile at the kit's settings (filters, distortion and crusher on) whose only
// hit sounded before the timing began: the loop lasts some six hours.
void BM_ProcessorSampleEndedLongAgo(benchmark::State& state) {
    constexpr std::int64_t kLoop = std::int64_t{1} << 30;
    auto kernel = DspTest::silentKernel(36, kLoop);
    auto kit = DspTest::kitKernel();
    std::copy_n(kit->tileSmoothed(0), Dsp::kNumSmoothedPerTile, kernel->tileSmoothed(0));
    kernel->tiles[0] = kit->tiles[0];
    kernel->tiles[0].loopLength = kLoop;
    kernel->tiles[0].triggers = {{0, kit->tiles[0].triggers.begin()->second}};
    renderPeriods(state, std::move(kernel));
}
PROCESSOR_SCENE(BM_ProcessorSampleEndedLongAgo);

// 36 tiles reading one shared sample.
void BM_ProcessorFullLoad(benchmark::State& state) {
    renderPeriods(state, DspTest::fullLoadKernel(1));
}
PROCESSOR_SCENE(BM_ProcessorFullLoad);

// 36 tiles reading 36 samples of their own.
void BM_ProcessorFullLoadDistinctSamples(benchmark::State& state) {
    renderPeriods(state, DspTest::fullLoadKernel(1, 36, true));
}
PROCESSOR_SCENE(BM_ProcessorFullLoadDistinctSamples);

void BM_ProcessorDenseTriggers(benchmark::State& state) {
    renderPeriods(state, DspTest::fullLoadKernel(8));  // 64 steps × 8 hits on every tile
}
PROCESSOR_SCENE(BM_ProcessorDenseTriggers);

// Full load while knobs turn: a new kernel every 20 ms, so smoothing, the reverb's settings and the
// delay's cut change on every frame.
void BM_ProcessorGlidingKnobs(benchmark::State& state) {
    auto base = DspTest::fullLoadKernel(1, 36, true);
    auto first = std::make_unique<Dsp::AudioKernel>(*base);
    renderPeriods(state, std::move(first), [&base](Dsp::Processor& processor, int turn) {
        auto kernel = std::make_unique<Dsp::AudioKernel>(*base);
        DspTest::turnKnobs(*kernel, turn);
        processor.set(kernel.release());
    });
}
PROCESSOR_SCENE(BM_ProcessorGlidingKnobs);

// Short hits: most tiles are silent most of the time.
void BM_ProcessorKitOfShortHits(benchmark::State& state) {
    renderPeriods(state, DspTest::kitKernel());
}
PROCESSOR_SCENE(BM_ProcessorKitOfShortHits);

void BM_Reverb(benchmark::State& state) {
    auto reverb = std::make_unique<Dsp::Reverb>();
    float x = 0.1f;
    for (auto _ : state) {
        reverb->set(0.7f, 0.5f, 0.0f, 2880.0f, 0.4f);
        reverb->apply(x, -x, 1.0f, 0.5f, 0.0f, 1.0f);
        x = -x;
        benchmark::DoNotOptimize(reverb->getOutput());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reverb);

// The tail after a burst: without flushing denormals this would be several times slower per frame.
void BM_ReverbSilentTail(benchmark::State& state) {
    auto reverb = std::make_unique<Dsp::Reverb>();
    for (int i = 0; i < 48000; ++i) {
        reverb->set(0.7f, 0.5f, 0.0f, 2880.0f, 0.4f);
        reverb->apply(i < 4800 ? 0.5f : 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    }
    for (int i = 0; i < 30 * 48000; ++i) {
        reverb->apply(0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);  // 30 s of silence before measuring
    }
    for (auto _ : state) {
        reverb->apply(0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
        benchmark::DoNotOptimize(reverb->getOutput());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReverbSilentTail);

void BM_Delay(benchmark::State& state) {
    auto delay = std::make_unique<Dsp::Delay>();
    float x = 0.1f;
    for (auto _ : state) {
        delay->apply(x, -x, 0.6f, 0.2f, 18000.0f, 24000.0f, 8000.0f);
        x = -x;
        benchmark::DoNotOptimize(delay->getOutput());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Delay);

void BM_DelaySilentTail(benchmark::State& state) {
    auto delay = std::make_unique<Dsp::Delay>();
    for (int i = 0; i < 48000; ++i) {
        delay->apply(i < 4800 ? 0.5f : 0.0f, 0.0f, 0.9f, 0.2f, 2400.0f, 3600.0f, 3000.0f);
    }
    for (int i = 0; i < 30 * 48000; ++i) {
        delay->apply(0.0f, 0.0f, 0.9f, 0.2f, 2400.0f, 3600.0f, 3000.0f);
    }
    for (auto _ : state) {
        delay->apply(0.0f, 0.0f, 0.9f, 0.2f, 2400.0f, 3600.0f, 3000.0f);
        benchmark::DoNotOptimize(delay->getOutput());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelaySilentTail);

}  // namespace
