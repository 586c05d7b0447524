// Per-frame cost of the audio engine. Items are frames, so items per second are frames per second;
// divide by 48,000 for the multiple of real time on one core.

#include "../../tests/dsp-processor/KernelFixture.h"

#include "dsp/processor/Delay.h"
#include "dsp/processor/Processor.h"
#include "dsp/processor/Reverb.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kPeriod = 192;  // frames per ALSA period on the device

void renderPeriods(benchmark::State& state, std::unique_ptr<Dsp::AudioKernel> kernel) {
    DspTest::FakeDependencies dependencies;
    auto processor = std::make_unique<Dsp::Processor>(dependencies);
    processor->set(kernel.release());
    const Dsp::InFrame in{0.01f, -0.01f, 0.02f, 0.03f};
    // Let smoothing and the effects reach their working state first.
    for (int i = 0; i < 48000; ++i) {
        benchmark::DoNotOptimize(processor->doAudio(in, 576, std::nullopt));
    }
    for (auto _ : state) {
        for (int i = 0; i < kPeriod; ++i) {
            benchmark::DoNotOptimize(processor->doAudio(in, 576, std::nullopt));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPeriod);
    state.counters["xRealTime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPeriod / 48000.0, benchmark::Counter::kIsRate);
}

void BM_ProcessorIdleKernel(benchmark::State& state) {
    renderPeriods(state, DspTest::silentKernel());
}
BENCHMARK(BM_ProcessorIdleKernel)->Unit(benchmark::kMicrosecond);

void BM_ProcessorFullLoad(benchmark::State& state) {
    renderPeriods(state, DspTest::fullLoadKernel(1));
}
BENCHMARK(BM_ProcessorFullLoad)->Unit(benchmark::kMicrosecond);

void BM_ProcessorDenseTriggers(benchmark::State& state) {
    renderPeriods(state, DspTest::fullLoadKernel(8));  // 64 steps × 8 hits on every tile
}
BENCHMARK(BM_ProcessorDenseTriggers)->Unit(benchmark::kMicrosecond);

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
