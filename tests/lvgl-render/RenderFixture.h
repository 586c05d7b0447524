#pragma once

#include <lv_test.h>
#include <lvgl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

inline Rgba pixelAt(const uint8_t* data, uint32_t stride, int32_t x, int32_t y) {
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

// A headless display with a white opaque screen; flush rectangles are recorded.
class RenderTest : public ::testing::Test {
protected:
    static constexpr int32_t W = 200, H = 150;

    void SetUp() override {
        lv_init();
        disp = LvTest::createDisplay(W, H);
        screen = lv_screen_active();
        lv_obj_set_style_bg_color(screen, lv_color_white(), 0);
        lv_obj_set_style_bg_opa(screen, LV_OPA_COVER, 0);
        s_self = this;
        s_driverFlush = lv_display_get_flush_cb(disp);
        lv_display_set_flush_cb(disp, recordFlush);
    }

    void TearDown() override {
        lv_deinit();
        s_self = nullptr;
    }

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

    void frame() {
        flushes.clear();
        lv_refr_now(disp);
    }

    Rgba px(int32_t x, int32_t y) { return pixelAt(frameBytes.data(), W * 4, x, y); }

    // Keeps its own copy of the screen: the headless frame is reachable only through its own flush.
    static void recordFlush(lv_display_t* d, const lv_area_t* area, uint8_t* map) {
        s_self->flushes.push_back(*area);
        int32_t w = lv_area_get_width(area);
        for (int32_t y = area->y1; y <= area->y2; ++y) {
            std::memcpy(&s_self->frameBytes[(size_t(y) * W + size_t(area->x1)) * 4],
                        map + size_t(y - area->y1) * size_t(w) * 4, size_t(w) * 4);
        }
        s_driverFlush(d, area, map);
    }

    lv_display_t* disp = nullptr;
    lv_obj_t* screen = nullptr;
    std::vector<lv_area_t> flushes;
    std::vector<uint8_t> frameBytes = std::vector<uint8_t>(size_t(W) * H * 4, 0);
    static inline RenderTest* s_self = nullptr;
    static inline lv_display_flush_cb_t s_driverFlush = nullptr;
};

constexpr Rgba kWhite{255, 255, 255, 255};
