/*
 * Times rendering alone: repainting a whole main-screen-sized tree, repainting one changed cell of
 * it, and drawing vector shapes into a small canvas. Scene builds the tree and draws its first
 * frame before timing begins. The canvases' pixel buffers are owned here, not by LVGL, so they are
 * freed after LVGL is shut down.
 */
#include "Scenes.h"

#include <lv_test.h>
#include <lvgl.h>

#include <benchmark/benchmark.h>

namespace {

// A main-screen-sized tree: 36 tiles (rounded, bordered) with rows of small coloured cells, a label
// and a canvas each, about 3,000 objects.
struct Scene {
    lv_display_t* disp;
    // The first cell made, at the left of the first row in the first tile; its colour is what the
    // small-area benchmark changes.
    lv_obj_t* knob = nullptr;
    std::vector<lv_draw_buf_t*> bufs;

    Scene() {
        lv_obj_t* scr = darkMainScreen(disp, LV_FLEX_FLOW_ROW_WRAP);
        for (int t = 0; t < 36; ++t) {
            lv_obj_t* tile = tileObject(scr, 200, 120, 8);
            lv_obj_set_flex_flow(tile, LV_FLEX_FLOW_COLUMN);
            lv_obj_t* label = lv_label_create(tile);
            lv_label_set_text_fmt(label, "Tile %d", t);
            lv_obj_set_style_text_color(label, lv_color_white(), 0);
            lv_obj_t* canvas = lv_canvas_create(tile);
            lv_draw_buf_t* buf = lv_draw_buf_create(40, 20, LV_COLOR_FORMAT_ARGB8888, 0);
            lv_canvas_set_draw_buf(canvas, buf);
            bufs.push_back(buf);
            for (int r = 0; r < 6; ++r) {
                lv_obj_t* row = lv_obj_create(tile);
                lv_obj_set_size(row, LV_PCT(100), 8);
                lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
                for (int k = 0; k < 12; ++k) {
                    lv_obj_t* cell = lv_obj_create(row);
                    lv_obj_set_size(cell, 0, 6);
                    lv_obj_set_style_flex_grow(cell, 1, 0);
                    // The step of 8 carries out of the blue byte: k = 0 and 1 give blue 0xF0 and
                    // 0xF8, k = 2 gives 0x40A100.
                    lv_obj_set_style_bg_color(cell, lv_color_hex(0x40A0F0 + k * 8), 0);
                    lv_obj_set_style_bg_opa(cell, (k & 1) ? LV_OPA_COVER : LV_OPA_50, 0);
                    if (!knob) {
                        knob = cell;
                    }
                }
            }
        }
        lv_refr_now(disp);
    }
    ~Scene() {
        lv_deinit();
        for (auto* b : bufs)
            lv_draw_buf_destroy(b);
    }
};

void BM_FullFrame(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        lv_obj_invalidate(lv_screen_active());
        lv_refr_now(scene.disp);
    }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

void BM_SmallInvalidatedArea(benchmark::State& state) {
    Scene scene;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        lv_obj_set_style_bg_color(scene.knob, lv_color_hex(flip ? 0xFF0000 : 0x00FF00), 0);
        size_t before = LvTest::flushCount(scene.disp);
        lv_refr_now(scene.disp);
        // One cell's change must reach the display as a single flush; more or none marks the run
        // as failed, since its time would measure something else.
        if (LvTest::flushCount(scene.disp) - before != 1) {
            state.SkipWithError("a one-knob change must flush one small area");
        }
    }
}
BENCHMARK(BM_SmallInvalidatedArea)->Unit(benchmark::kMicrosecond);

void BM_CanvasVectorShapes(benchmark::State& state) {
    lv_init();
    LvTest::createDisplay(100, 100);
    lv_obj_t* canvas = lv_canvas_create(lv_screen_active());
    lv_draw_buf_t* buf = lv_draw_buf_create(40, 40, LV_COLOR_FORMAT_ARGB8888, 0);
    lv_canvas_set_draw_buf(canvas, buf);
    for (auto _ : state) {
        lv_layer_t layer;
        lv_canvas_init_layer(canvas, &layer);
        // Without the clear, the translucent shapes would pile up over the last round's pixels.
        lv_draw_buf_clear(buf, nullptr);
        for (int i = 0; i < 20; ++i) {
            lv_vector_dsc_t* dsc = lv_vector_dsc_create(&layer);
            lv_vector_path_t* path = lv_vector_path_create(LV_VECTOR_PATH_QUALITY_MEDIUM);
            lv_fpoint_t c{20, 20};
            if (i % 2) {
                // i is odd here, so radii run from 6 to 16; with half of the 3-pixel stroke that
                // reaches 17.5 from the centre at 20, inside the 40 x 40 canvas.
                lv_vector_path_append_arc(path, &c, 5 + i % 12, float(i * 17), 200, false);
                lv_vector_dsc_set_fill_opa(dsc, 0);
                lv_vector_dsc_set_stroke_opa(dsc, 255);
                lv_vector_dsc_set_stroke_width(dsc, 3);
            } else {
                // The rectangle shrinks as i grows: i = 0 gives 0,0 to 39,30 and i = 18 gives
                // 18,18 to 30,30, so its corners never cross.
                lv_area_t r{i, i, 39 - i / 2, 30};
                lv_vector_path_append_rect(path, &r, 4, 4);
                lv_vector_dsc_set_fill_color(dsc, lv_color_hex(0x2080F0));
                lv_vector_dsc_set_fill_opa(dsc, 160);
            }
            lv_vector_dsc_add_path(dsc, path);
            lv_draw_vector(dsc);
            lv_vector_path_delete(path);
            lv_vector_dsc_delete(dsc);
        }
        // Waits until the layer's queued shapes are drawn, so the buffer holds the finished
        // picture when it is read.
        lv_canvas_finish_layer(canvas, &layer);
        benchmark::DoNotOptimize(buf->data[0]);
    }
    lv_deinit();
    lv_draw_buf_destroy(buf);
}
BENCHMARK(BM_CanvasVectorShapes)->Unit(benchmark::kMicrosecond);

}  // namespace
