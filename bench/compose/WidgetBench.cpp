// Costs of the drawing widgets: a whole page to its first frame, one label repaint, and a frame
// after one knob change.
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/Button.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>

#include <benchmark/benchmark.h>

using namespace Compose;

namespace {

// Brings LVGL up before it creates the display and shuts it down last. The benchmarks declare it
// as their first local, so it outlives their widget handles and variables.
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
        // The widgets are deleted while LVGL still runs, because their clean-up needs the library.
        lv_obj_clean(screen);
        lv_deinit();
    }
};

// The sheets of a page as the loader would build them: a bar of meters over rows of tiles, value
// labels and buttons.
struct PageSheets {
    // The classes hang below this one sheet. Its address goes into a style's lookup scope, so the
    // object must stay where it is.
    StyleSheet top{"theme"};

    PageSheets() {
        // Each of these references is finished with before the next addNested, so it doesn't
        // matter whether adding a class moves the earlier ones.
        auto& page = top.addNested("page").properties;
        page.get<BackgroundColor>() = BackgroundColor{Color{16, 20, 24, 1.0f}};
        page.get<Padding>() = Padding{8, 8, 8, 8};
        page.get<FlexGap>() = FlexGap{6, 0};
        page.get<Font>() = Font{18};
        auto& bar = top.addNested("tilebar").properties;
        bar.get<Height>() = Height{56};
        bar.get<BackgroundColor>() = BackgroundColor{Color{30, 37, 44, 1.0f}};
        bar.get<FlexGap>() = FlexGap{0, 8};
        auto& meter = top.addNested("meter").properties;
        meter.get<BackgroundColor>() = BackgroundColor{Color{47, 143, 91, 1.0f}};
        meter.get<RoundedCorner>() = RoundedCorner{6};
        auto& row = top.addNested("row").properties;
        row.get<FlexGap>() = FlexGap{0, 6};
        auto& tile = top.addNested("tile").properties;
        tile.get<BackgroundColor>() = BackgroundColor{Color{42, 52, 64, 1.0f}};
        tile.get<Border>() = Border{2, Color{86, 103, 120, 0.5f}};
        tile.get<RoundedCorner>() = RoundedCorner{8};
        auto& value = top.addNested("value").properties;
        value.get<PrimaryColor>() = PrimaryColor{Color{230, 230, 230, 1.0f}};
        value.get<Height>() = Height{24};
        auto& button = top.addNested("button").properties;
        button.get<Width>() = Width{110};
        button.get<Height>() = Height{48};
        button.get<BackgroundColor>() = BackgroundColor{Color{58, 58, 58, 1.0f}};
        button.get<PrimaryColor>() = PrimaryColor{Color{255, 255, 255, 1.0f}};
        button.get<RoundedCorner>() = RoundedCorner{6};
    }
};

// kLabelsPerRow also indexes the six names in buildPage, so it can't grow past six without more
// names there.
constexpr int kPageRows = 10, kLabelsPerRow = 6, kEmptyTilesPerRow = 4, kButtonsPerRow = 2, kMeters = 8;
// 120 containers (page, bar, meters, rows, tiles), 60 labels and 20 buttons.
static_assert(1 + 1 + kMeters + kPageRows * (1 + kLabelsPerRow + kEmptyTilesPerRow) == 120);
// Together with the 120 containers this makes the 200 widgets in the benchmark's name. Changing a
// constant stops the build until the sums are brought in line.
static_assert(kPageRows * kLabelsPerRow == 60 && kPageRows * kButtonsPerRow == 20);

// The handles end with their scopes while the LVGL objects live on under their parents. The caller
// therefore gets the raw root object and deletes the whole tree through it.
lv_obj_t* buildPage(const Widget& screen) {
    static const char* const kNames[] = {"Kick", "Snare", "Hat", "Clap", "Tom", "Ride"};
    Column page(screen, "page");
    page.setModifier(Width{FULL});
    page.setModifier(Height{FULL});
    Row bar(page, "tilebar");
    for (int i = 0; i < kMeters; ++i) {
        Row meter(bar, "meter");
    }
    for (int r = 0; r < kPageRows; ++r) {
        Row row(page, "row");
        for (int c = 0; c < kLabelsPerRow; ++c) {
            Column tile(row, "tile");
            // Numbers run on across rows, so no two labels share a text: r = 2, c = 3 gives 2 * 6
            // + 3 + 1, "Clap 16", and the last is "Ride 60".
            Label(tile, "value",
                  Text{std::string(kNames[c]) + " " + std::to_string(r * kLabelsPerRow + c + 1)});
        }
        for (int c = 0; c < kEmptyTilesPerRow; ++c) {
            Column tile(row, "tile");
        }
        Button(row, "button", Text{"Play"});
        Button(row, "button", Text{"Mute"});
    }
    return page.get();
}

