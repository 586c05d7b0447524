// Pieces of the main-screen-like scenes the rendering benchmarks draw.
#pragma once

#include <lv_test.h>
#include <lvgl.h>

// A fresh LVGL with a 1280 x 800 headless display; returns its dark, opaque screen laid out by flow.
inline lv_obj_t* darkMainScreen(lv_display_t*& disp, lv_flex_flow_t flow) {
    lv_init();
    disp = LvTest::createDisplay(1280, 800);
    lv_obj_t* scr = lv_screen_active();
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x101010), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    lv_obj_set_flex_flow(scr, flow);
    return scr;
}

// A sample tile: opaque blue-grey, rounded, with a thin border.
inline lv_obj_t* tileObject(lv_obj_t* parent, int32_t w, int32_t h, int32_t radius) {
    lv_obj_t* tile = lv_obj_create(parent);
    lv_obj_set_size(tile, w, h);
    lv_obj_set_style_bg_color(tile, lv_color_hex(0x303840), 0);
    lv_obj_set_style_bg_opa(tile, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(tile, radius, 0);
    lv_obj_set_style_border_width(tile, 1, 0);
    return tile;
}
