// A knob turn on screen: the display value written, the labeled knob rebuilt, its dial and labels
// drawn, the dirty area rendered and flushed.
#include "support/allocation/AllocationCounter.h"
#include "support/graph/TestDependencies.h"
#include "support/ui/UiFixture.h"

#include <compose/widgets/Application.h>
#include <core/Api.h>
#include <ui/controller/Controller.h>
#include <ui/touch-ui/widgets/LabeledControls.h>

#include <benchmark/benchmark.h>

using namespace Compose;

namespace {

void BM_LabeledKnobValueChangeToFlushedPixels(benchmark::State& state) {
    lv_init();
    lv_display_t* disp = LvTest::createDisplay(1280, 800);
    Application::attachDisplay(disp);
    const auto& folders = TestSupport::installedResourceFolders();
    s_fontStorage = std::make_unique<FontStorage>(
        [folders](const Font& font) { return Ui::findFontFile(font, folders); });
    StyleSheets sheets = loadStyleSheetsFromFiles(TestSupport::shippedStyleSheetFiles());
    Style style;
    for (const auto& sheet : sheets) {
        // The style holds plain pointers into sheets, which therefore stays in scope until the
        // widgets are gone.
        style.lookupScope.push_back(sheet.get());
    }
    Detail::applyStyleClasses(style, "root");
    {
        // The inner scope destroys the graph before the fonts and LVGL are shut down.
        TestSupport::TestDependencies graph;
        Ui::Controller* controller = graph.getUiController();
        {
            Reactive::Deferrer scope;
            controller->selectPage(Ui::Page::Channel);
        }
        lv_obj_t* screen = lv_display_get_screen_active(disp);
        Row row{Widget(screen)};
        row.setModifier(Width{1280});
        row.setModifier(Height{800});
        row.setStyle(style);
        Ui::LabeledKnob(row, &graph, Ui::knob(3));
        // These two ticks build and draw the knob for the first time, outside the measured loop.
        Application::tick(16);
        Application::tick(16);
        int step = 0;
        size_t allocations = 0;
        for (auto _ : state) {
            // A new counter each iteration covers the parameter change and its frame; the reported
            // figure is that of the last iteration alone.
            TestSupport::AllocationCounter counter;
            {
                Reactive::Deferrer scope;
                // Steps through 0, -1, down to -39 and back to 0, so consecutive iterations never
                // write the same value and each one has a change to show.
                graph.getCoreApi()->setParameter(Core::Address(0), Core::TileParameterId::Volume,
                                                 float(-(step++ % 40)));
            }
            Application::tick(16);
            allocations = counter.count();
        }
        state.counters["allocations/turn"] = double(allocations);
        // Deletes the widgets while the graph they were given still exists.
        lv_obj_clean(screen);
    }
    // Runs after the widgets are gone, since they draw with these fonts, and before lv_deinit.
    s_fontStorage.reset();
    lv_deinit();
}
BENCHMARK(BM_LabeledKnobValueChangeToFlushedPixels)->Unit(benchmark::kMicrosecond);

}  // namespace
