// The whole main screen over the test graph, ticked with the program's own tick: a page switch from
// the board, a tempo knob turn, an idle tick, the first build and frame, and a style reload.
#include "support/screen/ScreenFixture.h"

#include "core/Api.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/screen/Tilebar.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace {

// The screen fixture outside a test run; the elapsed time stands still, so that only what a
// benchmark changes is drawn.
class Screen : public TestSupport::ScreenTest {
public:
    Screen() {
        Ui::Detail::setElapsedTimeSource([] { return std::chrono::nanoseconds(std::chrono::seconds(5)); });
        SetUp();
        tick(4);
    }
    ~Screen() override {
        TearDown();
        Ui::Detail::setElapsedTimeSource({});
    }
    void TestBody() override {}

    using ScreenTest::buildScreen;
    using ScreenTest::clearFlushed;
    using ScreenTest::flushed;
    using ScreenTest::graph;
    using ScreenTest::pressButton;
    using ScreenTest::releaseButton;
    using ScreenTest::tick;
    using ScreenTest::turnKnob;
    using ScreenTest::ui;
};

// Resident set size in KiB.
double residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6));
        }
    }
    return 0;
}

// Each iteration: the event (may be empty), one tick. Counts the ticks with and without a flush.
void eventThenTick(benchmark::State& state, const std::function<void(Screen&)>& event) {
    Screen screen;
    screen.clearFlushed();
    size_t flushedFrames = 0, idleFrames = 0;
    for (auto _ : state) {
        if (event) {
            event(screen);
        }
        screen.tick();
        (screen.flushed().empty() ? idleFrames : flushedFrames) += 1;
        screen.clearFlushed();
    }
    state.counters["flushed_frames"] = double(flushedFrames);
    state.counters["frames_without_flush"] = double(idleFrames);
}

// Navigation button 65 alternates Reverb and Delay: the toolboxes column, the tab bar and the
// navigation rebuild, and the frame is rendered and flushed.
void BM_PageSwitchFromTheBoardToTheFlushedFrame(benchmark::State& state) {
    eventThenTick(state, [](Screen& screen) {
        screen.pressButton(65);
        screen.releaseButton(65);
    });
}
BENCHMARK(BM_PageSwitchFromTheBoardToTheFlushedFrame)->Unit(benchmark::kMillisecond);

// The tempo's coarse knob on the global page, one detent each way: the BPM label is redrawn.
void BM_TempoKnobTurnToTheFlushedBpmLabel(benchmark::State& state) {
    int direction = 1;
    eventThenTick(state, [&direction](Screen& screen) {
        screen.turnKnob(2, direction);
        direction = -direction;
    });
}
BENCHMARK(BM_TempoKnobTurnToTheFlushedBpmLabel)->Unit(benchmark::kMicrosecond);

// A tick with nothing changed: no view re-runs and nothing is flushed.
void BM_IdleTick(benchmark::State& state) {
    eventThenTick(state, {});
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

// A new display with the whole tree built and its first frame rendered; the resident size after
// the first frame is reported.
void BM_FirstBuildAndFrame(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) {
        screen.buildScreen(1280, 800);
    }
    state.counters["rss_after_first_frame_MiB"] = residentKiB() / 1024.0;
}
BENCHMARK(BM_FirstBuildAndFrame)->Unit(benchmark::kMillisecond);

// A style-sheet reload: the sheets loaded again and the tree below the root row rebuilt and drawn.
void BM_StyleReloadWithRebuild(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) {
        screen.ui->reloadStyleSheet();
        screen.tick();
    }
}
BENCHMARK(BM_StyleReloadWithRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
