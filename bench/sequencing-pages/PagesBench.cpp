// The step square and the global, dynamics, pattern and performance pages on the whole screen:
// drawing and hit-testing the square, a drag step of the overlay, page switches, and the board
// actions these pages show, each to flushed pixels.
#include "support/screen/ScreenFixture.h"

#include "core/Api.h"
#include "ui/controller/Controller.h"
#include "ui/controller/HardwareDetection.h"
#include "ui/touch-ui/tiles/DynamicsOverlay.h"
#include "ui/touch-ui/tiles/StepSquare.h"

#include <compose/widgets/BitmapCacheElement.h>
#include <reactive/Deferrer.h>

#include <benchmark/benchmark.h>

namespace {

using S = Core::StepParameterId;

// The screen fixture of the tests, opened and closed around one benchmark.
class Screen : public TestSupport::ScreenTest {
public:
    Screen() {
        // Current hardware, whatever this machine has; the answer is probed once per process.
        Ui::setHardwareProbes({.ttyClassDir = "/nonexistent/sys/class/tty", .prototypeCommand = "exit 1"});
        SetUp();
    }
    ~Screen() override { TearDown(); }
    void TestBody() override {}

    using ScreenTest::clearFlushed;
    using ScreenTest::find;
    using ScreenTest::finger;
    using ScreenTest::pressButton;
    using ScreenTest::releaseButton;
    using ScreenTest::tick;
    using ScreenTest::turnKnob;

    Ui::Controller& ui() { return controller(); }

    void show(Ui::Page page) {
        ui().selectPage(page);
        tick(2);
    }

    // Half the steps set with spread values, a quarter of them selected.
    void fillSteps() {
        Reactive::Deferrer scope;
        Core::Api::Interface& api = *graph->getCoreApi();
        const Core::Address tile = ui().getFirstSelectedTile();
        for (unsigned char step = 0; step < 64; step += 2) {
            api.setParameter(tile, step, S::IsSet, true);
            api.setParameter(tile, step, S::DelaySend, float(step % 16) / 8.0f - 1.0f);
        }
        api.setSelectedSteps(tile, std::bitset<64>(0x00FF00FF00FF00FFull));
    }

    // The overlay in a host on the top layer over the tile grid, as the grid shows it.
    lv_obj_t* overlay(int32_t size) {
        Compose::Fixed host(Compose::Widget(lv_display_get_layer_top(disp)), "overlay-host");
        host.setStyle(*Compose::Widget(find({"tiles"})).getData<Compose::Style>("Style"));
        lv_obj_set_pos(host.get(), 0, 0);
        lv_obj_set_size(host.get(), size, size);
        Ui::DynamicsOverlay(host, graph.get());
        lv_obj_t* square = find({"overlay-host", "dynamics-square"});
        lv_obj_set_size(square, size, size);
        tick(2);
        return square;
    }

    Dependencies* dependencies() { return graph.get(); }
    std::size_t flushCount() const { return flushed().size(); }
    // The flushed areas of the last iteration and their pixels.
    void report(benchmark::State& state) const {
        state.counters["flushed areas"] = double(flushed().size());
        state.counters["flushed px"] = flushedPixels();
    }
};

void BM_DrawSquare(benchmark::State& state) {
    Screen screen;
    screen.fillSteps();
    const int size = int(state.range(0));
    for (auto _ : state) {
        auto bitmap = Compose::renderBitmap(size, size, [&](Compose::DrawContext& context, int w, int h) {
            Ui::drawSquare(context, screen.dependencies(), w, h);
        });
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_DrawSquare)->Arg(60)->Arg(480)->Unit(benchmark::kMicrosecond);

// Every eighth pixel of a 480 x 480 area, one lookup each.
void BM_SquareStepAtOverAGrid(benchmark::State& state) {
    Screen screen;
    screen.fillSteps();
    int hits = 0;
    for (auto _ : state) {
        for (int y = 0; y < 480; y += 8) {
            for (int x = 0; x < 480; x += 8) {
                hits += Ui::squareStepAt(screen.dependencies(), 480, 480, x, y).has_value();
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * 60 * 60);
}
BENCHMARK(BM_SquareStepAtOverAGrid)->Unit(benchmark::kMicrosecond);

// One move report of a finger on step 0's bar to the square redrawn and flushed.
void BM_OverlayDragStepToFlushedPixels(benchmark::State& state) {
    Screen screen;
    screen.show(Ui::Page::Steps);
    screen.fillSteps();
    screen.overlay(480);
    auto& finger = screen.finger(1);
    finger.press(94, 60);
    screen.tick();
    int offset = 0;
    for (auto _ : state) {
        offset = (offset + 7) % 40;
        finger.move(94, 40 + offset);
        screen.clearFlushed();
        screen.tick();
    }
    screen.report(state);
    finger.release();
    screen.tick();
}
BENCHMARK(BM_OverlayDragStepToFlushedPixels)->Unit(benchmark::kMicrosecond);

// From the Beats page to the page, built, drawn and flushed.
void BM_SwitchToPage(benchmark::State& state) {
    Screen screen;
    screen.fillSteps();
    const auto page = Ui::Page(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        screen.show(Ui::Page::Beats);
        state.ResumeTiming();
        screen.ui().selectPage(page);
        screen.tick();
    }
}
BENCHMARK(BM_SwitchToPage)
    ->Arg(int(Ui::Page::Global))
    ->Arg(int(Ui::Page::Steps))
    ->Arg(int(Ui::Page::Pattern))
    ->Arg(int(Ui::Page::Davuvuva))
    ->ArgName("page")
    ->Unit(benchmark::kMicrosecond);

void BM_TempoKnobTurnOnTheGlobalPage(benchmark::State& state) {
    Screen screen;
    screen.show(Ui::Page::Global);
    int direction = 1;
    for (auto _ : state) {
        screen.turnKnob(2, direction);
        direction = -direction;
        screen.clearFlushed();
        screen.tick();
    }
    screen.report(state);
}
BENCHMARK(BM_TempoKnobTurnOnTheGlobalPage)->Unit(benchmark::kMicrosecond);

// Enable held and released in turn: three faces lit or put out per press.
void BM_SoftButtonPressOnThePerformancePage(benchmark::State& state) {
    Screen screen;
    screen.show(Ui::Page::Davuvuva);
    bool held = false;
    for (auto _ : state) {
        if (held) {
            screen.releaseButton(86);
        } else {
            screen.pressButton(86);
        }
        held = !held;
        screen.clearFlushed();
        screen.tick();
    }
    screen.report(state);
    if (held) {
        screen.releaseButton(86);
    }
}
BENCHMARK(BM_SoftButtonPressOnThePerformancePage)->Unit(benchmark::kMicrosecond);

}  // namespace
