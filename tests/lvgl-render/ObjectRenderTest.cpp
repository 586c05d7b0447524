#include "RenderFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

TEST_F(RenderTest, OpaqueBackgroundsAreExactAndOnlyInsideTheirArea) {
    filled(screen, 10, 20, 30, 40, 0x3A7FC1);
    frame();
    EXPECT_EQ(px(10, 20), (Rgba{0x3A, 0x7F, 0xC1, 255}));
    EXPECT_EQ(px(39, 59), (Rgba{0x3A, 0x7F, 0xC1, 255}));
    EXPECT_EQ(px(9, 20), kWhite);
    EXPECT_EQ(px(40, 59), kWhite);
    EXPECT_EQ(px(39, 60), kWhite);
}

TEST_F(RenderTest, TranslucentBlackBackdropOverWhite) {
    filled(screen, 0, 0, W, H, 0x000000, 178);
    frame();
    EXPECT_EQ(px(100, 70), (Rgba{77, 77, 77, 255}));
}

TEST_F(RenderTest, BordersAreInsideTheAreaAndFollowTheSides) {
    struct Case {
        lv_border_side_t side;
        bool top, bottom, left, right;
    } cases[] = {
        {LV_BORDER_SIDE_FULL, true, true, true, true},
        {LV_BORDER_SIDE_BOTTOM, false, true, false, false},
        {lv_border_side_t(LV_BORDER_SIDE_TOP | LV_BORDER_SIDE_LEFT), true, false, true, false},
        {LV_BORDER_SIDE_NONE, false, false, false, false},
    };
    for (const Case& c : cases) {
        lv_obj_clean(screen);
        lv_obj_t* o = filled(screen, 20, 20, 40, 30, 0x00FF00);
        lv_obj_set_style_border_width(o, 3, 0);
        lv_obj_set_style_border_color(o, lv_color_hex(0xFF0000), 0);
        lv_obj_set_style_border_side(o, c.side, 0);
        frame();
        const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
        SCOPED_TRACE(int(c.side));
        EXPECT_EQ(px(40, 20), c.top ? red : green);
        EXPECT_EQ(px(40, 22), c.top ? red : green);
        EXPECT_EQ(px(40, 23), green);
        EXPECT_EQ(px(40, 49), c.bottom ? red : green);
        EXPECT_EQ(px(20, 35), c.left ? red : green);
        EXPECT_EQ(px(59, 35), c.right ? red : green);
        EXPECT_EQ(px(60, 35), kWhite);  // nothing outside the area
        EXPECT_EQ(px(40, 19), kWhite);
    }
}

