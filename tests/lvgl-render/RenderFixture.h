/*
 * Gives each render test a fresh LVGL display and exact pixel values to compare. Objects made with
 * box() or filled() show up only after frame(), which redraws what changed and records the flushed
 * areas; px() then reads the framebuffer through pixelAt(), and pixelOf() does the same for draw
 * buffers.
 */
#pragma once

#include <lv_test.h>
#include <lvgl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Channels are ints so that they print as numbers and blend arithmetic on them does not wrap at
// 255.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

inline Rgba pixelAt(const uint8_t* data, uint32_t stride, int32_t x, int32_t y) {
    // Pixels are stored blue first. With a stride of 800, pixel (10, 2) starts at byte 1640.
    // Coordinates are not range checked.
    const uint8_t* p = data + size_t(y) * stride + size_t(x) * 4;
    return {p[2], p[1], p[0], p[3]};
}

inline Rgba pixelOf(const lv_draw_buf_t* b, int32_t x, int32_t y) {
    return pixelAt(b->data, b->header.stride, x, y);
}

inline bool near(const Rgba& a, const Rgba& b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

// A headless display with a white opaque screen; `flushes` holds what the last frame flushed.
class RenderTest : public ::testing::Test {
protected:
    static constexpr int32_t W = 200, H = 150;

    void SetUp() override {
        lv_init();
        disp = LvTest::createDisplay(W, H);
        screen = lv_screen_active();
        lv_obj_set_style_bg_color(screen, lv_color_white(), 0);
        lv_obj_set_style_bg_opa(screen, LV_OPA_COVER, 0);
    }

    void TearDown() override { lv_deinit(); }

    // Sets position and size alone, so theme borders and padding stay and shift where children
    // land.
    lv_obj_t* box(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
        lv_obj_t* o = lv_obj_create(parent);
        lv_obj_set_pos(o, x, y);
        lv_obj_set_size(o, w, h);
        return o;
    }

    lv_obj_t* filled(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb,
                     lv_opa_t opa = LV_OPA_COVER) {
        lv_obj_t* o = box(parent, x, y, w, h);
        lv_obj_set_style_bg_color(o, lv_color_hex(rgb), 0);
        lv_obj_set_style_bg_opa(o, opa, 0);
        return o;
    }

    // A transparent 100 x 100 list at the top left whose black bar is 5 px wide, 7 px in from the
    // right and the top.
    lv_obj_t* barredList() {
        // The bar covers columns 88 to 92: 100 less 7 of padding less 5 of width. It needs
        // overflowing content to appear.
        lv_obj_t* list = box(screen, 0, 0, 100, 100);
        lv_obj_set_style_bg_opa(list, LV_OPA_TRANSP, 0);
        lv_obj_set_style_bg_color(list, lv_color_black(), LV_PART_SCROLLBAR);
        lv_obj_set_style_bg_opa(list, LV_OPA_COVER, LV_PART_SCROLLBAR);
        lv_obj_set_style_width(list, 5, LV_PART_SCROLLBAR);
        lv_obj_set_style_pad_right(list, 7, LV_PART_SCROLLBAR);
        lv_obj_set_style_pad_top(list, 7, LV_PART_SCROLLBAR);
        return list;
    }

    void frame() {
        // Cleared first so that an unchanged frame leaves `flushes` empty.
        LvTest::clearFlushedAreas(disp);
        lv_refr_now(disp);
        flushes = LvTest::flushedAreas(disp);
    }

    Rgba px(int32_t x, int32_t y) { return pixelAt(LvTest::framebuffer(disp), W * 4, x, y); }

    lv_display_t* disp = nullptr;
    lv_obj_t* screen = nullptr;
    std::vector<lv_area_t> flushes;
};

constexpr Rgba kWhite{255, 255, 255, 255};
