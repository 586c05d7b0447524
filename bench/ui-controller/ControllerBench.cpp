// The controller's hot paths: the 5 ms UI tick with every tile moving and the step LEDs watched,
// an idle tick, and a knob turn on 36 selected tiles up to the recomputed knob text and ring.
#include "core/Api.h"
#include "reactive/Reactive.h"
#include "support/allocation/AllocationCounter.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/Controller.h"

#include <benchmark/benchmark.h>

namespace {
using T = Core::TileParameterId;
using S = Core::StepParameterId;

constexpr std::int64_t c_framesPerStep = 6545;  // a sixteenth at the start tempo of 110 BPM
constexpr std::int64_t c_loop = 64 * c_framesPerStep;

// 36 selected tiles with steps set, so that every tick moves every tile and recolours LEDs.
struct Graph {
    Graph() {
        Reactive::Deferrer scope;
        auto& core = *graph.getCoreApi();
        for (std::uint32_t t = 0; t < 36; ++t) {
            core.setParameter(Core::Address(t), T::Selected, 1UL);
            core.setParameter(Core::Address(t), T::Color, static_cast<Core::Color>(t % 8));
            for (unsigned char s = static_cast<unsigned char>(t % 4); s < 64; s += 4)
                core.setParameter(Core::Address(t), s, S::IsSet, true);
        }
        controller = graph.getUiController();
    }

    TestSupport::TestDependencies graph;
    Ui::Controller* controller = nullptr;
};

// An LED reader: one computation per step LED, as the board's LED model keeps them.
struct StepLeds {
    explicit StepLeds(Ui::Controller& controller) {
        for (unsigned char s = 0; s < 64; ++s)
            computations.add([&controller, s, this] {
                benchmark::DoNotOptimize(controller.getColor(s));
                ++runs;
            });
    }
    Reactive::Computations computations;
    long runs = 0;
};

void BM_UiTickAllTilesAdvancing(benchmark::State& state) {
    Graph g;
    StepLeds leds(*g.controller);
    std::int64_t position = 0;
    for (auto _ : state) {
        position = (position + c_framesPerStep) % c_loop;
        g.graph.display().setSequencerPosition({.position = position, .loopLength = c_loop});
        g.controller->runUiTimer();
    }
    state.counters["led_runs_per_tick"] =
        benchmark::Counter(static_cast<double>(leds.runs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UiTickAllTilesAdvancing)->Unit(benchmark::kMicrosecond);

void BM_UiTickIdle(benchmark::State& state) {
    Graph g;
    StepLeds leds(*g.controller);
    g.graph.display().setSequencerPosition({.position = 100, .loopLength = c_loop});
    g.controller->runUiTimer();
    const long before = leds.runs;
    std::size_t allocations = 0;
    for (auto _ : state) {
        TestSupport::AllocationCounter counter;
        g.controller->runUiTimer();
        allocations += counter.count();
    }
    state.counters["led_runs"] = static_cast<double>(leds.runs - before);
    state.counters["allocs_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UiTickIdle)->Unit(benchmark::kMicrosecond);

void BM_KnobTurnOn36Tiles(benchmark::State& state) {
    Graph g;
    {
        Reactive::Deferrer scope;
        g.controller->selectPage(Ui::Page::Channel);
    }
    // The knob view: its value text and ring, recomputed after every turn.
    std::string text;
    std::vector<float> ring;
    Reactive::Computations view;
    view.add([&] {
        text = g.controller->getDisplayValue(Ui::knob(3));
        ring = g.controller->getControlPositionValues(Ui::knob(3));
    });
    int direction = 1;
    for (auto _ : state) {
        g.controller->onErpInc(Ui::knob(3), direction);
        direction = -direction;
    }
    benchmark::DoNotOptimize(text);
    state.counters["ring_values"] = static_cast<double>(ring.size());
}
BENCHMARK(BM_KnobTurnOn36Tiles)->Unit(benchmark::kMicrosecond);
}  // namespace
