#include "Dependencies.h"
#include "reactive/Reactive.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/SourceBrowserController.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace fs = std::filesystem;

// A folder of `count` files as a sample pack holds them: numbered takes in mixed case and
// extensions, a few files the browser leaves out, and some subfolders.
void fillFolder(const fs::path& folder, long count) {
    static const char* const kNames[] = {"Kick %ld.wav", "snare %ld.FLAC", "Hat %03ld.aif",
                                         "loop.take%ld.mp3", "notes %ld.txt"};
    fs::create_directories(folder);
    for (long i = 0; i < count; ++i) {
        if (i % 500 == 0)
            fs::create_directory(folder / ("Folder " + std::to_string(i)));
        char name[64];
        std::snprintf(name, sizeof name, kNames[i % 5], i);
        std::ofstream(folder / name) << 'x';
    }
}

// The listing of one folder as the browser shows it: read, filtered and sorted.
void BM_ListFolder(benchmark::State& state, const char* place) {
    TestSupport::TestDependencies graph;
    const fs::path folder = graph.getRootDir() / place / "Pack";
    fillFolder(folder, state.range(0));
    auto& browser = graph.getUiController()->getSourceBrowserController();
    size_t lines = 0;
    for (auto _ : state) {
        lines = browser.directoryEntries(folder).size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same through the memoised list after a move into the folder, as the sample page reads it.
void BM_OpenFolder(benchmark::State& state) {
    TestSupport::TestDependencies graph;
    const fs::path folder = graph.getRootDir() / "UserLib" / "Pack";
    fillFolder(folder, state.range(0));
    auto& browser = graph.getUiController()->getSourceBrowserController();
    for (auto _ : state) {
        browser.openFolder(folder);
        benchmark::DoNotOptimize(browser.getEntries().size());
        state.PauseTiming();
        browser.setFolder(Ui::SourceBrowserController::Root{}, std::nullopt);
        browser.getEntries();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
}  // namespace

BENCHMARK_CAPTURE(BM_ListFolder, UserLib, "UserLib")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Lines on the stick are importable, so each one also looks at the import jobs.
BENCHMARK_CAPTURE(BM_ListFolder, UsbStick, "USB")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolder)->Arg(10000)->Unit(benchmark::kMillisecond);
