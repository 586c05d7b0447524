// Costs of the drawing widgets: one label repaint, and a frame after one knob change.
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>

#include <benchmark/benchmark.h>

using namespace Compose;

namespace {

struct Screen {
    lv_display_t* disp;
    lv_obj_t* screen;
    Screen() {
        lv_init();
        disp = LvTest::createDisplay(1280, 800);
        Application::attachDisplay(disp);
        screen = lv_display_get_screen_active(disp);
        s_fontStorage = std::make_unique<FontStorage>(TestSupport::installedFontFile);
    }
    ~Screen() {
        lv_obj_clean(screen);
        lv_deinit();
    }
};

void BM_LabelRepaint200x24(benchmark::State& state) {
    Screen s;
    Row row{Widget(s.screen)};
    row.setModifier(Width{200});
    row.setModifier(Height{24});
    Label label(row, Text{"Kick 909 long sample"});
    LvTest::pump();
    bool flip = false;
    for (auto _ : state) {
        label.setModifier(Text{flip ? "Kick 909 long sample" : "Snare 808 long sample"});
        flip = !flip;
    }
}
BENCHMARK(BM_LabelRepaint200x24)->Unit(benchmark::kMicrosecond);

void BM_FrameAfterKnobChange(benchmark::State& state) {
    Screen s;
    Fixed page{Widget(s.screen)};
    page.setModifier(Width{1280});
    page.setModifier(Height{800});
    Reactive::Var<int> value{0};
    CustomDrawingElement knob(page);
    knob.setModifier(Width{80});
    knob.setModifier(Height{80});
    knob.setDrawCall([&](DrawContext& context, int w, int h) {
        const int v = value.get();
        context.fillRect(Color{40, 48, 58, 1.0f}, Rect{0, 0, w, h});
        context.fillRect(Color{224, 160, 48, 1.0f}, Rect{0, h - 8, v % w, 8});
    });
    Row labelRow(page);
    labelRow.setModifier(Width{80});
    labelRow.setModifier(Height{24});
    Label label(labelRow);
    label << [&] { return std::to_string(value.get()); };
    LvTest::pump(16, 2);
    int i = 0;
    for (auto _ : state) {
        {
            Reactive::Deferrer scope;
            value.set(++i);
        }
        Application::tick(16);
    }
    lv_obj_delete(page.get());
}
BENCHMARK(BM_FrameAfterKnobChange)->Unit(benchmark::kMicrosecond);

}  // namespace