TEST_F(RenderTest, CircleRadiusLeavesTheCornersAndFillsTheMiddle) {
    lv_obj_t* o = filled(screen, 50, 50, 40, 40, 0x0000FF);
    lv_obj_set_style_radius(o, LV_RADIUS_CIRCLE, 0);
    frame();
    EXPECT_EQ(px(70, 70), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(px(70, 51), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(px(51, 51), kWhite);
    EXPECT_EQ(px(88, 88), kWhite);
    // The rim is anti-aliased: somewhere between the two colours.
    int partial = 0;
    for (int32_t d = 0; d < 10; ++d) {
        Rgba c = px(50 + d, 50 + d);
        partial += c.b == 255 && c.r > 0 && c.r < 255;
    }
    EXPECT_GE(partial, 1);
}

TEST_F(RenderTest, HiddenSubtreesAreSkippedAndChildrenClippedToParents) {
    lv_obj_t* parent = filled(screen, 10, 10, 50, 50, 0x00FF00);
    lv_obj_t* child = filled(parent, 30, 30, 60, 60, 0xFF0000);  // reaches beyond the parent
    lv_obj_t* hidden = filled(screen, 100, 10, 20, 20, 0x000000);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    filled(hidden, 0, 0, 10, 10, 0x0000FF);
    frame();
    (void)child;
    EXPECT_EQ(px(50, 50), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px(59, 59), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px(60, 60), kWhite);  // clipped at the parent's edge
    EXPECT_EQ(px(105, 15), kWhite);
}

TEST_F(RenderTest, ObjectOpacityScalesTheSubtree) {
    lv_obj_t* parent = filled(screen, 0, 0, 100, 100, 0x000000);
    lv_obj_set_style_opa(parent, 102, 0);
    filled(parent, 10, 10, 20, 20, 0xFF0000);
    frame();
    // 102 of black over white: 255 * 153 / 255.
    EXPECT_EQ(px(50, 50), (Rgba{153, 153, 153, 255}));
    // Red over the translucent black, both at 102: the child is blended over what the parent left.
    Rgba c = px(15, 15);
    EXPECT_EQ(c.r, (255 * 102 + 153 * 153 + 127) / 255);
    EXPECT_EQ(c.g, (153 * 153 + 127) / 255);
}

TEST_F(RenderTest, TopLayerIsDrawnOverTheScreen) {
    filled(screen, 0, 0, 100, 100, 0x00FF00);
    filled(lv_layer_top(), 20, 20, 10, 10, 0xFF00FF);
    frame();
    EXPECT_EQ(px(25, 25), (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(px(50, 50), (Rgba{0, 255, 0, 255}));
}

TEST_F(RenderTest, StraightAlphaCanvasIsBlendedOverTheBackground) {
    lv_obj_t* canvas = lv_canvas_create(screen);
    lv_obj_set_pos(canvas, 30, 30);
    lv_draw_buf_t* buf = lv_draw_buf_create(4, 4, LV_COLOR_FORMAT_ARGB8888, 0);
    ASSERT_NE(buf, nullptr);
    for (int i = 0; i < 16; ++i) {
        uint8_t* p = buf->data + i * 4;
        p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 128;  // red at alpha 128
    }
    lv_canvas_set_draw_buf(canvas, buf);
    frame();
    EXPECT_EQ(lv_obj_get_width(canvas), 4);
    EXPECT_EQ(px(31, 31), (Rgba{255, (255 * 127 + 127) / 255, (255 * 127 + 127) / 255, 255}));
    EXPECT_EQ(px(34, 34), kWhite);
    lv_obj_delete(canvas);
    lv_draw_buf_destroy(buf);
}

// Every alpha over an opaque ground and over another canvas's empty and translucent pixels, in
// rows that start and end off any four-pixel boundary, blends as the one-pixel formula does.
TEST_F(RenderTest, EveryAlphaOfACanvasBlendsExactlyWhateverItsNeighbours) {
    constexpr int32_t kW = 131, kH = 4;
    lv_draw_buf_t* ground = lv_draw_buf_create(kW, kH, LV_COLOR_FORMAT_ARGB8888, 0);
    lv_draw_buf_t* top = lv_draw_buf_create(kW, kH, LV_COLOR_FORMAT_ARGB8888, 0);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(top, nullptr);
    auto source = [](int32_t x, int32_t y) {
        // Rows 0 and 1 run through every alpha; rows 2 and 3 are mostly opaque or empty.
        const int alpha = y < 2 ? (x * 2 + y) % 256 : (x % 9 == 4 ? 77 : (x / 9 + y) % 2 ? 255 : 0);
        return Rgba{(x * 37 + y) % 256, (x * 11 + 90) % 256, (255 + 256 * 2 - x * 3 + y * 50) % 256, alpha};
    };
    // The lower canvas is opaque on the left, empty or half transparent on the right.
    auto under = [](int32_t x, int32_t y) {
        return Rgba{(x * 5) % 256, 200, 30 + y, x < 60 ? 255 : (x % 2 ? 0 : 140)};
    };
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            for (auto [buf, c] : {std::pair{top, source(x, y)}, std::pair{ground, under(x, y)}}) {
                uint8_t* p = buf->data + y * buf->header.stride + x * 4;
                p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r), p[3] = uint8_t(c.a);
            }
        }
    }
    // On the screen, over white, and in a snapshot of their bare holder, over nothing.
    lv_obj_t* holder = box(screen, 3, 5, kW, kH);
    lv_obj_set_style_bg_opa(holder, LV_OPA_TRANSP, 0);
    lv_obj_set_style_border_width(holder, 0, 0);
    lv_obj_set_style_pad_all(holder, 0, 0);
    for (lv_draw_buf_t* buf : {ground, top}) {
        lv_canvas_set_draw_buf(lv_canvas_create(holder), buf);
    }
    frame();
    lv_draw_buf_t* snap = lv_snapshot_take(holder, LV_COLOR_FORMAT_ARGB8888);
    ASSERT_NE(snap, nullptr);
    // Straight alpha over a pixel of alpha da, rounded as the renderer rounds.
    auto over = [](const Rgba& s, const Rgba& d) {
        if (s.a == 0) {
            return d;
        }
        if (s.a == 255 || d.a == 0) {
            return s;
        }
        const int inv = 255 - s.a;
        if (d.a == 255) {
            auto ch = [&](int sc, int dc) { return (sc * s.a + dc * inv + 127) / 255; };
            return Rgba{ch(s.r, d.r), ch(s.g, d.g), ch(s.b, d.b), 255};
        }
        const int outA255 = s.a * 255 + d.a * inv, dw = d.a * inv;
        auto ch = [&](int sc, int dc) { return (sc * s.a * 255 + dc * dw + outA255 / 2) / outA255; };
        return Rgba{ch(s.r, d.r), ch(s.g, d.g), ch(s.b, d.b), (outA255 + 127) / 255};
    };
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            ASSERT_EQ(px(3 + x, 5 + y), over(source(x, y), over(under(x, y), kWhite))) << x << ", " << y;
            ASSERT_EQ(pixelOf(snap, x, y), over(source(x, y), over(under(x, y), Rgba{0, 0, 0, 0})))
                << x << ", " << y;
        }
    }
    lv_draw_buf_destroy(snap);
    lv_obj_clean(screen);
    lv_draw_buf_destroy(ground);
    lv_draw_buf_destroy(top);
}

