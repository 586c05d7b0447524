// The end of a live recording at the recorder's cap of 2,880,000 frames (60 s): the overview of
// 1024 entries, the synchronous part of storing it, and finishRecording as a whole, which is the
// stall of the main loop when a recording ends (the watchdog is pinged once a second).
#include "core/Api.h"
#include "dsp/RecordBuffer.h"
#include "dsp/Recorder.h"
#include "samples/Interface.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/RecorderController.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {
constexpr unsigned long c_cap = Recorder::Recorder::maxNumFrames();

std::vector<Samples::StereoFrame> someFrames(unsigned long count) {
    std::vector<Samples::StereoFrame> frames(count);
    for (unsigned long i = 0; i < count; ++i)
        frames[i] = {0.5f * std::sin(static_cast<float>(i) * 0.01f),
                     0.25f * std::cos(static_cast<float>(i) * 0.003f)};
    return frames;
}

void BM_OverviewAtTheCap(benchmark::State& state) {
    const auto frames = someFrames(c_cap);
    for (auto _ : state)
        benchmark::DoNotOptimize(Ui::RecorderController::overview(frames));
}

void BM_StoreAtTheCap(benchmark::State& state) {
    TestSupport::TestDependencies graph;
    const auto frames = someFrames(c_cap);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = frames;
        state.ResumeTiming();
        benchmark::DoNotOptimize(graph.getSampleLibrary()->store(std::move(copy), graph.dir() / "store"));
    }
}

// A full buffer, as the audio thread leaves it, ended by the controller's 40 ms step.
void BM_FinishRecordingAtTheCap(benchmark::State& state) {
    TestSupport::TestDependencies graph;
    auto& controller = *graph.getUiController();
    auto& recorder = *graph.getRecorder();
    auto& rec = controller.getRecorderController();
    const auto frames = someFrames(c_cap);
    {
        // The slowest tempo, nudged down all the way: a phrase of exactly the cap.
        Reactive::Deferrer scope;
        graph.getCoreApi()->setParameter(Core::GlobalParameterId::Tempo, 20.f);
        graph.getCoreApi()->setParameter(Core::GlobalParameterId::TempoNudge, 0.8f);
    }
    for (auto _ : state) {
        state.PauseTiming();
        rec.startAction(Ui::RecorderController::RecordingAction::Toggle);
        const auto buffer = Recorder::bufferOf(recorder.getTargetDspState());
        std::copy(frames.begin(), frames.end(), buffer->frames.begin());
        buffer->started = true;
        buffer->writtenFrames = buffer->frames.size();
        state.ResumeTiming();
        rec.finishRecording();
    }
    state.counters["frames"] = static_cast<double>(rec.recordedFrameCount());
}

BENCHMARK(BM_OverviewAtTheCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreAtTheCap)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FinishRecordingAtTheCap)->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace
