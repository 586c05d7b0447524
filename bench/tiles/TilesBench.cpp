// The tile grid on the whole screen: its 16 ms ticks idle and with every tile playing, a step
// toggle and a send knob turned (across its floor and above it) to flushed pixels, the thumbnail
// drawing by width, and a rebuild of the grid with its frame. Each reports the flushed areas of its
// last iteration.
#include "support/screen/ScreenFixture.h"

#include "core/Api.h"
#include "samples/Interface.h"
#include "ui/controller/Controller.h"
#include "ui/controller/StepController.h"
#include "ui/touch-ui/tiles/WaveformThumb.h"

#include <compose/draw/LVGLDrawContext.h>
#include <compose/widgets/CustomDrawingElement.h>

#include <benchmark/benchmark.h>

#include <glib.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using T = Core::TileParameterId;

// The screen fixture outside a test run.
class Screen : public TestSupport::ScreenTest {
public:
    Screen() { SetUp(); }
    ~Screen() override { TearDown(); }
    void TestBody() override {}

    // Every tile plays a loud two-second sample, its peaks in the library.
    void fillTiles() {
        std::vector<Samples::StereoFrame> frames(96000);
        for (size_t i = 0; i < frames.size(); ++i) {
            const float v = std::exp(-float(i) / 40000.0f) * ((i / 40) % 2 ? 0.9f : -0.9f);
            frames[i] = {v, v};
        }
        const auto path = graph->getSampleLibrary()->store(std::move(frames), graph->dir() / "samples");
        {
            Reactive::Deferrer scope;
            for (uint32_t t = 0; t < 36; ++t) {
                graph->getCoreApi()->setParameter(Core::Address(t), T::Sample, Core::SampleSource{path});
            }
        }
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            pumpMainContext();
        }
        settle();
    }
    void settle() {
        tick(40);
        clearFlushed();
    }
    // The flushed areas of the last iteration, and those of them that touch the grid (the top
    // bar's clock may tick on its own).
    void report(benchmark::State& state) {
        lv_area_t grid;
        lv_obj_get_coords(find({"tiles"}), &grid);
        size_t inGrid = 0;
        for (const lv_area_t& a : flushed()) {
            inGrid += !(a.x2 < grid.x1 || a.x1 > grid.x2 || a.y2 < grid.y1 || a.y1 > grid.y2);
        }
        state.counters["flushed areas"] = double(flushed().size());
        state.counters["in the grid"] = double(inGrid);
        state.counters["flushed px"] = flushedPixels();
    }

    using ScreenTest::clearFlushed;
    using ScreenTest::controller;
    using ScreenTest::flushed;
    using ScreenTest::graph;
    using ScreenTest::tick;
    using ScreenTest::turnKnob;
};

void BM_IdleTickOf36Thumbnails(benchmark::State& state) {
    Screen screen;
    screen.fillTiles();
    // Played to the end: nothing sounds, nothing flashes.
    for (uint32_t t = 0; t < 36; ++t) {
        screen.graph->display().setPosition(t, 96000);
    }
    screen.settle();
    for (auto _ : state) {
        screen.clearFlushed();
        screen.tick();
    }
    screen.report(state);
}
BENCHMARK(BM_IdleTickOf36Thumbnails)->Unit(benchmark::kMillisecond);

void BM_TickAndFlushWithAll36Playing(benchmark::State& state) {
    Screen screen;
    screen.fillTiles();
    int64_t position = 0;
    for (auto _ : state) {
        // Far enough each tick for every sweep to move a column.
        position = (position + 1400) % 96000;
        for (uint32_t t = 0; t < 36; ++t) {
            screen.graph->display().setPosition(t, position);
        }
        screen.clearFlushed();
        screen.tick();
    }
    screen.report(state);
}
BENCHMARK(BM_TickAndFlushWithAll36Playing)->Unit(benchmark::kMillisecond);

void BM_StepToggleToFlushedPixels(benchmark::State& state) {
    Screen screen;
    screen.fillTiles();
    bool on = false;
    for (auto _ : state) {
        {
            Reactive::Deferrer scope;
            on = !on;
            screen.graph->getCoreApi()->setParameter(Core::Address(14), 3, Core::StepParameterId::IsSet, on);
        }
        screen.clearFlushed();
        screen.tick();
    }
    screen.report(state);
}
BENCHMARK(BM_StepToggleToFlushedPixels)->Unit(benchmark::kMillisecond);

// The first send knob of the Channel page, one step up and one down in turn, each to flushed pixels.
void turnTheSendBackAndForth(benchmark::State& state, Screen& screen) {
    int turn = 0;
    for (auto _ : state) {
        screen.turnKnob(0, turn++ % 2 ? -1 : 1);
        screen.clearFlushed();
        screen.tick();
    }
    screen.report(state);
}

void BM_SendKnobOnTheChannelPageToFlushedPixels(benchmark::State& state) {
    Screen screen;
    screen.fillTiles();
    screen.controller().selectPage(Ui::Page::Channel);
    screen.settle();
    // Across the lit threshold and back, so the indicators rebuild.
    turnTheSendBackAndForth(state, screen);
}
BENCHMARK(BM_SendKnobOnTheChannelPageToFlushedPixels)->Unit(benchmark::kMillisecond);

// The common turn: the send stays above its floor, so the tile's marks stay as they are.
void BM_SendKnobAboveTheFloorToFlushedPixels(benchmark::State& state) {
    Screen screen;
    screen.fillTiles();
    screen.controller().selectPage(Ui::Page::Channel);
    screen.settle();
    for (int i = 0; i < 10; ++i) {
        screen.turnKnob(0, 1);
    }
    screen.settle();
    turnTheSendBackAndForth(state, screen);
}
BENCHMARK(BM_SendKnobAboveTheFloorToFlushedPixels)->Unit(benchmark::kMillisecond);

void BM_DrawWaveformThumb(benchmark::State& state) {
    Screen screen;
    screen.fillTiles();
    const int width = int(state.range(0));
    Compose::Fixed holder{Compose::Widget(lv_layer_top())};
    Compose::CustomDrawingElement canvas(holder);
    canvas.setModifier(Compose::Width{width});
    canvas.setModifier(Compose::Height{50});
    canvas.setDrawCall([](Compose::DrawContext&, int, int) {});
    screen.tick(2);
    const Compose::Style style;
    for (auto _ : state) {
        Compose::LVGLDrawContext context(*canvas.get());
        Ui::drawWaveformThumb(screen.graph.get(), Core::Address(0), style, context, width, 50,
                              Ui::WaveformPlayback{width / 2, 1.0f});
    }
    lv_obj_delete(holder.get());
}
BENCHMARK(BM_DrawWaveformThumb)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_GridRebuildWithItsFrame(benchmark::State& state) {
    Screen screen;
    screen.fillTiles();
    auto& steps = screen.controller().getStepController();
    {
        Reactive::Deferrer scope;
        steps.toggleOverlay();
    }
    // Each iteration: leaving the Steps page rebuilds the 36 tiles, then the frame is drawn.
    for (auto _ : state) {
        state.PauseTiming();
        {
            Reactive::Deferrer scope;
            screen.controller().selectPage(Ui::Page::Steps);
        }
        screen.tick();
        screen.clearFlushed();
        state.ResumeTiming();
        {
            Reactive::Deferrer scope;
            screen.controller().selectPage(Ui::Page::Reverb);
        }
        screen.tick();
    }
    screen.report(state);
}
BENCHMARK(BM_GridRebuildWithItsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