TEST_F(RenderTest, ImageShowsADrawBufferAtNaturalSizeCentred) {
    lv_obj_t* holder = box(screen, 0, 0, 40, 40);
    lv_obj_t* img = lv_image_create(holder);
    lv_obj_set_size(img, 40, 40);
    lv_draw_buf_t* buf = lv_draw_buf_create(10, 10, LV_COLOR_FORMAT_ARGB8888, 0);
    for (int i = 0; i < 100; ++i) {
        buf->data[i * 4 + 1] = 255, buf->data[i * 4 + 3] = 255;
    }
    lv_image_set_src(img, buf);
    frame();
    EXPECT_EQ(px(15, 15), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(px(24, 24), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(px(14, 15), kWhite);
    EXPECT_EQ(px(25, 24), kWhite);
    lv_obj_delete(img);
    lv_draw_buf_destroy(buf);
}

TEST_F(RenderTest, LabelDrawsTextInItsColourWithinItsContentSize) {
    lv_obj_t* label = lv_label_create(screen);
    lv_obj_set_pos(label, 10, 10);
    lv_label_set_text(label, "Hello");
    lv_obj_set_style_text_color(label, lv_color_hex(0xFF0000), 0);
    frame();
    int32_t w = lv_obj_get_width(label), h = lv_obj_get_height(label);
    EXPECT_GT(w, 25);
    EXPECT_LT(w, 60);
    EXPECT_EQ(h, lv_font_get_line_height(LV_FONT_DEFAULT));
    int inked = 0, foreign = 0;
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            Rgba c = px(x, y);
            if (c == kWhite) {
                continue;
            }
            bool inside = x >= 10 && x < 10 + w && y >= 10 && y < 10 + h;
            (inside ? inked : foreign)++;
            EXPECT_EQ(c.r, 255);  // red over white: only green and blue drop
        }
    }
    EXPECT_GT(inked, 40);
    EXPECT_EQ(foreign, 0);
    EXPECT_NE(LvTest::dumpTree(screen).find("\"Hello\""), std::string::npos);
}

