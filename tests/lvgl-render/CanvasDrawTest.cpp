/*
 * Draws rectangles, lines and vector paths into a 60 x 50 ARGB8888 canvas buffer and compares the
 * resulting pixels with exact or bounded values. A test queues drawing on the fixture's layer,
 * calls finish() so that the result is in the buffer, and only then reads it through at() or
 * coveredPixels(). The buffer keeps its content across finish(), so later shapes blend over
 * earlier ones unless a test clears it. The last test follows the canvas on to the screen through
 * frame().
 */
#include "RenderFixture.h"

#include <cmath>
#include <limits>

namespace {

// A canvas with its own buffer and an open layer; every test draws, finishes and reads pixels.
class CanvasTest : public RenderTest {
protected:
    static constexpr int32_t CW = 60, CH = 50;

    // The base fixture comes first because the canvas is created on its screen. Stride 0 lets LVGL
    // work out the row length, and the layer can be opened only once the canvas has a buffer to
    // draw into.
    void SetUp() override {
        RenderTest::SetUp();
        canvas = lv_canvas_create(screen);
        buf = lv_draw_buf_create(CW, CH, LV_COLOR_FORMAT_ARGB8888, 0);
        lv_canvas_set_draw_buf(canvas, buf);
        lv_canvas_init_layer(canvas, &layer);
    }

    // Undoes SetUp in reverse: the open layer is finished while canvas and buffer still exist, and
    // the canvas goes before the buffer it points to.
    void TearDown() override {
        lv_canvas_finish_layer(canvas, &layer);
        lv_obj_delete(canvas);
        lv_draw_buf_destroy(buf);
        RenderTest::TearDown();
    }

    // Renders what is queued and opens the layer again at once, so a test can draw, look and draw
    // more, and TearDown still finds an open layer to finish.
    void finish() {
        lv_canvas_finish_layer(canvas, &layer);
        lv_canvas_init_layer(canvas, &layer);
    }

    Rgba at(int32_t x, int32_t y) const { return pixelOf(buf, x, y); }

    // Any alpha above zero counts, so a faint anti-aliased edge pixel weighs as much as an opaque
    // one.
    int coveredPixels() const {
        int n = 0;
        for (int32_t y = 0; y < CH; ++y)
            for (int32_t x = 0; x < CW; ++x)
                n += at(x, y).a > 0;
        return n;
    }

    // Both corners of the area belong to it: {5, 5, 24, 14} is 20 x 10 pixels. The border is red
    // and lies inside the area; the default width 0 leaves it out.
    void rect(const lv_area_t& a, uint32_t bg, lv_opa_t bgOpa, int32_t radius = 0, int32_t border = 0,
              lv_border_side_t side = LV_BORDER_SIDE_FULL) {
        lv_draw_rect_dsc_t d;
        lv_draw_rect_dsc_init(&d);
        d.bg_color = lv_color_hex(bg);
        d.bg_opa = bgOpa;
        d.radius = radius;
        d.border_width = border;
        d.border_color = lv_color_hex(0xFF0000);
        d.border_side = side;
        lv_draw_rect(&layer, &d, &a);
    }

