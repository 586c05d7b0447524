// Costs of the widget framework per screen build: handles, construction from style classes with
// layout, class changes, a tick that re-runs many computations, and deletion.
#include "support/allocation/AllocationCounter.h"

#include <compose/widgets/Application.h>
#include <compose/widgets/Widget.h>
#include <lv_test.h>
#include <reactive/Reactive.h>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Compose;

namespace {

constexpr int kContainers = 200;

// A test display with the application's hooks and a small sheet set, as a screen starts.
struct Screen {
    // The screen's style scope points at this sheet. As a member it outlives the destructor's
    // body, so it still exists while lv_deinit() runs.
    StyleSheet top{"theme"};
    lv_display_t* disp = nullptr;
    lv_obj_t* screen = nullptr;

    Screen() {
        lv_init();
        disp = LvTest::createDisplay(1280, 800);
        Application::attachDisplay(disp);
        screen = lv_display_get_screen_active(disp);
        auto& tile = top.addNested("tile").properties;
        tile.get<BackgroundColor>() = BackgroundColor{Color{40, 52, 64, 1.0f}};
        tile.get<Border>() = Border{2, Color{86, 103, 120, 0.5f}};
        tile.get<RoundedCorner>() = RoundedCorner{8};
        tile.get<Height>() = Height{24};
        // Sets two colours and nothing else; the border width, corner radius and height appear in
        // "tile" alone.
        auto& lit = top.addNested("tile-lit").properties;
        lit.get<BackgroundColor>() = BackgroundColor{Color{224, 160, 48, 1.0f}};
        lit.get<BorderColor>() = BorderColor{Color{255, 208, 112, 1.0f}};
        // Rows name their class by string. Putting the sheet in the screen's lookup scope lets the
        // widgets below the screen find it.
        Style scope;
        scope.lookupScope.push_back(&top);
        Widget(screen).setStyle(scope);
        LvTest::pump();
    }
    ~Screen() { lv_deinit(); }

    // Appends to the vector without clearing it, so a caller that builds again must clear it
    // first. The objects outlive the local handles; the returned page is what a caller deletes to
    // remove all the rows.
    lv_obj_t* build(std::vector<lv_obj_t*>& out) const {
        Column page{Widget(screen)};
        for (int i = 0; i < kContainers; ++i) {
            Row row(page, "tile");
            out.push_back(row.get());
        }
        // LVGL puts layout off until it is needed; forcing it here makes its cost part of the
        // build.
        lv_obj_update_layout(page.get());
        return page.get();
    }
};

void BM_HandleConstruction(benchmark::State& state) {
    Screen s;
    lv_obj_t* object = lv_obj_create(s.screen);
    size_t allocations = 0;
    for (auto _ : state) {
        TestSupport::AllocationCounter counter;
        Widget handle(object);
        benchmark::DoNotOptimize(&handle);
        // Overwritten on each pass, so the reported count is that of the last handle, not a sum.
        allocations = counter.count();
    }
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_HandleConstruction);

void BM_Build200ContainersFromClassesAndLayout(benchmark::State& state) {
    Screen s;
    std::vector<lv_obj_t*> rows;
    for (auto _ : state) {
        rows.clear();
        lv_obj_t* page = s.build(rows);
        // Deleting the page is left out of the time, but must happen on each pass or the screen
        // would grow by 200 rows a time.
        state.PauseTiming();
        lv_obj_delete(page);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Build200ContainersFromClassesAndLayout)->Unit(benchmark::kMillisecond);

void BM_ApplyStyleClassOn200(benchmark::State& state) {
    Screen s;
    std::vector<lv_obj_t*> rows;
    s.build(rows);
    bool lit = false;
    for (auto _ : state) {
        // The rows are built as "tile", so the first pass switches to "tile-lit" and each later
        // pass switches back or forth; none applies the class a row was given last.
        lit = !lit;
        for (lv_obj_t* row : rows) {
            Row(row).applyStyleClass(lit ? "tile-lit" : "tile");
        }
    }
}
BENCHMARK(BM_ApplyStyleClassOn200)->Unit(benchmark::kMillisecond);

void BM_TickRerunning200ComputationsBeforeAnUnchangedFrame(benchmark::State& state) {
    Screen s;
    std::vector<lv_obj_t*> rows;
    s.build(rows);
    // Declared after the screen, so destroyed before it; that is why the rows are removed by hand
    // at the end.
    Reactive::Var<int> value{0};
    int runs = 0;
    for (lv_obj_t* row : rows) {
        Row(row) << [&](Row&) {
            // Reading the value inside the computation is what ties it to the row's re-runs; the
            // result is not needed.
            value.get();
            ++runs;
        };
    }
    // A timer of the pass writes the value, as an input handler would; the tick's scope holds the
    // re-runs until the refresh starts.
    lv_timer_create(
        [](lv_timer_t* t) {
            auto* v = static_cast<Reactive::Var<int>*>(lv_timer_get_user_data(t));
            v->set(v->get() + 1);
        },
        0, &value);
    // One tick outside the loop keeps the first work on the new rows out of the time.
    Application::tick(16);
    // Drops the runs made so far. The same 200 is subtracted at the end: if ten ticks re-run every
    // row once, runs reaches 2200 and the counter shows (2200 - 200) / 10 = 200.
    runs = kContainers;
    for (auto _ : state) {
        Application::tick(16);
    }
    lv_obj_clean(s.screen);  // the computations must not outlive the value they read
    state.counters["reruns/tick"] =
        benchmark::Counter(double(runs - kContainers), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickRerunning200ComputationsBeforeAnUnchangedFrame)->Unit(benchmark::kMillisecond);

void BM_Delete200Containers(benchmark::State& state) {
    Screen s;
    std::vector<lv_obj_t*> rows;
    for (auto _ : state) {
        state.PauseTiming();
        rows.clear();
        lv_obj_t* page = s.build(rows);
        for (lv_obj_t* row : rows) {
            // Gives each row an empty computation, so that deleting the page has to tear down 200
            // of them as well as the widgets.
            Row(row) << [](Row&) {};
        }
        state.ResumeTiming();
        lv_obj_delete(page);
    }
}
BENCHMARK(BM_Delete200Containers)->Unit(benchmark::kMillisecond);

}  // namespace