TEST_F(RenderTest, ScrollbarAppearsWithTheThemeStyleWhenContentOverflows) {
    lv_obj_t* list = barredList();
    lv_obj_t* child = box(list, 0, 0, 50, 300);
    frame();
    // The bar sits 7 px from the right edge, 5 px wide, starting at the top pad.
    EXPECT_EQ(px(92, 10), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(px(88, 7), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(px(87, 10), kWhite);
    EXPECT_EQ(px(93, 10), kWhite);
    EXPECT_EQ(px(90, 6), kWhite);
    EXPECT_EQ(px(90, 95), kWhite);  // a third of the track long
    lv_obj_set_height(child, 50);   // no overflow: no bar
    frame();
    EXPECT_EQ(px(90, 10), kWhite);
}

// The bars are looked at again only after a change of geometry, so every kind of change that can
// move one must count as one, also where the change itself invalidates nothing that shows (a child
// added below what the list shows). Each row makes its change alone: any other change in the same
// frame, however far from the list, would count as one and hide a kind that does not. A scroll, the
// bar mode and the bar's style repaint the list themselves: their rows hold even without the count.
TEST_F(RenderTest, AScrollbarFollowsEveryChangeOfWhatItsListHolds) {
    struct Case {
        const char* name;
        std::function<void(lv_obj_t* list, lv_obj_t* child)> change;
        std::vector<int32_t> bar;    // rows of column 90 the bar covers afterwards
        std::vector<int32_t> clear;  // and rows it leaves
    };
    // 300 px of content in 100: the bar is a third of its track, from row 7.
    const Case cases[] = {
        {"nothing", [](lv_obj_t*, lv_obj_t*) {}, {10, 30}, {60}},
        {"scrolled half way",
         [](lv_obj_t* list, lv_obj_t*) { lv_obj_scroll_to_y(list, 100, LV_ANIM_OFF); },
         {50},
         {10}},
        {"child hidden",
         [](lv_obj_t*, lv_obj_t* child) { lv_obj_add_flag(child, LV_OBJ_FLAG_HIDDEN); },
         {},
         {10, 30, 50}},
        {"child deleted", [](lv_obj_t*, lv_obj_t* child) { lv_obj_delete(child); }, {}, {10, 30, 50}},
        {"child grown", [](lv_obj_t*, lv_obj_t* child) { lv_obj_set_height(child, 600); }, {10}, {30}},
        {"child added", [this](lv_obj_t* list, lv_obj_t*) { box(list, 0, 300, 50, 300); }, {10}, {30}},
        {"bars off",
         [](lv_obj_t* list, lv_obj_t*) { lv_obj_set_scrollbar_mode(list, LV_SCROLLBAR_MODE_OFF); },
         {},
         {10, 30}},
        // Neither a flag other than hidden nor the scroll direction repaints anything by itself.
        {"list no longer scrollable",
         [](lv_obj_t* list, lv_obj_t*) { lv_obj_remove_flag(list, LV_OBJ_FLAG_SCROLLABLE); },
         {},
         {10, 30}},
        {"list scrolls only across",
         [](lv_obj_t* list, lv_obj_t*) { lv_obj_set_scroll_dir(list, LV_DIR_HOR); },
         {},
         {10, 30}},
        {"bar style transparent",
         [](lv_obj_t* list, lv_obj_t*) { lv_obj_set_style_bg_opa(list, LV_OPA_TRANSP, LV_PART_SCROLLBAR); },
         {},
         {10, 30}},
    };
    const Rgba black{0, 0, 0, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv_obj_t* list = barredList();
        lv_obj_t* child = box(list, 0, 0, 50, 300);
        frame();
        ASSERT_EQ(px(90, 10), black);
        c.change(list, child);
        frame();
        for (int32_t y : c.bar)
            EXPECT_EQ(px(90, y), black) << "row " << y;
        for (int32_t y : c.clear)
            EXPECT_EQ(px(90, y), kWhite) << "row " << y;
        lv_obj_delete(list);
        frame();
    }
}

TEST_F(RenderTest, OnlyInvalidatedAreasAreRenderedAndFlushed) {
    lv_obj_t* a = filled(screen, 10, 10, 20, 20, 0xFF0000);
    filled(screen, 100, 100, 20, 20, 0x00FF00);
    frame();
    ASSERT_FALSE(flushes.empty());
    frame();
    EXPECT_TRUE(flushes.empty()) << "an unchanged frame flushes nothing";
    lv_obj_set_style_bg_color(a, lv_color_hex(0x0000FF), 0);
    frame();
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].x1, 10);
    EXPECT_EQ(flushes[0].y1, 10);
    EXPECT_EQ(flushes[0].x2, 29);
    EXPECT_EQ(flushes[0].y2, 29);
    EXPECT_EQ(px(15, 15), (Rgba{0, 0, 255, 255}));
    // A forced repaint of the screen flushes all of it.
    lv_obj_invalidate(screen);
    frame();
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(lv_area_get_width(&flushes[0]), W);
    EXPECT_EQ(lv_area_get_height(&flushes[0]), H);
}