// Walks the tree depth first and adds up the pixel buffers of its canvases. A canvas without a
// buffer counts as zero.
size_t canvasBytes(lv_obj_t* obj) {
    size_t bytes = 0;
    // Matches the exact class only; an object of a class derived from the canvas would not be
    // counted.
    if (lv_obj_check_type(obj, &lv_canvas_class)) {
        if (const lv_draw_buf_t* buffer = lv_canvas_get_draw_buf(obj)) {
            bytes += buffer->data_size;
        }
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(obj); ++i) {
        bytes += canvasBytes(lv_obj_get_child(obj, int32_t(i)));
    }
    return bytes;
}

// The display renders in stripes: the frame is whole when they tile the screen.
bool coversScreen(const std::vector<lv_area_t>& areas) {
    int64_t pixels = 0;
    // Starts inside out, so the first area replaces all four sides. With no areas the pixel sum
    // stays 0 and the result is false.
    lv_area_t box{1280, 800, -1, -1};
    for (const lv_area_t& a : areas) {
        // Both ends of an area belong to it, hence the + 1: columns 0 to 1279 are 1280 pixels.
        pixels += int64_t(a.x2 - a.x1 + 1) * (a.y2 - a.y1 + 1);
        box = {std::min(box.x1, a.x1), std::min(box.y1, a.y1), std::max(box.x2, a.x2),
               std::max(box.y2, a.y2)};
    }
    // Ten stripes of 1280 x 80 add up to 1,024,000 and pass. The sum rejects a frame flushed
    // twice, the box rejects areas that leave out an edge.
    return pixels == 1280 * 800 && box.x1 == 0 && box.y1 == 0 && box.x2 == 1279 && box.y2 == 799;
}

// From nothing to the first flushed frame: construction from classes (with the labels' and the
// buttons' first paints), layout and the render of the whole screen.
void BM_Page200WidgetsToFirstFrame(benchmark::State& state) {
    Screen s;
    PageSheets sheets;
    Style scope;
    scope.lookupScope.push_back(&sheets.top);
    // The style goes on the screen, which is where the page's class names find their sheet.
    Widget(s.screen).setStyle(scope);
    // Gets the bare screen's own drawing out of the way before the timing starts.
    Application::tick(16);
    size_t bytes = 0;
    for (auto _ : state) {
        // Count and areas are taken afresh before the build, so the check below sees this
        // iteration's flushes only.
        const size_t before = LvTest::flushCount(s.disp);
        LvTest::clearFlushedAreas(s.disp);
        lv_obj_t* page = buildPage(Widget(s.screen));
        Application::tick(16);
        // The checks, the buffer count and the deletion stay out of the measured time.
        state.PauseTiming();
        if (LvTest::flushCount(s.disp) == before || !coversScreen(LvTest::flushedAreas(s.disp))) {
            state.SkipWithError("the page did not flush one whole frame");
            break;
        }
        bytes = canvasBytes(page);
        // The next iteration has to start from an empty screen again, or pages would pile up.
        lv_obj_delete(page);
        state.ResumeTiming();
    }
    state.counters["canvas_bytes"] = double(bytes);
}
BENCHMARK(BM_Page200WidgetsToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_LabelRepaint200x24(benchmark::State& state) {
    Screen s;
    Row row{Widget(s.screen)};
    row.setModifier(Width{200});
    row.setModifier(Height{24});
    Label label(row, Text{"Kick 909 long sample"});
    // Lays the row out first, so that the label has its size before the first timed repaint.
    LvTest::pump();
    bool flip = false;
    for (auto _ : state) {
        // The first pass sets the "Snare" text over "Kick", and each later one swaps them, so no
        // call repeats the text already shown. No tick runs here: only the work done inside
        // setModifier is timed, not a flush.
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
    // The callback captures `value` by reference and reads it while drawing, which ties the knob's
    // picture to the variable.
    knob.setDrawCall([&](DrawContext& context, int w, int h) {
        const int v = value.get();
        context.fillRect(Color{40, 48, 58, 1.0f}, Rect{0, 0, w, h});
        // A strip along the bottom whose length wraps at the width: with w = 80, a value of 85
        // draws 5 pixels.
        context.fillRect(Color{224, 160, 48, 1.0f}, Rect{0, h - 8, v % w, 8});
    });
    Row labelRow(page);
    labelRow.setModifier(Width{80});
    labelRow.setModifier(Height{24});
    Label label(labelRow);
    // The label reads the same variable, so one change touches both widgets in one frame.
    label << [&] { return std::to_string(value.get()); };
    LvTest::pump(16, 2);
    int i = 0;
    for (auto _ : state) {
        {
            // The inner scope closes before the tick, so deferred updates are released in time for
            // the frame being measured.
            Reactive::Deferrer scope;
            value.set(++i);
        }
        Application::tick(16);
    }
    // The callbacks refer to `value`, which is destroyed before `s`. Leaving the deletion to
    // Screen's destructor would keep them alive longer than the variable.
    lv_obj_delete(page.get());
}
BENCHMARK(BM_FrameAfterKnobChange)->Unit(benchmark::kMicrosecond);

}  // namespace
