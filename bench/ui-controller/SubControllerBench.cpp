// The sub-controllers' hot paths: a pattern-wizard detent and random steps on 36 selected tiles,
// the drop preview of every tile while a drag hovers, and an idle meter update.
#include "core/Api.h"
#include "reactive/Reactive.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MeterLevels.h"
#include "ui/controller/PatternController.h"
#include "ui/controller/TileMoveController.h"

#include <benchmark/benchmark.h>

namespace {
using T = Core::TileParameterId;

// The setup shared by the two pattern benches. The controller pointer is borrowed from the graph
// and must not be used after this struct is gone.
struct AllSelected {
    AllSelected() {
        Reactive::Deferrer scope;
        auto& core = *graph.getCoreApi();
        for (std::uint32_t t = 0; t < 36; ++t)
            core.setParameter(Core::Address(t), T::Selected, 1UL);
        controller = graph.getUiController();
    }

    TestSupport::TestDependencies graph;
    Ui::Controller* controller = nullptr;
};

void BM_WizardDetentOn36Tiles(benchmark::State& state) {
    AllSelected g;
    auto& wizard = g.controller->getPatternController();
    int delta = 1;
    for (auto _ : state) {
        // Turning back and forth keeps every detent a real change of 64 steps per tile.
        Reactive::Deferrer scope;
        // The Deferrer ends with each pass, so whatever its end sets off is timed along with the
        // detent.
        wizard.incGlobal(delta, false);
        delta = -delta;
    }
}
BENCHMARK(BM_WizardDetentOn36Tiles)->Unit(benchmark::kMicrosecond);

void BM_RandomizeOn36Tiles(benchmark::State& state) {
    AllSelected g;
    // A second pattern controller on the same graph, not the one inside the UI controller. It is
    // built once, outside the timing.
    Ui::PatternController wizard(g.graph, 1234);
    for (auto _ : state) {
        Reactive::Deferrer scope;
        wizard.randomize();
    }
}
BENCHMARK(BM_RandomizeOn36Tiles)->Unit(benchmark::kMicrosecond);

void BM_DropPreviewOfAllTiles(benchmark::State& state) {
    TestSupport::TestDependencies graph;
    Ui::TileMoveController mover(graph);
    {
        // The inner block ends the Deferrer before the drag begins.
        Reactive::Deferrer scope;
        for (std::uint32_t t : {0u, 1u, 6u, 7u})
            graph.getCoreApi()->setParameter(Core::Address(t), T::Sample,
                                             Core::SampleSource{std::filesystem::path("/nowhere/a.wav")});
    }
    // A square of four tiles hovering one column and one row further.
    const std::vector<Core::Address> dragged{Core::Address(0), Core::Address(1), Core::Address(6),
                                             Core::Address(7)};
    // Tiles count six to a row, so going from 0 to 7 is one row and one column. The dragged tiles
    // 0, 1, 6 and 7 then aim at 7, 8, 13 and 14, which makes tile 7 both a source and a target.
    // The drag is set once, and the loop only asks about it.
    mover.dragOver(dragged, Core::Address(0), Core::Address(7), Ui::TileMoveController::KeepSources::No);
    // One pass asks for 36 previews, so the reported time is for the whole grid.
    for (auto _ : state)
        for (std::uint32_t t = 0; t < 36; ++t)
            benchmark::DoNotOptimize(mover.getDropPreview(Core::Address(t)));
}
BENCHMARK(BM_DropPreviewOfAllTiles)->Unit(benchmark::kMicrosecond);

void BM_MeterUpdateIdle(benchmark::State& state) {
    TestSupport::TestDependencies graph;
    Ui::MeterLevels meters(graph);
    long notifications = 0;
    // Declared after the meters and the counter, so it is destroyed before what its computation
    // refers to.
    Reactive::Computations views;
    views.add([&] {
        meters.main().get();
        meters.headphones().get();
        for (std::uint32_t t = 0; t < 36; ++t)
            meters.tile(Core::Address(t)).get();
        ++notifications;
    });
    // Runs caused by adding the computation are dropped, so the counter holds only those from the
    // loop. It counts runs of the whole computation, not single levels that changed.
    notifications = 0;
    for (auto _ : state)
        meters.update();
    state.counters["notifications"] = static_cast<double>(notifications);
}
BENCHMARK(BM_MeterUpdateIdle)->Unit(benchmark::kMicrosecond);
}  // namespace