// Meters, thumbnails and step highlights change every frame while the sequencer plays: each small
// change is flushed on its own rather than inside one box around them all.
TEST_F(RenderTest, ManySmallChangedAreasAreFlushedApartAndOnlyNeighboursJoin) {
    std::vector<lv_obj_t*> cells;
    for (int32_t r = 0; r < 10; ++r) {
        for (int32_t c = 0; c < 14; ++c) {
            cells.push_back(filled(screen, 2 + c * 14, 2 + r * 14, 6, 6, 0x303030));
        }
    }
    frame();
    auto paint = [&](size_t n, uint32_t rgb) {
        for (size_t i = 0; i < n; ++i) {
            lv_obj_set_style_bg_color(cells[i], lv_color_hex(rgb), 0);
        }
        frame();
    };
    auto shows = [&](size_t n, const Rgba& c) {
        for (size_t i = 0; i < n; ++i) {
            lv_area_t a;
            lv_obj_get_coords(cells[i], &a);
            if (!(px(a.x1, a.y1) == c) || !(px(a.x2, a.y2) == c)) {
                return false;
            }
        }
        return true;
    };
    for (size_t n : {33u, 70u}) {
        paint(n, 0x00FF00 + uint32_t(n));
        EXPECT_EQ(flushes.size(), n);
        for (const lv_area_t& f : flushes) {
            EXPECT_EQ(lv_area_get_width(&f) * lv_area_get_height(&f), 36);
        }
        EXPECT_TRUE(shows(n, (Rgba{0, 255, int(n), 255})));
    }

    // Two changed objects side by side make one flush.
    lv_obj_t* left = filled(screen, 100, 140, 10, 6, 0x303030);
    lv_obj_t* right = filled(screen, 110, 140, 10, 6, 0x303030);
    frame();
    lv_obj_set_style_bg_color(left, lv_color_hex(0xFF0000), 0);
    lv_obj_set_style_bg_color(right, lv_color_hex(0xFF0000), 0);
    frame();
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].x1, 100);
    EXPECT_EQ(flushes[0].x2, 119);

    // More changes than the list holds: the cheapest pairs join and nothing is left out.
    paint(cells.size(), 0x0000FF);
    EXPECT_LE(flushes.size(), 128u);
    EXPECT_GT(flushes.size(), 64u);
    EXPECT_TRUE(shows(cells.size(), (Rgba{0, 0, 255, 255})));
    int64_t flushed = 0;
    for (const lv_area_t& f : flushes) {
        flushed += int64_t(lv_area_get_width(&f)) * lv_area_get_height(&f);
    }
    EXPECT_LT(flushed, int64_t(W) * H / 4) << "joined pairs, not one box around everything";
}