    lv_obj_t* canvas = nullptr;
    lv_draw_buf_t* buf = nullptr;
    lv_layer_t layer;
};

TEST_F(CanvasTest, LayerCoversTheWholeCanvasAndBufferHeaderIsPacked) {
    EXPECT_EQ(layer._clip_area.x1, 0);
    EXPECT_EQ(layer._clip_area.y1, 0);
    EXPECT_EQ(layer._clip_area.x2, CW - 1);
    EXPECT_EQ(layer._clip_area.y2, CH - 1);
    // 60 pixels of 4 bytes give a stride of 240, with no padding at the end of a row.
    EXPECT_EQ(buf->header.stride, uint32_t(CW * 4));
    EXPECT_EQ(buf->header.cf, uint32_t(LV_COLOR_FORMAT_ARGB8888));
    EXPECT_EQ(lv_color_format_get_size(LV_COLOR_FORMAT_ARGB8888), 4);
    // A new canvas has to be fully transparent, because other tests count covered pixels starting
    // from none.
    EXPECT_EQ(coveredPixels(), 0);
}

TEST_F(CanvasTest, RectanglesFillExactlyWithBorderInsideAndStraightAlpha) {
    // The area ends at row 14, so a 2 pixel bottom border takes rows 13 and 14. Row 12 still shows
    // the fill and row 15 is outside.
    rect({5, 5, 24, 14}, 0x123456, LV_OPA_COVER, 0, 2, LV_BORDER_SIDE_BOTTOM);
    rect({30, 5, 39, 14}, 0x00FF00, 128);
    finish();
    EXPECT_EQ(at(5, 5), (Rgba{0x12, 0x34, 0x56, 255}));
    EXPECT_EQ(at(10, 13), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(10, 12), (Rgba{0x12, 0x34, 0x56, 255}));
    EXPECT_EQ(at(4, 5).a, 0);
    EXPECT_EQ(at(10, 15).a, 0);
    // On a transparent canvas a translucent fill keeps its colour and its alpha (straight alpha).
    EXPECT_EQ(at(35, 10), (Rgba{0, 255, 0, 128}));
}

TEST_F(CanvasTest, RoundedRectanglesAreAntiAliasedAtTheCornersOnly) {
    rect({0, 0, 39, 29}, 0xFFFFFF, LV_OPA_COVER, 10);
    finish();
    EXPECT_EQ(at(0, 0).a, 0);
    EXPECT_EQ(at(20, 15), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(20, 0), (Rgba{255, 255, 255, 255}));
    int partial = 0;
    // Walks the diagonal through the top-left corner. With radius 10 the arc crosses it at 10 -
    // 10/√2, about 2.9, so a partly covered pixel is to be expected near (2, 2).
    for (int32_t d = 0; d < 10; ++d) {
        Rgba edge = at(d, d);
        if (edge.a > 0 && edge.a < 255) {
            ++partial;
            EXPECT_EQ(edge.r, 255) << "straight alpha keeps the colour at partial coverage";
        }
    }
    EXPECT_GE(partial, 1);
}

TEST_F(CanvasTest, RoundedCornersLookTheSameWhereverAndHoweverClippedAndKeepTheirOwnColours) {
    // Both areas are 26 x 20 pixels and the second is the first moved by (30, 24), so the same
    // offset within each must give the same pixel.
    const lv_area_t first{2, 2, 27, 21}, second{32, 26, 57, 45};
    rect(first, 0x0000FF, LV_OPA_COVER, 8, 2);
    const lv_area_t full = layer._clip_area;
    layer._clip_area = {35, 29, CW - 1, CH - 1};  // through the second one's top-left corner
    rect(second, 0x0000FF, LV_OPA_COVER, 8, 2);
    // The full clip is back before finish() runs, so the second rectangle must be drawn with the
    // clip that was set when it was queued.
    layer._clip_area = full;
    finish();
    int partial = 0;
    for (int32_t y = 0; y <= first.y2 - first.y1; ++y) {
        for (int32_t x = 0; x <= first.x2 - first.x1; ++x) {
            const Rgba expected = at(first.x1 + x, first.y1 + y);
            // The clip starts at (35, 29), which cuts off the first three columns and rows: offset
            // (2, 5) falls on x = 34 and stays empty, while (3, 3) falls on (35, 29) and is
            // compared.
            const bool clipped = second.x1 + x < 35 || second.y1 + y < 29;
            ASSERT_EQ(at(second.x1 + x, second.y1 + y), (clipped ? Rgba{0, 0, 0, 0} : expected))
                << x << ", " << y;
            partial += expected.a > 0 && expected.a < 255;
        }
    }
    EXPECT_GT(partial, 8) << "the corners are anti-aliased";
    // Offset (4, 4) is at most 5.7 from the corner's centre at (8, 8), within the inner radius 8 -
    // 2 = 6, so it shows the fill. Offset (1, 8) is in the second border column, just below the
    // curve.
    EXPECT_EQ(at(first.x1 + 4, first.y1 + 4), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(first.x1 + 1, first.y1 + 8), (Rgba{255, 0, 0, 255}));

    // The same shape in other colours is its own picture.
    rect(first, 0x00FF00, LV_OPA_COVER, 8, 2);
    finish();
    EXPECT_EQ(at(first.x1 + 4, first.y1 + 4), (Rgba{0, 255, 0, 255}));
    rect(first, 0x00FF00, 128, 8, 0);
    finish();
    // The pixel was opaque red from the border. Green at alpha 128 leaves 127 parts of red and
    // adds 128 of green, and the alpha stays 255; one step of rounding is allowed.
    EXPECT_TRUE(near(at(first.x1 + 1, first.y1 + 8), Rgba{127, 128, 0, 255}, 1))
        << "half green over the red border: " << at(first.x1 + 1, first.y1 + 8);
}

TEST_F(CanvasTest, LinesHaveWidthDashesAndCaps) {
    lv_draw_line_dsc_t d;
    lv_draw_line_dsc_init(&d);
    d.color = lv_color_hex(0x0000FF);
    d.width = 3;
    d.p1 = {5, 10};
    d.p2 = {24, 10};
    lv_draw_line(&layer, &d);
    // The descriptor is changed and used again before finish(), so the first line must already
    // have taken its own width and colour from it.
    d.width = 1;
    d.dash_width = 2;
    d.dash_gap = 3;
    d.p1 = {5, 20};
    d.p2 = {24, 20};
    lv_draw_line(&layer, &d);
    finish();
    const Rgba blue{0, 0, 255, 255};
    // Width 3 is centred on the line: y = 10 covers rows 9 to 11.
    for (int32_t y : {9, 10, 11})
        EXPECT_EQ(at(5, y), blue) << y;
    EXPECT_EQ(at(5, 8).a, 0);
    EXPECT_EQ(at(5, 12).a, 0);
    // The end point itself is not covered.
    EXPECT_EQ(at(23, 10), blue);
    EXPECT_EQ(at(24, 10).a, 0);
    // Dash 2 on, 3 off from the start point.
    std::string pattern;
    // Ten pixels are two full periods of 2 + 3, so the pattern also shows that the dash repeats.
    for (int32_t x = 5; x < 15; ++x)
        pattern += at(x, 20).a ? '#' : '.';
    EXPECT_EQ(pattern, "##...##...");
}

// Waveform columns are drawn as lines from y to y + n and must cover exactly n pixels.
TEST_F(CanvasTest, AxisAlignedLinesStopBeforeTheirEndPointInEitherDirection) {
    struct Case {
        lv_point_precise_t p1, p2;
        int32_t pixels;
    };
    // The same span is given in both directions. The point of zero length covers nothing, and the
    // last case runs down 40 of the canvas's 50 rows.
    const Case cases[] = {
        {{5, 10}, {5, 11}, 1}, {{5, 11}, {5, 10}, 1},   {{10, 3}, {16, 3}, 6},
        {{16, 5}, {10, 5}, 6}, {{20, 20}, {20, 20}, 0}, {{30, 0}, {30, 40}, 40},
    };
    for (const Case& c : cases) {
        // The cases share one buffer, so the pixels of the previous line must go before the next
        // count.
        lv_draw_buf_clear(buf, nullptr);
        lv_draw_line_dsc_t d;
        lv_draw_line_dsc_init(&d);
        d.p1 = c.p1;
        d.p2 = c.p2;
        lv_draw_line(&layer, &d);
        finish();
        EXPECT_EQ(coveredPixels(), c.pixels) << c.p1.x << "," << c.p1.y << " - " << c.p2.x << "," << c.p2.y;
        if (c.pixels > 0) {
            // Which end is left out depends on the coordinates and not on the direction: from 16
            // to 10 the line covers 10 to 15, just as it does from 10 to 16.
            int32_t lowX = int32_t(std::min(c.p1.x, c.p2.x)), lowY = int32_t(std::min(c.p1.y, c.p2.y));
            EXPECT_EQ(at(lowX, lowY).a, 255) << "the lower end is covered";
        }
    }
}

TEST_F(CanvasTest, DiagonalAndRoundedLinesGoThroughTheAntiAliasedPath) {
    lv_draw_line_dsc_t d;
    lv_draw_line_dsc_init(&d);
    d.width = 4;
    d.p1 = {10, 10};
    d.p2 = {40, 40};
    d.round_start = 1;
    lv_draw_line(&layer, &d);
    finish();
    EXPECT_EQ(at(25, 25).a, 255);
    // Pixel (9, 9) lies wholly behind the start but within 1.5 of it, less than half the width of
    // 4, so the round cap reaches it.
    EXPECT_GT(at(9, 9).a, 0) << "the round start reaches behind the start point";
    EXPECT_EQ(at(42, 42).a, 0) << "the end stays butt";
}

TEST_F(CanvasTest, VectorDescriptorDefaultsFillOpaqueBlackWithoutStroke) {
    lv_vector_dsc_t* dsc = lv_vector_dsc_create(&layer);
    lv_vector_path_t* path = lv_vector_path_create(LV_VECTOR_PATH_QUALITY_MEDIUM);
    lv_area_t r{10, 10, 19, 19};
    lv_vector_path_append_rect(path, &r, 0, 0);
    lv_vector_dsc_set_stroke_width(dsc, 6);  // transparent by default: no effect
    lv_vector_dsc_add_path(dsc, path);
    lv_draw_vector(dsc);
    // Path and descriptor are deleted before finish(), so what lv_draw_vector() queued must not
    // depend on them.
    lv_vector_path_delete(path);
    lv_vector_dsc_delete(dsc);
    finish();
    EXPECT_EQ(at(10, 10), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(19, 19), (Rgba{0, 0, 0, 255}));
    // A visible stroke of width 6 would reach 3 pixels past the edge and colour this pixel and the
    // one at (20, 15). The area 10 to 19 is 10 pixels each way, hence 100 in all.
    EXPECT_EQ(at(9, 10).a, 0);
    EXPECT_EQ(at(20, 15).a, 0);
    EXPECT_EQ(coveredPixels(), 100);
}

TEST_F(CanvasTest, ArcsRunClockwiseOnScreenInDegrees) {
    // Which quarters (centred on 45°, 135°, 225°, 315°: down-right, down-left, up-left, up-right) are inked.
    struct Case {
        float start, sweep;
        bool q[4];
    } cases[] = {
        {90, 90, {false, true, false, false}},  // from straight down to straight left
        {0, 360, {true, true, true, true}},     // full ring
        {0, -90, {false, false, false, true}},  // negative sweep turns counter-clockwise
        {270, 500, {true, true, true, true}},   // beyond a full turn: the full circle
    };
    for (const Case& c : cases) {
        lv_draw_buf_clear(buf, nullptr);
        lv_vector_dsc_t* dsc = lv_vector_dsc_create(&layer);
        lv_vector_path_t* path = lv_vector_path_create(LV_VECTOR_PATH_QUALITY_HIGH);
        lv_fpoint_t centre{30, 25};
        // The last argument leaves out the lines to the centre that would close a pie; with them
        // the check of (30, 25) below would find ink.
        lv_vector_path_append_arc(path, &centre, 15, c.start, c.sweep, false);
        lv_vector_dsc_set_fill_opa(dsc, 0);
        lv_vector_dsc_set_stroke_opa(dsc, 255);
        lv_vector_dsc_set_stroke_width(dsc, 4);
        lv_vector_dsc_add_path(dsc, path);
        lv_draw_vector(dsc);
        lv_vector_path_delete(path);
        lv_vector_dsc_delete(dsc);
        finish();
        SCOPED_TRACE(c.start);
        for (int q = 0; q < 4; ++q) {
            // Samples the middle of each quarter on the ring. y grows downwards, so a growing
            // angle turns clockwise on screen: 45° gives (40, 35), below and right of the centre
            // (30, 25).
            double angle = (45.0 + 90.0 * q) * M_PI / 180.0;
            int32_t x = int32_t(std::floor(30 + 15 * std::cos(angle))),
                    y = int32_t(std::floor(25 + 15 * std::sin(angle)));
            EXPECT_EQ(at(x, y).a > 128, c.q[q]) << "quarter " << q;
        }
        EXPECT_EQ(at(30, 25).a, 0) << "a ring, not a disc";
    }
}

TEST_F(CanvasTest, DashedStrokesCirclesAndQuadraticsDraw) {
    lv_vector_dsc_t* dsc = lv_vector_dsc_create(&layer);
    lv_vector_path_t* path = lv_vector_path_create(LV_VECTOR_PATH_QUALITY_MEDIUM);
    lv_fpoint_t a{2, 5}, b{58, 5};
    lv_vector_path_move_to(path, &a);
    lv_vector_path_line_to(path, &b);
    float dash[2] = {4, 4};
    lv_vector_dsc_set_fill_opa(dsc, 0);
    lv_vector_dsc_set_stroke_opa(dsc, 255);
    lv_vector_dsc_set_stroke_width(dsc, 2);
    lv_vector_dsc_set_stroke_dash(dsc, dash, 2);
    lv_vector_dsc_add_path(dsc, path);
    // The path is emptied and used again although nothing is drawn yet, so adding it must have
    // copied its points, together with the stroke and fill settings of that moment.
    lv_vector_path_clear(path);
    lv_fpoint_t c{30, 30};
    lv_vector_path_append_circle(path, &c, 8, 8);
    lv_vector_dsc_set_fill_opa(dsc, 255);
    lv_vector_dsc_set_fill_color(dsc, lv_color_hex(0xFF0000));
    lv_vector_dsc_set_stroke_opa(dsc, 0);
    lv_vector_dsc_add_path(dsc, path);
    lv_draw_vector(dsc);
    lv_vector_path_delete(path);
    lv_vector_dsc_delete(dsc);
    finish();
    int on = 0, off = 0;
    // Dashes of 4 on and 4 off from x = 2 give 27 covered and 27 empty pixels among these 54. The
    // limits of 20 leave room for soft dash edges.
    for (int32_t x = 3; x < 57; ++x)
        (at(x, 5).a > 200 ? on : off)++;
    EXPECT_GT(on, 20);
    EXPECT_GT(off, 20);
    EXPECT_EQ(at(30, 30), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(30, 40).a, 0);
}

TEST_F(CanvasTest, DegenerateInputDrawsNothingAndLaterDrawingStillWorks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    lv_vector_dsc_t* dsc = lv_vector_dsc_create(&layer);
    lv_vector_path_t* path = lv_vector_path_create(LV_VECTOR_PATH_QUALITY_MEDIUM);
    lv_fpoint_t c{30, 25}, bad{nan, 3};
    lv_vector_path_append_circle(path, &c, 0, 0);
    lv_vector_path_append_circle(path, &c, -5, 5);
    lv_vector_path_append_arc(path, &c, nan, 0, 90, false);
    lv_vector_path_append_arc(path, &c, 10, nan, 90, false);
    lv_vector_path_move_to(path, &bad);
    lv_vector_path_line_to(path, &bad);
    // Added with the default opaque black fill, so only the zero, negative and NaN geometry keeps
    // this path from showing.
    lv_vector_dsc_add_path(dsc, path);
    lv_vector_dsc_set_stroke_opa(dsc, 255);
    lv_vector_dsc_set_stroke_width(dsc, nan);
    float badDash[2] = {-1, nan};
    lv_vector_dsc_set_stroke_dash(dsc, badDash, 2);
    lv_vector_path_clear(path);
    // This line is valid in itself. The NaN stroke width and bad dashes must stop it the first
    // time, and the scale to zero the second time.
    lv_fpoint_t p1{1, 1}, p2{5, 1};
    lv_vector_path_move_to(path, &p1);
    lv_vector_path_line_to(path, &p2);
    lv_vector_dsc_set_fill_opa(dsc, 0);
    lv_vector_dsc_add_path(dsc, path);
    lv_vector_dsc_scale(dsc, 0, 0);  // singular transform
    lv_vector_dsc_add_path(dsc, path);
    lv_draw_vector(dsc);
    lv_draw_line_dsc_t line;
    lv_draw_line_dsc_init(&line);
    line.width = 0;
    line.p2 = {20, 20};
    lv_draw_line(&layer, &line);
    line.width = 2;
    line.p1 = {nan, 0};
    lv_draw_line(&layer, &line);
    rect({10, 10, 5, 5}, 0xFFFFFF, 255);  // inverted area
    finish();
    EXPECT_EQ(coveredPixels(), 0);
    // The same layer keeps drawing correctly afterwards.
    rect({0, 0, 3, 3}, 0xFFFFFF, 255, 1);
    finish();
    // Pixel (1, 1) is clear of the radius 1 corners and must be fully white; NaN left behind in
    // the renderer's state would show here.
    EXPECT_EQ(at(1, 1), (Rgba{255, 255, 255, 255}));
    lv_vector_path_delete(path);
    lv_vector_dsc_delete(dsc);
}

TEST_F(CanvasTest, TasksRenderInPainterOrderAcrossExactAndAntiAliasedKinds) {
    rect({0, 0, 29, 29}, 0xFF0000, 255);     // exact
    rect({0, 0, 29, 29}, 0x00FF00, 255, 5);  // anti-aliased, over it
    rect({10, 10, 19, 19}, 0x0000FF, 255);   // exact, over both
    finish();
    // Each pixel shows the topmost shape that covers it: all three overlap at (15, 15), green
    // hides red at (5, 15), and at (0, 0) green's rounded corner leaves the red visible.
    EXPECT_EQ(at(15, 15), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(5, 15), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 255}));
}

TEST_F(CanvasTest, FinishingTheLayerInvalidatesTheCanvasOnScreen) {
    // Shows the screen once before the canvas changes, so the black square can only arrive through
    // a later repaint.
    frame();
    rect({0, 0, 9, 9}, 0x000000, 255);
    finish();
    frame();
    ASSERT_FALSE(flushes.empty());
    EXPECT_EQ(px(5, 5), (Rgba{0, 0, 0, 255}));
    // The untouched part of the canvas is transparent and lets the white screen through.
    EXPECT_EQ(px(15, 5), kWhite);
}

}  // namespace
