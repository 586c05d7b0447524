// The envelope page's waveform canvas, 1280 pixels wide, redrawn from the peaks of a one-hour
// 48 kHz sample: the columns fetched from the peak levels, the canvas drawn and the frame flushed.
// The sample is decoded once, by the real library, from a generated WAV file.
#include "support/MainLoop.h"
#include "support/WavFile.h"
#include "support/graph/TestDependencies.h"
#include "support/ui/UiFixture.h"

#include <compose/widgets/Application.h>
#include <core/Api.h>
#include <samples/Interface.h>
#include <samples/SampleFile.h>
#include <ui/controller/Controller.h>
#include <ui/controller/WaveformController.h>
#include <ui/touch-ui/widgets/WaveformDisplay.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

using namespace Compose;

namespace {

constexpr std::size_t kFrames = 3600UL * 48000UL;
constexpr int kWidth = 1280;

// Everything the benchmarks share, built on first use. It is never torn down: the process ends
// after the benchmarks, and freeing an hour of decoded audio would only lengthen the run.
struct Scene {
    Scene() {
        lv_init();
        disp = LvTest::createDisplay(1280, 800);
        Application::attachDisplay(disp);
        const auto& folders = TestSupport::installedResourceFolders();
        s_fontStorage = std::make_unique<FontStorage>(
            [folders](const Font& font) { return Ui::findFontFile(font, folders); });
        sheets = loadStyleSheetsFromFiles(TestSupport::shippedStyleSheetFiles());
        for (const auto& sheet : sheets) {
            style.lookupScope.push_back(sheet.get());
        }
        Detail::applyStyleClasses(style, "root");

        // A 110 Hz tone whose loudness swells once a minute, so every zoom shows varied columns.
        const auto path = graph.dir() / "hour.wav";
        TestSupport::writeWav(path, 48000, 1, kFrames, [](std::size_t f, unsigned) {
            const double t = double(f) / 48000.0;
            const double level = 0.5 + 0.5 * std::sin(t * 2.0 * M_PI / 60.0);
            return std::int16_t(30000.0 * level * std::sin(t * 2.0 * M_PI * 110.0));
        });
        Samples::SampleFile& file = graph.getSampleLibrary()->get(path);
        if (!TestSupport::runMainLoopUntil([&] { return file.isComplete(); }, std::chrono::minutes(5)) ||
            file.getNumLoadedSamples() != kFrames) {
            throw std::runtime_error("the hour-long sample did not decode");
        }
        {
            Reactive::Deferrer scope;
            graph.getCoreApi()->setParameter(Core::Address(0), Core::TileParameterId::Sample,
                                             Core::SampleSource{path});
        }
        // The library holds it decoded; the graph's folder outlives the run, the file need not.
        std::filesystem::remove(path);
        Row row{Widget(lv_display_get_screen_active(disp))};
        row.setModifier(Width{1280});
        row.setModifier(Height{800});
        row.setStyle(style);
        Column column(row);
        column.setModifier(Width{kWidth});
        column.setModifier(Height{400});
        Ui::WaveformDisplays(column, &graph);
        Application::tick(16);
        Application::tick(16);
    }

    Ui::WaveformController& controller() { return graph.getUiController()->getWaveformController(); }

    lv_display_t* disp = nullptr;
    StyleSheets sheets;
    Style style;
    TestSupport::TestDependencies graph;
};

Scene& scene() {
    static Scene* shared = new Scene;
    return *shared;
}

// Each iteration makes the controller fetch new columns (the reverse flag, or the scroll, flips),
// which redraws the canvas; the tick renders and flushes it.
void BM_WaveformRedrawOfAnHourLongSample(benchmark::State& state) {
    Scene& s = scene();
    const bool zoomedIn = state.range(0) != 0;
    {
        Reactive::Deferrer scope;
        s.controller().resetZoomAndScroll();
        if (zoomedIn) {
            s.controller().setFramesPerPixel(48.0);  // a millisecond a pixel
            s.controller().setScroll(1000000);
        }
    }
    Application::tick(16);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        {
            Reactive::Deferrer scope;
            if (zoomedIn) {
                s.controller().setScroll(flip ? 1000001 : 1000000);
            } else {
                s.graph.getCoreApi()->setParameter(Core::Address(0), Core::TileParameterId::Reverse, flip);
            }
        }
        Application::tick(16);
    }
    state.counters["frames/pixel"] = s.controller().getNumFramesPerPixel();
    state.counters["columns"] = double(s.controller().getZoomedAndScrolledWaveform().size());
}
BENCHMARK(BM_WaveformRedrawOfAnHourLongSample)
    ->ArgName("zoomedIn")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