// A small area drawn alone must look exactly as it does in a full frame, whether its drawing can
// start at an opaque object that covers it or has to start at the screen.
TEST_F(RenderTest, SmallAreasLookAsInAFullFrame) {
    lv_obj_t* panel = filled(screen, 20, 20, 110, 90, 0xC03020);
    lv_obj_set_style_radius(panel, 10, 0);
    lv_obj_set_style_border_width(panel, 2, 0);
    lv_obj_set_style_border_color(panel, lv_color_hex(0x202020), 0);
    lv_obj_set_style_border_opa(panel, LV_OPA_50, 0);
    lv_obj_set_style_pad_all(panel, 0, 0);
    filled(panel, 10, 10, 30, 30, 0x2040F0, LV_OPA_50);
    filled(panel, 50, 10, 58, 160, 0xF0F0F0);  // overflows: the panel shows a scrollbar over it
    lv_obj_set_style_bg_color(panel, lv_color_black(), LV_PART_SCROLLBAR);
    lv_obj_set_style_bg_opa(panel, LV_OPA_COVER, LV_PART_SCROLLBAR);
    lv_obj_set_style_width(panel, 4, LV_PART_SCROLLBAR);
    lv_obj_set_style_pad_right(panel, 4, LV_PART_SCROLLBAR);
    lv_obj_t* faded = filled(screen, 140, 20, 40, 40, 0x30A030);
    lv_obj_set_style_opa(faded, LV_OPA_70, 0);
    filled(faded, 5, 5, 20, 20, 0xFFFFFF);
    filled(screen, 100, 60, 40, 40, 0x30C0C0);  // above the panel's right part
    filled(lv_layer_top(), 60, 90, 30, 30, 0x000000, LV_OPA_30);
    lv_obj_invalidate(screen);
    frame();
    // The headless display keeps a copy of what was flushed; poisoning it between frames shows that
    // each small flush brings every pixel of its area.
    uint8_t* shown = const_cast<uint8_t*>(LvTest::framebuffer(disp));
    const std::vector<uint8_t> full(shown, shown + size_t(W) * H * 4);
    const lv_area_t areas[] = {
        {35, 35, 45, 45},    // inside the panel and its translucent child
        {75, 40, 98, 58},    // the opaque child
        {95, 65, 108, 80},   // the opaque child under the box above the panel
        {120, 40, 128, 60},  // the scrollbar over the opaque child
        {18, 18, 30, 30},    // a rounded corner
        {100, 70, 140, 95},  // the panel's edge under the box above it
        {150, 30, 170, 50},  // inside the faded box
        {65, 95, 80, 105},   // under the top layer
    };
    for (const lv_area_t& a : areas) {
        std::fill(shown, shown + full.size(), uint8_t(0x55));
        lv_obj_invalidate_area(screen, &a);
        frame();
        ASSERT_EQ(flushes.size(), 1u);
        for (int32_t y = a.y1; y <= a.y2; ++y) {
            for (int32_t x = a.x1; x <= a.x2; ++x) {
                ASSERT_EQ(px(x, y), pixelAt(full.data(), W * 4, x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(RenderTest, SnapshotOfASubtreeEqualsItsPixelsOnScreen) {
    lv_obj_t* panel = filled(screen, 40, 30, 80, 60, 0x202020);
    lv_obj_set_style_radius(panel, 8, 0);
    lv_obj_set_style_border_width(panel, 2, 0);
    lv_obj_set_style_border_color(panel, lv_color_hex(0xE0E000), 0);
    filled(panel, 10, 10, 30, 20, 0x10A0F0, 200);
    lv_obj_t* label = lv_label_create(panel);
    lv_obj_set_pos(label, 5, 35);
    lv_label_set_text(label, "Snap");
    lv_obj_set_style_text_color(label, lv_color_white(), 0);
    // An opaque backing keeps the on-screen pixels independent of the white screen.
    lv_obj_t* backing = filled(screen, 40, 30, 80, 60, 0x000000);
    lv_obj_move_to_index(backing, 0);
    frame();
    lv_draw_buf_t* snap = lv_snapshot_take(panel, LV_COLOR_FORMAT_ARGB8888);
    ASSERT_NE(snap, nullptr);
    ASSERT_EQ(snap->header.w, 80u);
    ASSERT_EQ(snap->header.h, 60u);
    EXPECT_EQ(snap->header.stride, 320u);
    int differing = 0;
    for (int32_t y = 0; y < 60; ++y) {
        for (int32_t x = 0; x < 80; ++x) {
            Rgba s = pixelOf(snap, x, y);
            Rgba d = px(40 + x, 30 + y);
            // Blend the snapshot over black to compare with the screen (transparent corners).
            Rgba over{(s.r * s.a + 127) / 255, (s.g * s.a + 127) / 255, (s.b * s.a + 127) / 255, 255};
            if (!near(over, d, 1)) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(pixelOf(snap, 0, 0).a, 0);  // outside the rounded corner nothing is drawn
    lv_draw_buf_destroy(snap);
    EXPECT_EQ(lv_snapshot_take(panel, LV_COLOR_FORMAT_RGB565), nullptr);
}

TEST_F(RenderTest, DeletingTheDisplayDuringUseIsClean) {
    filled(screen, 0, 0, 10, 10, 0xFF0000);
    frame();
    lv_display_delete(disp);
    EXPECT_EQ(lv_display_get_next(nullptr), nullptr);
}

}  // namespace
