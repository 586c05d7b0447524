/*
 * Times how LVGL redraws a 1280 x 800 headless screen: many small changes, a full repaint of a
 * deep object tree, and the bookkeeping for thousands of invalidated areas. The scene structs
 * build their tree and draw it once in the constructor, so the timed loops start from a finished
 * screen. Their canvases draw from pixels kept in a Buffers member. LVGL's state is global, so one
 * scene lives at a time.
 */
#include "Scenes.h"

#include <lv_test.h>
#include <lvgl.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

lv_obj_t* plain(lv_obj_t* parent, int32_t w, int32_t h) {
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_size(o, w, h);
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    return o;
}

// Writes a gradient that depends on the seed, four bytes a pixel in the memory order blue, green,
// red, alpha. The bytes wrap at 256: with seed 2, the pixel at x = 40, y = 0 gets blue 282 - 256 =
// 26.
void fill(lv_draw_buf_t* buf, uint32_t seed) {
    for (uint32_t y = 0; y < buf->header.h; ++y) {
        // Rows start a stride apart, which can be more than width * 4 when the buffer aligns its
        // rows.
        uint8_t* row = buf->data + size_t(y) * buf->header.stride;
        for (uint32_t x = 0; x < buf->header.w; ++x) {
            row[x * 4 + 0] = uint8_t(x * 7 + seed);
            row[x * 4 + 1] = uint8_t(y * 5 + seed * 3);
            row[x * 4 + 2] = uint8_t(seed * 11);
            // Every fifth diagonal is half transparent, so the image has to be blended and can't
            // be copied as opaque pixels.
            row[x * 4 + 3] = (x + y) % 5 ? 255 : 128;
        }
    }
}

// Owns the canvases' buffers, which must outlive LVGL.
struct Buffers {
    std::vector<lv_draw_buf_t*> bufs;
    lv_obj_t* canvas(lv_obj_t* parent, uint32_t w, uint32_t h) {
        lv_obj_t* c = lv_canvas_create(parent);
        lv_draw_buf_t* b = lv_draw_buf_create(w, h, LV_COLOR_FORMAT_ARGB8888, 0);
        fill(b, uint32_t(bufs.size()));
        lv_canvas_set_draw_buf(c, b);
        bufs.push_back(b);
        return c;
    }
    ~Buffers() {
        for (lv_draw_buf_t* b : bufs) {
            lv_draw_buf_destroy(b);
        }
    }
};

// The main screen while playing: 36 tiles in a 6 x 6 grid over 1280 x 800, each with a name, a
// waveform thumbnail (a canvas) and a level meter whose bar moves every frame.
struct MeterScene {
    Buffers buffers;
    lv_display_t* disp;
    std::vector<lv_obj_t*> bars;
    std::vector<lv_obj_t*> thumbnails;

    MeterScene() {
        lv_obj_t* scr = darkMainScreen(disp, LV_FLEX_FLOW_ROW_WRAP);
        lv_obj_set_style_pad_all(scr, 8, 0);
        lv_obj_set_style_pad_gap(scr, 8, 0);
        for (int t = 0; t < 36; ++t) {
            // Six tiles take 6 * 200 + 5 * 8 + 2 * 8 = 1256 pixels, so a seventh wraps; six rows
            // take 776 of the 800 pixels.
            lv_obj_t* tile = tileObject(scr, 200, 120, 8);
            lv_obj_remove_flag(tile, LV_OBJ_FLAG_SCROLLABLE);
            lv_obj_set_style_pad_all(tile, 6, 0);
            lv_obj_t* label = lv_label_create(tile);
            lv_label_set_text_fmt(label, "Tile %d", t + 1);
            lv_obj_set_style_text_color(label, lv_color_white(), 0);
            lv_obj_t* thumb = buffers.canvas(tile, 150, 60);
            lv_obj_set_pos(thumb, 0, 40);
            thumbnails.push_back(thumb);
            lv_obj_t* meter = plain(tile, 10, 90);
            lv_obj_align(meter, LV_ALIGN_TOP_RIGHT, 0, 0);
            lv_obj_set_style_bg_color(meter, lv_color_hex(0x202020), 0);
            lv_obj_set_style_bg_opa(meter, LV_OPA_COVER, 0);
            lv_obj_t* bar = plain(meter, 10, 30);
            lv_obj_set_align(bar, LV_ALIGN_BOTTOM_MID);
            lv_obj_set_style_bg_color(bar, lv_color_hex(0x40E060), 0);
            lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
            bars.push_back(bar);
        }
        // The first frame paints everything; drawing it here leaves the timed loop with just its
        // own changes.
        lv_refr_now(disp);
    }
    // The body runs before the members are destroyed, so LVGL and its canvases are gone when
    // Buffers frees the pixels.
    ~MeterScene() { lv_deinit(); }
};

void BM_SeventySmallAreas(benchmark::State& state) {
    MeterScene scene;
    int32_t level = 0;
    size_t areas = 0;
    for (auto _ : state) {
        // 7 and 80 share no factor, so level walks through all 80 values before repeating, and
        // each frame changes every bar.
        level = (level + 7) % 80;
        // 36 meters and 34 thumbnails change: 70 small areas spread over the screen.
        for (size_t i = 0; i < scene.bars.size(); ++i) {
            // Heights stay in 5 to 84, under the meter's 90. In the first frame level is 7: bar 0
            // gets 12, and bar 30 gets 5 + (7 + 90) % 80 = 22.
            lv_obj_set_height(scene.bars[i], 5 + (level + int32_t(i) * 3) % 80);
        }
        for (size_t i = 0; i < 34; ++i) {
            lv_obj_invalidate(scene.thumbnails[i]);
        }
        size_t before = LvTest::flushCount(scene.disp);
        lv_refr_now(scene.disp);
        areas = LvTest::flushCount(scene.disp) - before;
    }
    // Holds the flush count of the last frame, not a sum or an average.
    state.counters["flushes"] = double(areas);
}
BENCHMARK(BM_SeventySmallAreas)->Unit(benchmark::kMicrosecond);

