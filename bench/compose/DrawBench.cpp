// Costs of drawing straight into a canvas: one line of cached text, and one icon rasterised and
// put at 32 x 32.
#include "support/compose/ComposeFixture.h"

#include <compose/draw/LVGLDrawContext.h>
#include <compose/draw/SVGDocument.h>

#include <benchmark/benchmark.h>

using namespace Compose;

namespace {

struct Canvas {
    lv_display_t* disp;
    lv_obj_t* canvas;
    lv_draw_buf_t* buffer;
    Canvas(int w, int h) {
        lv_init();
        disp = LvTest::createDisplay(320, 240);
        canvas = lv_canvas_create(lv_display_get_screen_active(disp));
        buffer = lv_draw_buf_create(uint32_t(w), uint32_t(h), LV_COLOR_FORMAT_ARGB8888, 0);
        lv_canvas_set_draw_buf(canvas, buffer);
    }
    ~Canvas() {
        lv_obj_delete(canvas);
        lv_draw_buf_destroy(buffer);
        lv_deinit();
    }
};

// A value label's text: 20 characters whose glyphs are cached after the first draw.
void BM_DrawCachedText20(benchmark::State& state) {
    Canvas c(200, 24);
    s_fontStorage = std::make_unique<FontStorage>(TestSupport::installedFontFile);
    const Text text{"Kick 909 long sample"};
    const Font font{14, FontWeight::Regular, "AlteHaas", {"FontAwesome"}};
    LVGLDrawContext context(*c.canvas);
    context.drawText(text, font, Rect{0, 0, 200, 24}, Color{255, 255, 255, 1.0f}, TextAlign::CENTER,
                     VerticalAlign::CENTER);
    for (auto _ : state) {
        context.drawText(text, font, Rect{0, 0, 200, 24}, Color{255, 255, 255, 1.0f}, TextAlign::CENTER,
                         VerticalAlign::CENTER);
    }
    s_fontStorage.reset();
}
BENCHMARK(BM_DrawCachedText20)->Unit(benchmark::kMicrosecond);

// An icon of the size the screen shows them: a parsed document, rasterised on every draw.
void BM_DrawIcon32(benchmark::State& state) {
    Canvas c(32, 32);
    const SVGFileContent icon{
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
        R"(<path fill="#ffffff" d="M9 3v1H4v2h1v13a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V6h1V4h-5V3H9z)"
        R"(M7 6h10v13H7V6zm2 2v9h2V8H9zm4 0v9h2V8h-2z"/>)"
        R"(<circle cx="12" cy="12" r="11" fill="none" stroke="#ffffff" stroke-width="0.5"/></svg>)"};
    LVGLDrawContext context(*c.canvas);
    for (auto _ : state) {
        context.drawSVG(icon, Rect{0, 0, 32, 32}, Color{224, 160, 48, 1.0f});
    }
}
BENCHMARK(BM_DrawIcon32)->Unit(benchmark::kMicrosecond);

}  // namespace
