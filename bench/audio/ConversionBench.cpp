/*
 * Times the conversion of audio frames from a raw sample format to the engine's frames and back,
 * for three formats. The raw input is made once from a sine before the loop, so each pass converts
 * the same data in buffers that are already allocated.
 */
#include "audio/SampleTraits.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// One period of the default size each way: capture frames to the engine's frames and back.
template <typename SampleTrait>
void BM_PeriodConversion(benchmark::State& state) {
    const std::size_t frames = std::size_t(state.range(0));
    std::vector<Dsp::OutFrame> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = std::sin(float(i) * 0.1f) * 1.2f;  // some values beyond full scale
        // The first two channels peak near 1.2 and the halved ones near 0.6, so both out-of-range
        // and in-range samples are converted.
        out[i] = Dsp::OutFrame{x, -x, 0.5f * x, -0.5f * x};
    }
    std::vector<typename SampleTrait::Frame> raw(frames);
    std::vector<Dsp::InFrame> in(frames);
    Audio::fromOutFrames<SampleTrait>(out.data(), raw.data(), frames);
    for (auto _ : state) {
        Audio::toInFrames<SampleTrait>(raw.data(), in.data(), frames);
        benchmark::DoNotOptimize(in.data());
        Audio::fromOutFrames<SampleTrait>(out.data(), raw.data(), frames);
        benchmark::DoNotOptimize(raw.data());
        benchmark::ClobberMemory();
    }
    // A frame counts as one item, although each pass converts it both ways.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(frames));
}

BENCHMARK_TEMPLATE(BM_PeriodConversion, Audio::S32)->Arg(192);
BENCHMARK_TEMPLATE(BM_PeriodConversion, Audio::S24)->Arg(192);
BENCHMARK_TEMPLATE(BM_PeriodConversion, Audio::S16)->Arg(192);

}  // namespace
