// The sound pages on the whole 1280 x 800 screen: a switch to each page, a knob turn and a filter
// handle drag to flushed pixels, and the response graph's drawing alone. The interactions report
// the areas and pixels their last iteration flushed.
#include "support/screen/ScreenFixture.h"

#include <compose/widgets/BitmapCacheElement.h>
#include <core/Api.h>
#include <ui/controller/Controller.h>
#include <ui/touch-ui/pages/FilterResponse.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using Ui::Page;

// The screen fixture outside a test: set up and torn down by the benchmark.
class Screen : public TestSupport::ScreenTest {
public:
    Screen() { SetUp(); }
    ~Screen() override { TearDown(); }
    void TestBody() override {}
    void show(Page page) {
        controller().selectPage(page);
        tick(2);
    }
    Core::Api::Interface& core() { return *graph->getCoreApi(); }
    // The flushed areas of the last iteration and their pixels.
    void report(benchmark::State& state) const {
        state.counters["flushed areas"] = double(flushed().size());
        state.counters["flushed px"] = flushedPixels();
    }
    using ScreenTest::clearFlushed;
    using ScreenTest::controller;
    using ScreenTest::find;
    using ScreenTest::finger;
    using ScreenTest::tick;
    using ScreenTest::turnKnob;
};

void BM_SwitchToSoundPage(benchmark::State& state) {
    const Page page = Page(state.range(0));
    Screen screen;
    for (auto _ : state) {
        state.PauseTiming();
        screen.show(Page::Global);
        state.ResumeTiming();
        screen.show(page);
    }
    state.SetLabel(screen.controller().getSelectedPage() == page ? "" : "page not shown");
}
BENCHMARK(BM_SwitchToSoundPage)
    ->Arg(int(Page::Filter))
    ->Arg(int(Page::Distortion))
    ->Arg(int(Page::Envelope))
    ->Arg(int(Page::Reverb))
    ->Arg(int(Page::Delay))
    ->Unit(benchmark::kMillisecond);

// Knob 6 on the filter page (low-pass cutoff) and on the distortion page, knob 3 on the reverb
// page (room size), knob 1 on the delay page (feedback): one step up or down and the frame that
// shows it.
void BM_KnobTurnToFlushedPixels(benchmark::State& state) {
    const Page page = Page(state.range(0));
    const unsigned knob = unsigned(state.range(1));
    Screen screen;
    screen.show(page);
    int direction = 1;
    for (auto _ : state) {
        screen.turnKnob(knob, direction);
        screen.clearFlushed();
        screen.tick(1);
        direction = -direction;
    }
    screen.report(state);
}
BENCHMARK(BM_KnobTurnToFlushedPixels)
    ->Args({int(Page::Filter), 6})
    ->Args({int(Page::Distortion), 6})
    ->Args({int(Page::Reverb), 3})
    ->Args({int(Page::Delay), 1})
    ->Unit(benchmark::kMicrosecond);

void BM_FilterHandleDragStep(benchmark::State& state) {
    Screen screen;
    screen.core().setParameter(Core::Address(0), Core::TileParameterId::FilterLowpassCutoff, 0.5f);
    screen.show(Page::Filter);
    lv_obj_t* canvas = screen.find({"filter-page", "response", "response-canvas"});
    lv_area_t area;
    lv_obj_get_coords(canvas, &area);
    const int w = lv_obj_get_width(canvas), h = lv_obj_get_height(canvas);
    const int x = area.x1 + int(std::round(0.5f * float(w - 40))) + 20;
    const int y = area.y1 + Ui::filterPlotY(h, -6.0f);
    auto& finger = screen.finger(1);
    finger.press(x, y);
    screen.tick(2);
    int offset = 0;
    for (auto _ : state) {
        offset = offset == 0 ? 6 : 0;
        finger.move(x + offset, y - offset);
        screen.clearFlushed();
        screen.tick(1);
    }
    screen.report(state);
    finger.release();
    screen.tick(1);
}
BENCHMARK(BM_FilterHandleDragStep)->Unit(benchmark::kMicrosecond);

void BM_FilterGraphDraw(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const Ui::FilterGraphColors colors{.grid = {74, 74, 74, 1.0f},
                                       .highpass = {64, 196, 255, 1.0f},
                                       .lowpass = {255, 212, 0, 1.0f},
                                       .peak = {224, 64, 251, 1.0f},
                                       .curve = {0, 204, 255, 1.0f}};
    const Ui::FilterParameters parameters{.lowpassCutoff = 0.7f,
                                          .lowpassResonance = 0.7f,
                                          .peakFrequency = 0.45f,
                                          .peakBandwidth = 0.4f,
                                          .peakGain = 9.0f,
                                          .highpassCutoff = 0.15f,
                                          .highpassResonance = 0.3f};
    Screen screen;  // fonts and the display the drawing needs
    for (auto _ : state) {
        auto bitmap = Compose::renderBitmap(w, h, [&](Compose::DrawContext& context, int width, int height) {
            Ui::drawFilterGraph(context, width, height, colors, parameters);
        });
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_FilterGraphDraw)->Args({440, 160})->Args({1000, 400})->Unit(benchmark::kMicrosecond);

}  // namespace
