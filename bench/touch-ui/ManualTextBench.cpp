// Wrapping a long manual text at the manual page's width.
#include "ui/touch-ui/ManualText.h"

#include <compose/style/FontStorage.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_WrapLines2000WordsAt400Pixels(benchmark::State& state) {
    // Every font request resolves to one file, so the wrapping is measured with the same glyphs
    // whatever the font asks for. The storage has to exist before wrapLines runs.
    Compose::s_fontStorage = std::make_unique<Compose::FontStorage>(
        [](const Compose::Font&) { return std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"); });
    const Compose::Font font{.size = 18,
                             .weight = Compose::FontWeight::Regular,
                             .baseName = "DejaVuSans",
                             .fallbackBaseNames = {}};
    const char* const words[] = {"the",       "selected", "tiles",  "play",       "their",
                                 "steps",     "über",     "filter", "envelope",   "a",
                                 "groovebox", "sampler",  "with",   "sixty-four", "steps"};
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += words[i % std::size(words)];
        // Ends a paragraph after every 97th word, first at i = 96, which puts 20 line breaks into
        // the 2000 words.
        text += i % 97 == 96 ? '\n' : ' ';
    }
    std::size_t lines = 0;
    for (auto _ : state) {
        auto wrapped = Ui::wrapLines(text, font, 400);
        lines = wrapped.size();
        benchmark::DoNotOptimize(wrapped);
    }
    state.counters["lines"] = double(lines);
    // The storage is global, so it is released here rather than left to static destruction.
    Compose::s_fontStorage.reset();
}
BENCHMARK(BM_WrapLines2000WordsAt400Pixels)->Unit(benchmark::kMillisecond);

}  // namespace
