/*
 * Times two stages of styling: loading the shipped sheet files, and turning class names into a
 * finished style. The second benchmark loads its sheets once, outside the timed loop, and hands
 * bare pointers to a root style that gets its own classes first. Each timed pass then derives a
 * child from that root.
 */
#include <compose/style/Style.h>
#include <compose/style/StyleSheetLoader.h>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

std::vector<std::filesystem::path> shippedSheets() {
    const std::filesystem::path resources =
        std::filesystem::path(TAVREL_SOURCE_DIR) / "app/ui/touch-ui/resources";
    return {resources / "colors.json", resources / "default.yaml", resources / "resolution.yaml",
            resources / "theme.yaml"};
}

// The screen loads its four shipped sheets at start and on every file change.
void BM_LoadShippedStyleSheets(benchmark::State& state) {
    const auto files = shippedSheets();
    for (auto _ : state) {
        auto sheets = Compose::loadStyleSheetsFromFiles(files);
        benchmark::DoNotOptimize(sheets.data());
    }
}
BENCHMARK(BM_LoadShippedStyleSheets)->Unit(benchmark::kMillisecond);

// Every widget constructor resolves its class names against the themed root style.
void BM_ResolveThreeClasses(benchmark::State& state) {
    const auto sheets = Compose::loadStyleSheetsFromFiles(shippedSheets());
    Compose::Style root;
    for (const auto& sheet : sheets) {
        // The scope holds bare pointers, so `sheets`, which owns them, has to outlive `root`.
        root.lookupScope.push_back(sheet.get());
    }
    Compose::Detail::applyStyleClasses(root, "root");
    Compose::Detail::applyStyleClasses(root, "theme-dark");
    for (auto _ : state) {
        // A fresh child for each pass, so that classes from one pass don't pile up in the next.
        Compose::Style style = Compose::Style::childStyle(root);
        Compose::Detail::applyStyleClasses(style, "label", "background-color-red", "border-color-blue");
        benchmark::DoNotOptimize(style);
    }
}
BENCHMARK(BM_ResolveThreeClasses)->Unit(benchmark::kMicrosecond);

}  // namespace
