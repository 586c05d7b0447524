// The sample page's browser on a large folder and the recorder's waveform: opening and moving the
// selection must cost the same for ten entries as for ten thousand, and a waveform redraw must
// depend on the width only.
#include "PageRig.h"

#include <reactive/Reactive.h>
#include <ui/controller/SourceBrowserController.h>
#include <ui/touch-ui/pages/Pages.h>
#include <ui/touch-ui/pages/RecordingDrawing.h>

#include <compose/widgets/BitmapCacheElement.h>

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

void openFolderOf(BenchSupport::PageRig& rig, long entries) {
    Ui::SourceBrowserController& browser = rig.graph().getUiController()->getSourceBrowserController();
    const std::filesystem::path folder = browser.getUserLibPath() / "many";
    std::filesystem::create_directories(folder);
    for (long i = 0; i < entries; ++i) {
        std::ofstream(folder / ("take " + std::to_string(i) + ".wav"));
    }
    Reactive::Deferrer scope;
    browser.openFolder(folder);
}

void BM_SamplePageOpensOnAFolder(benchmark::State& state) {
    BenchSupport::PageRig rig;
    openFolderOf(rig, state.range(0));
    for (auto _ : state) {
        {
            Reactive::Deferrer scope;
            Ui::SamplePage(rig.root(), &rig.graph());
        }
        rig.tick();
        state.PauseTiming();
        rig.clear();
        rig.tick();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SamplePageOpensOnAFolder)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// Walks the selection back and forth over `span` entries, one knob step per iteration.
void browseKnobTurns(benchmark::State& state, long entries, unsigned long span) {
    BenchSupport::PageRig rig;
    openFolderOf(rig, entries);
    {
        Reactive::Deferrer scope;
        Ui::SamplePage(rig.root(), &rig.graph());
    }
    rig.tick();
    rig.tick();
    Ui::SourceBrowserController& browser = rig.graph().getUiController()->getSourceBrowserController();
    int direction = 1;
    for (auto _ : state) {
        {
            Reactive::Deferrer scope;
            if (browser.getSelectedIndex() + 1 >= span) {
                direction = -1;
            } else if (browser.getSelectedIndex() == 0) {
                direction = 1;
            }
            browser.incSelection(direction);
        }
        rig.tick();
    }
}

// Within the rows in view: two rows change their look, nothing scrolls.
void BM_BrowseKnobTurnToFlushedPixels(benchmark::State& state) {
    browseKnobTurns(state, state.range(0), 10);
}
BENCHMARK(BM_BrowseKnobTurnToFlushedPixels)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Through the whole folder: past the first rows every turn scrolls the list by one row.
void BM_BrowseKnobTurnScrollingToFlushedPixels(benchmark::State& state) {
    browseKnobTurns(state, state.range(0), static_cast<unsigned long>(state.range(0)));
}
BENCHMARK(BM_BrowseKnobTurnScrollingToFlushedPixels)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_RecordedWaveformRedrawAt800Pixels(benchmark::State& state) {
    lv_init();
    lv_display_t* display = LvTest::createDisplay(1280, 800);
    Compose::Application::attachDisplay(display);
    std::vector<float> entries(size_t(state.range(0)));
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i] = float(i % 97) / 97.0f;
    }
    const Compose::Style style;
    for (auto _ : state) {
        auto bitmap = Compose::renderBitmap(800, 96, [&](Compose::DrawContext& context, int w, int h) {
            Ui::Detail::drawRecordedWaveform(context, w, h, style, entries, 0.5f);
        });
        benchmark::DoNotOptimize(bitmap);
    }
    lv_deinit();
}
BENCHMARK(BM_RecordedWaveformRedrawAt800Pixels)->Arg(1024)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
