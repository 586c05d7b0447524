// The engine as its callers see it: a bounce end to end (rendering, the recording job and the FLAC
// encoder), one audio period through the realtime interface, and one round of the display queries.

#include "../../tests/dsp-processor/KernelFixture.h"

#include "dsp/Tavrel.h"
#include "dsp/api/ControlInterface.h"
#include "dsp/api/DisplayInterface.h"
#include "dsp/api/RealtimeInterface.h"
#include "dsp/processor/Processor.h"
#include "support/allocation/AllocationCounter.h"
#include "support/graph/TestDependencies.h"
#include "tools/BackgroundJob.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// Seconds of audio bounced per second of wall time: the multiple of real time. Arguments are the
// tiles that play.
void BM_BounceToFlac(benchmark::State& state) {
    // One dependencies object serves both iterations, so each bounce is written to the same path
    // in its directory.
    TestSupport::TestDependencies deps;
    const auto tiles = static_cast<std::size_t>(state.range(0));
    double audioSeconds = 0.0;
    for (auto _ : state) {
        // Building the kernel and the engine falls inside the timed loop, so both lower the
        // reported rate a little. The kernel keeps its full set of tiles; those from index `tiles`
        // on only lose their triggers. With 1, tile 0 alone keeps its hits; with 36, none is
        // cleared.
        auto kernel = DspTest::fullLoadKernel(1, 36);
        for (std::size_t t = tiles; t < kernel->tiles.size(); ++t)
            kernel->tiles[t].triggers.clear();
        // Has to come before release() below, which leaves `kernel` null. Loop length is in
        // frames: 384,000 would count as 8 s of audio.
        audioSeconds += static_cast<double>(kernel->tiles[0].loopLength) / 48000.0;
        auto engine = std::make_unique<Dsp::Tavrel>(deps);
        // release() gives up ownership with the call. The engine is declared before the job, so it
        // outlives both the wait and the job.
        auto job = engine->getControlApi()->bounce(kernel.release(), deps.dir() / "bounce.flac");
        while (!job->isFinished())
            std::this_thread::sleep_for(1ms);
    }
    // kIsRate divides the summed audio by the measured time. UseRealTime makes that wall time;
    // this thread mostly sleeps, so its CPU time would make the rate far too high.
    state.counters["xRealTime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BounceToFlac)->Arg(1)->Arg(36)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A period of 192 frames lasts 4 ms at 48 kHz, so a mean time above that could not keep up.
void BM_RealtimePeriodFullLoad(benchmark::State& state) {
    TestSupport::TestDependencies deps;
    auto& engine = *deps.getDsp();
    engine.getControlApi()->takeAudioKernel(DspTest::fullLoadKernel().release());
    auto& realtime = *engine.getRealtimeApi();
    std::vector<Dsp::InFrame> in(192, Dsp::InFrame{0.01f, -0.01f, 0.02f, 0.03f});
    std::vector<Dsp::OutFrame> out(192);
    // 250 periods of 192 frames are 48,000, one second of audio played before anything is timed or
    // counted.
    for (int i = 0; i < 250; ++i)
        realtime.doAudio(in.data(), out.data(), 192, 576, {});
    std::size_t allocations = 0;
    for (auto _ : state) {
        // Made anew right before the call and read right after it, so that allocations outside
        // doAudio stay out.
        TestSupport::AllocationCounter counter;
        realtime.doAudio(in.data(), out.data(), 192, 576, {});
        allocations += counter.count();
    }
    state.SetItemsProcessed(state.iterations() * 192);
    // The sum over all iterations, not a mean: one allocation in a single period still shows.
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_RealtimePeriodFullLoad)->Unit(benchmark::kMicrosecond);

// An iteration is the whole round of nineteen queries; divide its time by 19 for the mean of one.
void BM_DisplayQueriesAllNineteen(benchmark::State& state) {
    TestSupport::TestDependencies deps;
    auto& display = *deps.getDsp()->getDisplayApi();
    const Core::Address tile(5);
    std::size_t allocations = 0;
    for (auto _ : state) {
        TestSupport::AllocationCounter counter;
        benchmark::DoNotOptimize(display.getSequencerPosition());
        benchmark::DoNotOptimize(display.getLevel(tile));
        benchmark::DoNotOptimize(display.getPosition(tile));
        benchmark::DoNotOptimize(display.wasTriggered(tile));
        benchmark::DoNotOptimize(display.getPrelistenPosition());
        benchmark::DoNotOptimize(display.isPrelistenPlaying());
        benchmark::DoNotOptimize(display.getPrelistenStartedAt());
        benchmark::DoNotOptimize(display.getMainLevel());
        benchmark::DoNotOptimize(display.getHeadphoneLevel());
        benchmark::DoNotOptimize(display.getLineInLevel());
        benchmark::DoNotOptimize(display.getGuitarLevel());
        benchmark::DoNotOptimize(display.getMicrophoneLevel());
        benchmark::DoNotOptimize(display.getRecordingSourceLevel());
        benchmark::DoNotOptimize(display.getDistortionInputLevel(tile));
        benchmark::DoNotOptimize(display.getDistortionOutputLevel(tile));
        benchmark::DoNotOptimize(display.getReverbInputLevel());
        benchmark::DoNotOptimize(display.getReverbOutputLevel());
        benchmark::DoNotOptimize(display.getDelayInputLevel());
        benchmark::DoNotOptimize(display.getDelayOutputLevel());
        allocations += counter.count();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_DisplayQueriesAllNineteen);
}  // namespace
