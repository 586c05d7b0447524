// Parsing a manual document of about 100 KB: headings, lists, code, tables, links and pictures.
#include "ui/controller/manual/Manual.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The section holds one of each kind of block, so repeating it keeps their mix the same at
// whatever size the text has.
std::string manualOfAbout100Kilobytes() {
    std::string section =
        "## Setting steps\n\n"
        "Press a step button to switch that step on or off for the *selected* tiles. Hold a step\n"
        "button and turn a knob to change that step alone; see [the pages](pages.md#sound) and\n"
        "the [Steps page](tavrel:page/Steps).\n\n"
        "- Length: how long the note sounds\n"
        "- Hits: how many times the step triggers\n"
        "  1. once\n"
        "  2. twice, with `code` in it\n"
        "- Pitch, velocity and balance\n\n"
        "| Step value | What it does |\n|---|---|\n| Length | How long |\n| Hits | How often |\n\n"
        "```\nRecordings/    live recordings\nBounces/       bounced beats\n```\n\n"
        "![The grid](images/tile-grid.png)\n\n---\n\n";
    std::string text = "# Tavrel\n\n";
    // The size is tested before a whole section is added, so the text reaches at least 102,400
    // bytes and overshoots by less than one section.
    while (text.size() < 100 * 1024) {
        text += section;
    }
    return text;
}

void BM_ParseDocumentOf100Kilobytes(benchmark::State& state) {
    const char* source = std::getenv("TAVREL_SOURCE_DIR");
    // The environment variable wins over the macro of the same name. It is tested for null first,
    // because a path must not be built from a null pointer.
    const std::filesystem::path base =
        std::filesystem::path(source ? source : TAVREL_SOURCE_DIR) / "app/ui/touch-ui/resources/manual/app";
    const std::string text = manualOfAbout100Kilobytes();
    std::size_t blocks = 0;
    for (auto _ : state) {
        auto document = Ui::Manual::parseDocument(text, base);
        // The text never changes, so the count from the last pass stands for them all. The
        // document dies at the end of each pass, so freeing it is timed too.
        blocks = document.blocks.size();
        benchmark::DoNotOptimize(document);
    }
    state.counters["bytes"] = double(text.size());
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_ParseDocumentOf100Kilobytes)->Unit(benchmark::kMillisecond);

}  // namespace