// What the widget framework builds for the main screen: nested flex containers, about 2,800
// objects of which about 270 are canvases with their own buffers (thumbnails, meters, icons).
struct FrameworkScene {
    Buffers buffers;
    lv_display_t* disp;
    size_t objects = 0;

    FrameworkScene() {
        lv_obj_t* scr = darkMainScreen(disp, LV_FLEX_FLOW_COLUMN);
        lv_obj_t* toolbar = plain(scr, LV_PCT(100), 44);
        lv_obj_set_flex_flow(toolbar, LV_FLEX_FLOW_ROW);
        lv_obj_set_style_pad_all(toolbar, 4, 0);
        lv_obj_set_style_pad_gap(toolbar, 2, 0);
        for (int i = 0; i < 54; ++i) {
            buffers.canvas(toolbar, 20, 20);
        }
        lv_obj_t* grid = plain(scr, LV_PCT(100), 0);
        lv_obj_set_flex_grow(grid, 1);
        lv_obj_set_flex_flow(grid, LV_FLEX_FLOW_ROW_WRAP);
        lv_obj_set_style_pad_all(grid, 6, 0);
        lv_obj_set_style_pad_gap(grid, 6, 0);
        for (int t = 0; t < 36; ++t) {
            lv_obj_t* tile = tileObject(grid, 202, 118, 6);
            lv_obj_remove_flag(tile, LV_OBJ_FLAG_SCROLLABLE);
            lv_obj_set_flex_flow(tile, LV_FLEX_FLOW_COLUMN);
            lv_obj_set_style_pad_all(tile, 3, 0);
            lv_obj_set_style_pad_gap(tile, 2, 0);
            lv_obj_t* head = plain(tile, LV_PCT(100), LV_SIZE_CONTENT);
            lv_obj_set_flex_flow(head, LV_FLEX_FLOW_ROW);
            lv_obj_t* label = lv_label_create(head);
            lv_label_set_text_fmt(label, "Kick %d", t + 1);
            lv_obj_set_style_text_color(label, lv_color_white(), 0);
            for (int i = 0; i < 4; ++i) {
                buffers.canvas(head, 14, 14);  // state icons
            }
            lv_obj_t* body = plain(tile, LV_PCT(100), 40);
            lv_obj_set_flex_flow(body, LV_FLEX_FLOW_ROW);
            buffers.canvas(body, 160, 40);  // waveform thumbnail
            buffers.canvas(body, 8, 40);    // level meter
            for (int r = 0; r < 4; ++r) {
                lv_obj_t* row = plain(tile, LV_PCT(100), 6);
                lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
                lv_obj_set_style_pad_column(row, 1, 0);
                for (int k = 0; k < 16; ++k) {
                    lv_obj_t* cell = plain(row, 0, 6);
                    lv_obj_set_flex_grow(cell, 1);
                    lv_obj_set_style_bg_color(cell, lv_color_hex((k + r) % 3 ? 0x405060 : 0xF0A030), 0);
                    lv_obj_set_style_bg_opa(cell, LV_OPA_COVER, 0);
                }
            }
        }
        objects = count(scr);
        lv_refr_now(disp);
    }
    ~FrameworkScene() { lv_deinit(); }

    // Counts the object itself plus its whole subtree, depth first. From the screen: 1, the
    // toolbar with its 54 canvases (55), the grid (1) and 36 tiles of 78 objects make 2865.
    static size_t count(lv_obj_t* o) {
        size_t n = 1;
        for (uint32_t i = 0; i < lv_obj_get_child_count(o); ++i) {
            n += count(lv_obj_get_child(o, int32_t(i)));
        }
        return n;
    }
};

void BM_FrameworkTreeFullFrame(benchmark::State& state) {
    FrameworkScene scene;
    for (auto _ : state) {
        lv_obj_invalidate(lv_screen_active());
        lv_refr_now(scene.disp);
    }
    state.counters["objects"] = double(scene.objects);
    state.counters["canvases"] = double(scene.buffers.bufs.size());
}
BENCHMARK(BM_FrameworkTreeFullFrame)->Unit(benchmark::kMillisecond);

}  // namespace

// Every step cell of the main screen changes at once, each cell apart from its neighbours: far
// more small areas than the list holds, so the cheapest pairs are joined over and over.
void BM_InvalidateStepCells(benchmark::State& state) {
    lv_init();
    lv_display_t* disp = LvTest::createDisplay(1280, 800);
    for (auto _ : state) {
        for (int32_t t = 0; t < 36; ++t) {
            for (int32_t k = 0; k < 64; ++k) {
                // The last cell, t = 35 and k = 63, starts at x = 1259, y = 758, so the cells stay
                // within 1280 x 800.
                int32_t x = (t % 6) * 212 + 4 + (k % 16) * 13, y = (t / 6) * 130 + 60 + (k / 16) * 16;
                // Area corners are inclusive: a cell is 10 x 8 pixels, with gaps of 3 pixels
                // across and 8 down within a tile.
                lv_area_t a{x, y, x + 9, y + 7};
                lv_obj_invalidate_area(lv_screen_active(), &a);
            }
        }
        // The refresh is left out of the time but must happen, since it empties the list for the
        // next round of 36 * 64 = 2304 calls.
        state.PauseTiming();
        lv_refr_now(disp);
        state.ResumeTiming();
    }
    lv_deinit();
}
BENCHMARK(BM_InvalidateStepCells)->Unit(benchmark::kMicrosecond);
